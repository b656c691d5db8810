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

// The screen in `displayElement`: the grid in `screenElement`, the cursor in `cursorElement`.
// Keeps every byte printed, for the page's tests.
export function createScreen({displayElement, screenElement, cursorElement}) {
  const transcriptParts = [];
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
      transcriptParts.push(bytesToText(newBytes));
    }
    const text = bytesToText(cells);
    const rows = [];
    for (let row = 0; row < kRows; row += 1) {
      rows.push(text.slice(row * kColumns, (row + 1) * kColumns));
    }
    shownRows = rows;
    screenElement.textContent = rows.join('\n');
    placeCursor(cursorRow, cursorColumn);
  }

  // The window's size changes the scale, never the grid: the 80x25 block is drawn at one size and
  // scaled as a whole.
  function fit() {
    displayElement.style.transform = 'none';
    const box = displayElement.getBoundingClientRect();
    const scale = Math.min(window.innerWidth / box.width, window.innerHeight / box.height);
    displayElement.style.transform = `translate(-50%, -50%) scale(${scale})`;
  }

  screenElement.textContent = shownRows.join('\n');
  placeCursor(1, 1);
  fit();
  window.addEventListener('resize', fit);

  return {
    show,
    transcript: () => transcriptParts.join(''),
    text: () => shownRows.join('\n'),
  };
}
