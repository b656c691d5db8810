// Checks of the page as a phone, a screen reader and a visit without the network see it, for the
// runs of web_test.mjs: the fit of the 80x25 block in the visible area, the accessibility tree
// (Chromium's, through the DevTools protocol), the focus that every focusable element shows, and
// the service worker's cache.

// The block against the layout viewport (documentElement's client size) and its stage, where it
// is placed in the stage's scrollable content, its text size in CSS px against the reader's own
// (the root's font size), and what the page lets a reader do with pinch-zoom.
export async function measureFit(page) {
  return page.evaluate(() => {
    const root = document.documentElement;
    const display = document.getElementById('display');
    const stage = document.getElementById('stage');
    const box = display.getBoundingClientRect();
    const stageBox = stage.getBoundingClientRect();
    const bar = document.getElementById('bar').getBoundingClientRect();
    return {
      width: root.clientWidth, height: root.clientHeight, innerWidth: window.innerWidth,
      scrollWidth: root.scrollWidth, scrollHeight: root.scrollHeight,
      left: box.left, right: box.right, top: box.top, bottom: box.bottom,
      inStage: {left: box.left - stageBox.left + stage.scrollLeft,
                top: box.top - stageBox.top + stage.scrollTop,
                right: box.right - stageBox.left + stage.scrollLeft,
                bottom: box.bottom - stageBox.top + stage.scrollTop},
      stage: {left: stageBox.left, right: stageBox.right, top: stageBox.top,
              bottom: stageBox.bottom, scrollWidth: stage.scrollWidth,
              scrollHeight: stage.scrollHeight, clientWidth: stage.clientWidth,
              clientHeight: stage.clientHeight},
      textPx: parseFloat(getComputedStyle(display).fontSize),
      readerPx: parseFloat(getComputedStyle(root).fontSize),
      bar: {left: bar.left, right: bar.right, top: bar.top, bottom: bar.bottom},
      viewport: document.querySelector('meta[name=viewport]').content,
      touchAction: getComputedStyle(document.body).touchAction,
    };
  });
}

function overlaps(a, b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Whether the block is shown whole in its stage, or only by scrolling the stage.
export function blockScrolls(fit) {
  return fit.stage.scrollWidth > fit.stage.clientWidth + 0.5 ||
         fit.stage.scrollHeight > fit.stage.clientHeight + 0.5;
}

export function describeFit(fit) {
  return `${fit.width}x${fit.height}: block x ${fit.left.toFixed(1)} to ${fit.right.toFixed(1)}, ` +
         `y ${fit.top.toFixed(1)} to ${fit.bottom.toFixed(1)}, text ${fit.textPx.toFixed(2)} px ` +
         `(the reader's ${fit.readerPx} px), stage ${fit.stage.clientWidth}x${
             fit.stage.clientHeight}${blockScrolls(fit) ? ` scrolling over ${fit.stage.scrollWidth}x${
             fit.stage.scrollHeight}` : ''}, page scroll ${fit.scrollWidth}x${
             fit.scrollHeight}, inner width ${fit.innerWidth}`;
}

// The page itself never scrolls; the block is at least the reader's text size, within its stage
// or reached by scrolling the stage, which the bar is clear of; pinch-zoom is left to the reader.
export function checkFit(fit, what, check) {
  const reached = fit.inStage.left >= -0.5 && fit.inStage.top >= -0.5 &&
                  fit.inStage.right <= fit.stage.scrollWidth + 0.5 &&
                  fit.inStage.bottom <= fit.stage.scrollHeight + 0.5;
  check(reached && fit.scrollWidth <= fit.width && fit.scrollHeight <= fit.height &&
            fit.innerWidth === fit.width && !overlaps(fit.stage, fit.bar) &&
            fit.textPx >= fit.readerPx - 0.01,
        `${what}: the 80x25 block is at least the reader's text size, whole in its stage or ` +
            'reached by scrolling it, the page itself not scrolling, the bar clear of it',
        describeFit(fit));
  check(!/user-scalable\s*=\s*(no|0)|maximum-scale/.test(fit.viewport) &&
            !['none', 'pan-x', 'pan-y', 'pan-x pan-y'].includes(fit.touchAction),
        `${what}: pinch-zoom stays allowed`, `viewport "${fit.viewport}", touch-action ${
            fit.touchAction}`);
}

// Every row of the screen whole: inside the block, the block's text reached in the stage, no row
// over another, and each row as wide as its 80 cells' text (a row cut by its box is narrower
// than its text).
export async function rowsWhole(page) {
  return page.evaluate(() => {
    const display = document.getElementById('display').getBoundingClientRect();
    const cut = [];
    const rows = [...document.querySelectorAll('#screen > div')];
    rows.forEach((row, i) => {
      const box = row.getBoundingClientRect();
      const range = document.createRange();
      range.selectNodeContents(row);
      const text = range.getBoundingClientRect();
      const next = rows[i + 1] ? rows[i + 1].getBoundingClientRect() : null;
      if (text.width > 0 && (text.left < display.left - 0.5 || text.right > display.right + 0.5 ||
                             text.right > box.right + 0.5 || text.bottom > box.bottom + 0.5 ||
                             (next && box.bottom > next.top + 0.5))) {
        cut.push(`row ${i + 1}: text x ${text.left.toFixed(0)} to ${text.right.toFixed(0)}, y ${
            text.top.toFixed(0)} to ${text.bottom.toFixed(0)}; its box to x ${
            box.right.toFixed(0)}, y ${box.bottom.toFixed(0)}; the block to x ${
            display.right.toFixed(0)}`);
      }
    });
    return cut;
  });
}

// ---- The accessibility tree ----

export async function accessibilityTree(page) {
  const session = await page.createCDPSession();
  await session.send('Accessibility.enable');
  const {nodes} = await session.send('Accessibility.getFullAXTree');
  await session.detach();
  const byId = new Map(nodes.map((node) => [node.nodeId, node]));
  const property = (node, name) => {
    const found = (node.properties || []).find((entry) => entry.name === name);
    return found ? found.value.value : undefined;
  };
  // The text of a node: its static texts in order, as a screen reader reads them.
  const textOf = (node) => {
    if (node.role && node.role.value === 'StaticText') {
      return node.name ? node.name.value : '';
    }
    return (node.childIds || []).map((id) => byId.get(id)).filter(Boolean).map(textOf).join('');
  };
  const children = (node) => (node.childIds || []).map((id) => byId.get(id)).filter(Boolean)
                                 .filter((child) => !child.ignored);
  return {
    find: (role, name) => nodes.find((node) => !node.ignored && node.role &&
                                     node.role.value === role &&
                                     (name === undefined || (node.name && node.name.value === name))),
    // The focused element's node (the document, which has the focus too, aside).
    focused: () => nodes.filter((node) => property(node, 'focused') === true &&
                                          node.role.value !== 'RootWebArea').pop(),
    property,
    textOf,
    children,
  };
}

// The focus outline of the focused element, as the page draws it.
export function focusShown(page) {
  return page.evaluate(() => {
    const focused = document.activeElement;
    const style = getComputedStyle(focused);
    return {
      what: focused.id || focused.tagName.toLowerCase(),
      shown: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 1,
      outline: `${style.outlineStyle} ${style.outlineWidth} ${style.outlineColor}`,
    };
  });
}

// ---- The service worker ----

// Once the page's service worker has taken it over: the caches' names, the files in the one named
// for `version`, as paths relative to the page ('' for the page's own address), with the SHA-256 of
// each one's bytes, and the version the page shows.
export async function offlineCache(page, version) {
  return page.evaluate(async (release) => {
    const waitMs = (durationMs) => new Promise((resolve) => setTimeout(resolve, durationMs));
    await Promise.race([navigator.serviceWorker.ready, waitMs(15000)]);
    for (let i = 0; i < 200 && !navigator.serviceWorker.controller; i += 1) {
      await waitMs(50);
    }
    const names = await caches.keys();
    const ours = names.find((name) => name.startsWith(`varntess ${release} `));
    const base = new URL('./', window.location.href).href;
    const files = [];
    const digests = {};
    if (ours) {
      const cache = await caches.open(ours);
      for (const request of await cache.keys()) {
        const name = request.url.slice(base.length);
        const bytes = await (await cache.match(request)).arrayBuffer();
        const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
        files.push(name);
        digests[name] = Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
      }
    }
    return {names, ours: ours || null, files, digests,
            about: document.getElementById('about').textContent,
            controlled: Boolean(navigator.serviceWorker.controller)};
  }, version);
}
