// Checks of the page as a phone, a screen reader and a visit without the network see it, for the
// runs of web_test.mjs: the fit of the 80x25 block in the visible area, the accessibility tree
// (Chromium's, through the DevTools protocol), the focus that every focusable element shows, and
// the service worker's cache.

// The block against the layout viewport (documentElement's client size), its text size in CSS px
// (its font size times its scale), and what the page lets a reader do with pinch-zoom.
export async function measureFit(page) {
  return page.evaluate(() => {
    const root = document.documentElement;
    const display = document.getElementById('display');
    const box = display.getBoundingClientRect();
    const bar = document.getElementById('bar').getBoundingClientRect();
    const fontPx = parseFloat(getComputedStyle(display).fontSize);
    return {
      width: root.clientWidth, height: root.clientHeight, innerWidth: window.innerWidth,
      scrollWidth: root.scrollWidth, scrollHeight: root.scrollHeight,
      left: box.left, right: box.right, top: box.top, bottom: box.bottom,
      textPx: (fontPx * box.width) / display.offsetWidth,
      bar: {left: bar.left, right: bar.right, top: bar.top, bottom: bar.bottom},
      viewport: document.querySelector('meta[name=viewport]').content,
      touchAction: getComputedStyle(document.body).touchAction,
    };
  });
}

function overlaps(a, b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

export function describeFit(fit) {
  return `${fit.width}x${fit.height}: block x ${fit.left.toFixed(1)} to ${fit.right.toFixed(1)}, ` +
         `y ${fit.top.toFixed(1)} to ${fit.bottom.toFixed(1)}, text ${fit.textPx.toFixed(2)} px, ` +
         `scroll ${fit.scrollWidth}x${fit.scrollHeight}, inner width ${fit.innerWidth}`;
}

// The whole block within the visible area, nothing to scroll, the bar beside or below it, and
// pinch-zoom left to the reader.
export function checkFit(fit, what, check, leastTextPx = 0) {
  const inside = fit.left >= -0.5 && fit.top >= -0.5 && fit.right <= fit.width + 0.5 &&
                 fit.bottom <= fit.height + 0.5;
  check(inside && fit.scrollWidth <= fit.width && fit.scrollHeight <= fit.height &&
            fit.innerWidth === fit.width && !overlaps(fit, fit.bar),
        `${what}: the 80x25 block fits the visible area, nothing to scroll, the bar clear of it`,
        describeFit(fit));
  if (leastTextPx > 0) {
    check(fit.textPx >= leastTextPx, `${what}: the text is at least ${leastTextPx} CSS px`,
          `${fit.textPx.toFixed(2)} px`);
  }
  check(!/user-scalable\s*=\s*(no|0)|maximum-scale/.test(fit.viewport) &&
            !['none', 'pan-x', 'pan-y', 'pan-x pan-y'].includes(fit.touchAction),
        `${what}: pinch-zoom stays allowed`, `viewport "${fit.viewport}", touch-action ${
            fit.touchAction}`);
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

// Once the page's service worker has taken it over: the caches' names and the files in the one
// named for `version`, as paths relative to the page.
export async function offlineCache(page, version) {
  return page.evaluate(async (release) => {
    const waitMs = (durationMs) => new Promise((resolve) => setTimeout(resolve, durationMs));
    await Promise.race([navigator.serviceWorker.ready, waitMs(15000)]);
    for (let i = 0; i < 100 && !navigator.serviceWorker.controller; i += 1) {
      await waitMs(50);
    }
    const names = await caches.keys();
    const ours = names.find((name) => name.startsWith(`varntess ${release} `));
    const base = new URL('./', window.location.href).href;
    const files = ours ? (await (await caches.open(ours)).keys())
                             .map((request) => request.url.slice(base.length)) : [];
    return {names, ours: ours || null, files, controlled: Boolean(navigator.serviceWorker.controller)};
  }, version);
}
