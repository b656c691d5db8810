// The page's start and run. It loads the program (varntess.js and varntess.wasm, which the web
// build makes of src/platform/web/web_main.cpp), gives it the page's calls as `Module.page` (their
// C++ side: src/platform/web/page_bridge.cpp), and starts the run at the start button, a click or
// tap on the page, or a key; the run's end is the end of its main's asynchronous call. The
// service worker (service_worker.js) keeps the site's files for a visit without the network.

import {createFiles} from './files.js';
import {createKeyQueue, keyEventOf, kTapKeyEvent, movesFocus} from './keyboard.js';
import {createScreen, speakingMs} from './screen.js';
import {createSound} from './sound.js';
import {installTestHooks} from './test_hooks.js';

const displayElement = document.getElementById('display');
const overlayElement = document.getElementById('overlay');
const startButton = document.getElementById('start-button');
const keyButton = document.getElementById('key-button');
const statusElement = document.getElementById('status');

const timings = {
  moduleReadyMs: null,  // the program is loaded and the blank screen is up
  startMs: null,        // the start gesture
  runStartMs: null,     // the run starts (on the silent clock)
  firstScreenMs: null,  // the run's first screen
  firstFrameMs: null,   // the first frame the browser drew after it
  keyWaitMs: null,      // the run began to wait for a key between polls
  endMs: null,          // the run has ended
};
// The page's turns of its event loop between two stretches of the run's work.
const turns = {count: 0, totalMs: 0};
const run = {
  program: null, started: false, finished: false, keysGoToProgram: false, atKeyWait: false,
  startAsked: false,  // the start gesture came before the program had loaded
};

const screen = createScreen({
  displayElement,
  screenElement: document.getElementById('screen'),
  cursorElement: document.getElementById('cursor'),
  stageElement: document.getElementById('stage'),
  barElement: document.getElementById('bar'),
  linesElement: document.getElementById('lines'),
  speechElement: document.getElementById('speech'),
});
const keys = createKeyQueue();
const files = createFiles({downloadElement: document.getElementById('download')});
// For the page's tests: `capture-sound` keeps what the worklet plays.
const query = new URLSearchParams(window.location.search);
// The worklet's module, fetched as the page loads: a blob of its text once that has come.
let workletUrl = 'speaker_worklet.js';
const sound = createSound({
  render(frames, sampleRateHz) {
    const at = run.program._varntess_render_block(frames, sampleRateHz) >> 2;
    return run.program.HEAPF32.slice(at, at + frames);
  },
  capture: query.has('capture-sound'),
  workletUrl: () => workletUrl,
});
// The key events the run has taken, for the page's tests.
const takenKeys = [];

function showMessage(text) {
  window.varntessBoot.show(text);
}

// Calls back once the browser has drawn a frame, or after kLongestFrameWaitMs for a page that
// draws none (hidden) or is slow to: WebKit drew its first frame after the click 5 to 440 ms
// later, and a longer wait made its run later than the model (its QR passes, slow there, then
// outlast the opening tune).
const kLongestFrameWaitMs = 50;
function afterNextFrame(callback) {
  let called = false;
  const once = () => {
    if (!called) {
      called = true;
      callback();
    }
  };
  requestAnimationFrame(() => setTimeout(once, 0));
  setTimeout(once, kLongestFrameWaitMs);
}

// One turn of the page's event loop; until the run's first screen has been drawn, the turn lasts
// until the browser has drawn a frame, so that the first screen is seen at once even where the
// work that follows it holds the page for a while (the QR passes, where a browser's WebAssembly
// is slow to start).
function letPageRun() {
  const began = performance.now();
  return new Promise((resolve) => {
    const done = () => {
      turns.count += 1;
      turns.totalMs += performance.now() - began;
      resolve();
    };
    if (timings.firstScreenMs !== null && timings.firstFrameMs === null) {
      afterNextFrame(done);
    } else {
      setTimeout(done, 0);
    }
  });
}

// At the key wait a tap or click anywhere, or the key button, hands the run the Enter key.
function atKeyWait() {
  run.atKeyWait = true;
  keyButton.hidden = false;
  statusElement.textContent = 'The report waits for a key.';
  screen.announce('Press any key to continue.');
}

function handTapKey() {
  if (run.atKeyWait && run.keysGoToProgram) {
    keys.push(kTapKeyEvent);
  }
}

const pageCalls = {
  showScreen(cells, cursorRow, cursorColumn, newBytes) {
    screen.show(cells, cursorRow, cursorColumn, newBytes);
    if (timings.firstScreenMs === null && timings.runStartMs !== null) {
      timings.firstScreenMs = performance.now();
      requestAnimationFrame(() => {
        timings.firstFrameMs = performance.now();
      });
    }
  },
  stopScreen() {
    run.keysGoToProgram = false;
  },
  letPageRun,
  takeKeyEvent() {
    const event = keys.take();
    if (event !== -1) {
      takenKeys.push(event);
    }
    return event;
  },
  dropKeyEvents: () => keys.drop(),
  waitForKeyEvents: (timeoutMs) => keys.wait(timeoutMs),
  noteKeyWait() {
    if (timings.keyWaitMs === null) {
      timings.keyWaitMs = performance.now();
      atKeyWait();
    }
  },
  fileWritten: (name, bytes) => files.written(name, bytes),
  startSound: () => sound.start(),
  stopSound: () => sound.stop(),
  waitForSoundChange: (timeoutMs) => sound.waitForChange(timeoutMs),
  wakeSoundWait: () => sound.wake(),
};

function runEnded() {
  run.finished = true;
  run.atKeyWait = false;
  timings.endMs = performance.now();
  if (keyButton.contains(document.activeElement)) {
    displayElement.focus();
  }
  keyButton.hidden = true;
  statusElement.textContent = 'The report has ended. Reload the page to run it again.';
  screen.announce('The report has ended.');
}

// Called inside the gesture's own event handler, where the browser lets the audio start. The run
// starts at once, on the silent clock; the audio output takes over when it runs. A gesture before
// the program has loaded is kept, and the run starts as soon as it has (the page has had its
// gesture by then, which is what lets its audio start).
function start() {
  if (run.started) {
    return;
  }
  if (run.program === null) {
    if (!run.startAsked) {
      run.startAsked = true;
      startButton.disabled = true;
      document.getElementById('start-hint').hidden = true;
      document.getElementById('loading').textContent =
          'Loading… The report starts as soon as it has loaded.';
    }
    return;
  }
  run.started = true;
  timings.startMs = performance.now();
  overlayElement.hidden = true;
  displayElement.tabIndex = 0;
  // A screen reader names the screen as the focus comes to it; the first line waits for that.
  screen.holdSpeech(speakingMs(`${displayElement.getAttribute('aria-label')} region`));
  displayElement.focus();
  timings.runStartMs = performance.now();
  run.keysGoToProgram = true;
  // The run's end (the program's exit, from inside a wait that Asyncify resumed) arrives as the
  // ExitStatus that ends this call; anything else ended it by a fault. The call returns at the
  // run's first wait, with its first screen shown.
  run.program.ccall('main', 'number', [], [], {async: true}).then(runEnded, (error) => {
    if (error && error.name === 'ExitStatus') {
      runEnded();
    } else {
      showMessage(`The program stopped: ${error}`);
    }
  });
  // The audio, made as the page loaded, is resumed once the first screen is drawn.
  afterNextFrame(sound.prepare());
}

// The keys belong to the run (or start it) while the focus is on the screen, on nothing, or on
// the page's start or key button; a link keeps its own keys.
function keysAreTheRuns() {
  const focused = document.activeElement;
  return !focused || focused === document.body || focused === document.documentElement ||
         focused === displayElement || focused === startButton || focused === keyButton;
}

// Tab and Shift-Tab move the focus. Before the run any other key starts it; a press that is no key
// of the PC (a modifier alone, a shortcut with Meta) is left to the browser.
function onKeyDown(event) {
  if (movesFocus(event) || !keysAreTheRuns()) {
    return;
  }
  const keyEvent = keyEventOf(event);
  if (keyEvent === null) {
    return;
  }
  if (!run.started) {
    event.preventDefault();
    start();
  } else if (run.keysGoToProgram) {
    event.preventDefault();
    keys.push(keyEvent);
  }
}

// A press of a mouse button, a finger or a pen. On a link or a button it is theirs.
function onPointerDown(event) {
  if (!event.isPrimary || event.button !== 0 || event.target.closest('a, button')) {
    return;
  }
  if (run.started) {
    handTapKey();
  }
}

function loadWorklet() {
  return fetch('speaker_worklet.js').then((response) => {
    if (!response.ok) {
      throw new Error(response.statusText);
    }
    return response.text();
  }).then((text) => {
    workletUrl = URL.createObjectURL(new Blob([text], {type: 'text/javascript'}));
  }).catch(() => {});  // the audio then asks for the file itself at the gesture
}

function programReady(module) {
  run.program = module;
  timings.moduleReadyMs = performance.now();
  window.varntessBoot.ready = true;
  document.getElementById('loading').hidden = true;
  if (run.startAsked) {
    startButton.disabled = false;
    start();
    return;
  }
  // The arithmetic's start-up work, done while the page waits for the start gesture, so that
  // it holds up neither the page nor the run's time once it has started.
  setTimeout(() => run.program._varntess_prepare(), 0);
}

const kNotStarted = 'The program could not be started: its file varntess.wasm did not load, or this ' +
                    'browser cannot run it. Reload the page to try again.';

function loadProgram() {
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    showMessage('This page runs the report as WebAssembly, which this browser does not offer.');
    return;
  }
  const script = document.createElement('script');
  script.src = 'varntess.js';
  script.onerror = () => showMessage('The program (varntess.js) could not be loaded.');
  script.onload = () => {
    window.createVarntess({
      page: pageCalls,
      noInitialRun: true,
      print: () => {},
      printErr: () => {},
      // Before the run, a program file that did not load, or that this browser cannot run.
      onAbort: (what) => showMessage(run.started ? `The program stopped: ${what}` : kNotStarted),
    }).then(programReady, () => showMessage(kNotStarted));
  };
  document.body.appendChild(script);
}

// Served over http(s), the page keeps its files for the next visit without the network; a page
// opened as a file, or a browser without service workers, goes without.
function keepForOffline() {
  if ('serviceWorker' in navigator && /^https?:$/.test(window.location.protocol)) {
    navigator.serviceWorker.register('service_worker.js').catch(() => {});
  }
}

installTestHooks({screen, files, sound, timings, turns, run, start, takenKeys});
window.addEventListener('keydown', onKeyDown);
window.addEventListener('pointerdown', onPointerDown);
startButton.addEventListener('click', start);
overlayElement.addEventListener('click', start);
keyButton.addEventListener('click', handTapKey);
displayElement.addEventListener('click', () => displayElement.focus());
// The audio is made once the worklet's text has come (or could not), before the gesture.
loadWorklet().then(() => sound.makeAudio());
loadProgram();
keepForOffline();
