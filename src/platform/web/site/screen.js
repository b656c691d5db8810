// The page's 80x25 text screen. Its counterpart is the web machine's console
// (src/platform/web/web_machine.cpp: showScreen, stopConsole), which hands over the core's screen
// model (src/services/screen.h) as shown characters through page_bridge.cpp's showScreen.

export const kColumns = 80;
export const kRows = 25;

// Bytes of the page's one-byte-per-character form (codes 0 to 255) as a string of those codes.
export function bytesToText(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 4096) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 4096));
  }
  return text;
}

// The printed lines of the report for a screen reader: every line the run prints (up to its line
// end) goes into `linesElement`, a live region, as one element, so it is read out as it comes.
// Lines of nothing but spaces are left out.
function createLineLog(linesElement) {
  let pending = '';
  const lines = [];

  function add(text) {
    pending += text;
    let end = pending.indexOf('\n');
    while (end >= 0) {
      const line = pending.slice(0, end).replace(/[\r ]+$/, '');
      pending = pending.slice(end + 1);
      if (line !== '') {
        const element = document.createElement('div');
        element.textContent = line;
        linesElement.appendChild(element);
        lines.push(line);
      }
      end = pending.indexOf('\n');
    }
  }

  return {add, lines: () => lines.slice()};
}

// The screen in `displayElement`: the grid in `screenElement` (one element a row, so that the
// rows read as lines), the cursor in `cursorElement`, scaled to fit `stageElement`, which shares
// the visible area with `barElement`. Keeps every byte printed, for the page's tests.
export function createScreen(
    {displayElement, screenElement, cursorElement, stageElement, barElement, linesElement}) {
  const transcriptParts = [];
  const lineLog = createLineLog(linesElement);
  const rowElements = [];
  let shownRows = Array(kRows).fill(' '.repeat(kColumns));

  function placeCursor(row, column) {
    const shownColumn = Math.min(Math.max(column, 1), kColumns);
    const shownRow = Math.min(Math.max(row, 1), kRows);
    cursorElement.style.left = `${shownColumn - 1}ch`;
    cursorElement.style.top = `calc(${shownRow - 1} * var(--row-height))`;
  }

  // The 80x25 characters as shown, row after row, the cursor's place (row and column from 1) and
  // the bytes printed since the last call.
  function show(cells, cursorRow, cursorColumn, newBytes) {
    if (newBytes.length > 0) {
      const printed = bytesToText(newBytes);
      transcriptParts.push(printed);
      lineLog.add(printed);
    }
    const text = bytesToText(cells);
    for (let row = 0; row < kRows; row += 1) {
      const rowText = text.slice(row * kColumns, (row + 1) * kColumns);
      if (rowText !== shownRows[row]) {
        rowElements[row].textContent = rowText;
      }
      shownRows[row] = rowText;
    }
    placeCursor(cursorRow, cursorColumn);
  }

  // The block's scale for the layout viewport (documentElement's client size, never the window's
  // inner size, which a block wider than a phone's screen has already widened) with the bar below
  // or beside, and the larger of the two wins. The block's own size (offsetWidth/offsetHeight) is
  // its size before the scale.
  // Room around the block for the outline that shows its focus.
  const kFocusMarginPx = 6;
  const fitting = {scale: 1, arrangement: 'below'};
  function scaleWith(arrangement) {
    document.body.classList.toggle('bar-beside', arrangement === 'beside');
    const page = document.documentElement;
    const besideWidth = arrangement === 'beside' ? barElement.offsetWidth : 0;
    const belowHeight = arrangement === 'below' ? barElement.offsetHeight : 0;
    return Math.min(
        (page.clientWidth - besideWidth - (2 * kFocusMarginPx)) / displayElement.offsetWidth,
        (page.clientHeight - belowHeight - (2 * kFocusMarginPx)) / displayElement.offsetHeight);
  }
  function fit() {
    const below = scaleWith('below');
    const beside = scaleWith('beside');
    fitting.arrangement = beside > below ? 'beside' : 'below';
    fitting.scale = Math.max(Math.min(Math.max(below, beside), 8), 0.05);
    document.body.classList.toggle('bar-beside', fitting.arrangement === 'beside');
    displayElement.style.transform = `translate(-50%, -50%) scale(${fitting.scale})`;
  }

  for (let row = 0; row < kRows; row += 1) {
    const element = document.createElement('div');
    element.textContent = shownRows[row];
    screenElement.appendChild(element);
    rowElements.push(element);
  }
  placeCursor(1, 1);
  fit();
  // Turning a phone, resizing a window, the bar's content changing, a font coming in: each
  // changes a size that the scale follows.
  window.addEventListener('resize', fit);
  if (typeof ResizeObserver === 'function') {
    // After the observation, not inside it: a refit that moves the bar changes the sizes observed.
    const observer = new ResizeObserver(() => requestAnimationFrame(fit));
    observer.observe(stageElement);
    observer.observe(barElement);
    observer.observe(displayElement);
  }

  return {
    show,
    fit,
    fitting: () => ({...fitting}),
    transcript: () => transcriptParts.join(''),
    text: () => shownRows.join('\n'),
    lines: () => lineLog.lines(),
  };
}
