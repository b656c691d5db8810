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

// How long a screen reader takes to say `text` at its default rate, in ms, on the long side: the
// rate is espeak-ng's 175 words a minute, Orca's default, and the parts its time is made of were
// measured on the report's own lines (a word of letters, a run of digits read as one number, the
// digits after a point and the very long runs it reads one by one, a sign), with a pause for the
// screen reader to take the message up. For each of the report's lines this is 1 to 1.5 times the
// time espeak-ng takes to say it, at most 2.4 times.
const kTakeUpMs = 300;
export function speakingMs(text) {
  let durationMs = kTakeUpMs;
  for (const [part] of text.matchAll(/\.[0-9]+|[0-9]+|[A-Za-z]+|\s+|./g)) {
    if (part.length > 1 && part[0] === '.') {
      durationMs += 200 + (300 * (part.length - 1));  // "point", then digit by digit
    } else if (/[0-9]/.test(part[0])) {
      // A number up to 999 is a word or two; a longer one, its names; from 30 digits on, digits.
      durationMs += part.length <= 3 ? 700 : (part.length < 30 ? 650 : 300) * part.length;
    } else if (/[A-Za-z]/.test(part[0])) {
      durationMs += 85 * part.length;
    } else if (!/\s/.test(part[0])) {
      durationMs += 350;
    }
  }
  return durationMs;
}

// The lines handed to a screen reader one at a time, through `say(text)`. Orca (43) queues every
// message of a live region behind what it is saying (it never cuts one off), but a burst of them
// reaches it in the order of the browser's events, which is not the page's: handed over as they
// were printed (the report's 27 lines within 1.4 s), they were heard shuffled, and 5 of them
// during the run. So each line goes once the one before has had its time (speakingMs), and the
// screen reader has at most the line it is saying and the next. `hold(durationMs)` keeps the next
// line back while the screen reader says something of its own (the focus moving to the screen);
// `now(text)` goes ahead of the lines still waiting, heard once the line being said has ended.
// The timer and the clock are the page's, or a test's.
export function createSpeech({say, setTimer = setTimeout, clearTimer = clearTimeout,
                              nowMs = () => performance.now()}) {
  const waiting = [];
  let busyUntilMs = null;  // when what was last handed over has been said, or null
  let timer = null;

  function next() {
    timer = null;
    busyUntilMs = null;
    if (waiting.length > 0) {
      const text = waiting.shift();
      say(text);
      busyUntilMs = nowMs() + speakingMs(text);
      timer = setTimer(next, speakingMs(text));
    }
  }
  function after(durationMs, text) {
    if (timer !== null) {
      clearTimer(timer);
    }
    const fromMs = busyUntilMs === null ? nowMs() : Math.max(busyUntilMs, nowMs());
    if (text !== null) {
      say(text);
    }
    busyUntilMs = fromMs + durationMs;
    timer = setTimer(next, busyUntilMs - nowMs());
  }

  return {
    add(text) {
      waiting.push(text);
      if (busyUntilMs === null) {
        next();
      }
    },
    hold(durationMs) {
      after(durationMs, null);
    },
    now(text) {
      after(speakingMs(text), text);
    },
  };
}

// The printed lines of the report for a screen reader: every line the run prints (up to its line
// end) goes into `linesElement` as one element, where they all stay to be read, and is handed to
// `speech` to be heard. Lines of nothing but spaces are left out.
function createLineLog(linesElement, speech) {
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
        speech.add(line);
      }
      end = pending.indexOf('\n');
    }
  }

  return {add, lines: () => lines.slice()};
}

// The screen in `displayElement`: the grid in `screenElement` (one element a row, so that the
// rows read as lines), the cursor in `cursorElement`, scaled to fit `stageElement`, which shares
// the visible area with `barElement`. Keeps every byte printed, for the page's tests.
export function createScreen({displayElement, screenElement, cursorElement, stageElement,
                              barElement, linesElement, speechElement}) {
  const transcriptParts = [];
  // What a screen reader is to say goes into `speechElement`, a live region, one message at a time.
  const said = [];
  const speech = createSpeech({
    say(text) {
      const element = document.createElement('div');
      element.textContent = text;
      speechElement.replaceChildren(element);
      said.push(text);
    },
  });
  const lineLog = createLineLog(linesElement, speech);
  const rowElements = [];
  let shownRows = Array(kRows).fill(' '.repeat(kColumns));

  // The cursor at the bottom of its cell, measured from the rows as laid out: a reader's own line
  // height or letter spacing moves the cells, and the cursor with them.
  const cursorAt = {row: 1, column: 1};
  function placeCursor(row, column) {
    cursorAt.row = Math.min(Math.max(row, 1), kRows);
    cursorAt.column = Math.min(Math.max(column, 1), kColumns);
    const rowElement = rowElements[cursorAt.row - 1];
    const cellWidthPx = rowElement.offsetWidth / kColumns;
    cursorElement.style.left =
        `${screenElement.offsetLeft + ((cursorAt.column - 1) * cellWidthPx)}px`;
    cursorElement.style.top =
        `${screenElement.offsetTop + rowElement.offsetTop + rowElement.offsetHeight}px`;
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
      // A new text for the row, not its old text changed: Orca reads out a change of the text
      // in the screen, which has the focus, as it comes, each row beside the printed lines.
      if (rowText !== shownRows[row]) {
        rowElements[row].textContent = rowText;
      }
      shownRows[row] = rowText;
    }
    placeCursor(cursorRow, cursorColumn);
  }

  // The block's font size, as a multiple (its scale) of the reader's text size: as large as the
  // layout viewport (documentElement's client size, never the window's inner size, which a block
  // wider than a phone's screen has already widened) takes it with the bar below or beside, and
  // the larger of the two wins; never below the reader's own size, so that zoom and the browser's
  // text size make the report larger: where it no longer fits, the stage scrolls. The block's size
  // is measured at scale 1, its text and all (a reader's letter spacing or line height included).
  // Room around the block for the outline that shows its focus.
  const kFocusMarginPx = 6;
  const kLeastScale = 1;
  const kMostScale = 8;
  const fitting = {scale: 1, arrangement: 'below'};
  function scaleWith(arrangement, blockWidthPx, blockHeightPx) {
    document.body.classList.toggle('bar-beside', arrangement === 'beside');
    const page = document.documentElement;
    const besideWidth = arrangement === 'beside' ? barElement.offsetWidth : 0;
    const belowHeight = arrangement === 'below' ? barElement.offsetHeight : 0;
    return Math.min((page.clientWidth - besideWidth - (2 * kFocusMarginPx)) / blockWidthPx,
                    (page.clientHeight - belowHeight - (2 * kFocusMarginPx)) / blockHeightPx);
  }
  function fit() {
    displayElement.style.setProperty('--scale', '1');
    const blockWidthPx = displayElement.offsetWidth;
    const blockHeightPx = displayElement.offsetHeight;
    const below = scaleWith('below', blockWidthPx, blockHeightPx);
    const beside = scaleWith('beside', blockWidthPx, blockHeightPx);
    fitting.arrangement = beside > below ? 'beside' : 'below';
    fitting.scale = Math.min(Math.max(below, beside, kLeastScale), kMostScale);
    document.body.classList.toggle('bar-beside', fitting.arrangement === 'beside');
    displayElement.style.setProperty('--scale', String(fitting.scale));
    placeCursor(cursorAt.row, cursorAt.column);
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
    // For a screen reader: keep the lines back while it says something of its own, and say
    // something at once; what has been handed over, in order.
    holdSpeech: (durationMs) => speech.hold(durationMs),
    announce: (text) => speech.now(text),
    said: () => said.slice(),
  };
}
