// The page's start and run. It loads the program (varntess.js and varntess.wasm, which the web
// build makes of src/platform/web/web_main.cpp), gives it the page's calls as `Module.page` (their
// C++ side: src/platform/web/page_bridge.cpp), and starts the run at the first click or key; the
// run's end is the end of its main's asynchronous call.

import {createFiles} from './files.js';
import {createKeyQueue, keyEventOf} from './keyboard.js';
import {createScreen} from './screen.js';
import {createSound, kAudioWaitMs} from './sound.js';
import {installTestHooks} from './test_hooks.js';

const displayElement = document.getElementById('display');
const overlayElement = document.getElementById('overlay');
const messageElement = document.getElementById('message');

const timings = {
  moduleReadyMs: null,  // the program is loaded and the blank screen is up
  startMs: null,        // the start gesture
  runStartMs: null,     // the sound output is known to run (or not) and the run starts
  firstScreenMs: null,  // the run's first screen
  keyWaitMs: null,      // the run began to wait for a key between polls
  endMs: null,          // the run has ended
};
// The page's turns of its event loop between two stretches of the run's work.
const turns = {count: 0, totalMs: 0};
const run = {program: null, started: false, finished: false, keysGoToProgram: false};

const screen = createScreen({
  displayElement,
  screenElement: document.getElementById('screen'),
  cursorElement: document.getElementById('cursor'),
});
const keys = createKeyQueue();
const files = createFiles({downloadElement: document.getElementById('download')});
// For the page's tests: `capture-sound` keeps what the worklet plays; `audio-wait-ms` sets how
// long the start waits for the audio output.
const query = new URLSearchParams(window.location.search);
const audioWaitMs = query.has('audio-wait-ms') ? Number(query.get('audio-wait-ms')) : kAudioWaitMs;
const sound = createSound({
  render(frames, sampleRateHz) {
    const at = run.program._varntess_render_block(frames, sampleRateHz) >> 2;
    return run.program.HEAPF32.slice(at, at + frames);
  },
  capture: query.has('capture-sound'),
  audioWaitMs,
});
// The key events the run has taken, for the page's tests.
const takenKeys = [];

function showMessage(text) {
  messageElement.textContent = text;
  messageElement.hidden = false;
  overlayElement.hidden = true;
}

function letPageRun() {
  const began = performance.now();
  return new Promise((resolve) => setTimeout(() => {
    turns.count += 1;
    turns.totalMs += performance.now() - began;
    resolve();
  }, 0));
}

const pageCalls = {
  showScreen(cells, cursorRow, cursorColumn, newBytes) {
    screen.show(cells, cursorRow, cursorColumn, newBytes);
    if (timings.firstScreenMs === null && timings.runStartMs !== null) {
      timings.firstScreenMs = performance.now();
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
  timings.endMs = performance.now();
}

// Called inside the gesture's own event handler, where the browser lets the audio start.
async function start() {
  if (run.started || run.program === null) {
    return;
  }
  run.started = true;
  timings.startMs = performance.now();
  overlayElement.hidden = true;
  displayElement.focus();
  await sound.prepare();
  timings.runStartMs = performance.now();
  run.keysGoToProgram = true;
  // The run's end (the program's exit, from inside a wait that Asyncify resumed) arrives as the
  // ExitStatus that ends this call; anything else ended it by a fault.
  run.program.ccall('main', 'number', [], [], {async: true}).then(runEnded, (error) => {
    if (error && error.name === 'ExitStatus') {
      runEnded();
    } else {
      showMessage(`The program stopped: ${error}`);
    }
  });
}

// Keys are taken from the whole window. Before the run, a key starts it; a press that is no key
// of the PC (a modifier alone, a shortcut with Meta) is left to the browser.
function onKeyDown(event) {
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
      onAbort: (what) => showMessage(`The program stopped: ${what}`),
    }).then((module) => {
      run.program = module;
      timings.moduleReadyMs = performance.now();
      overlayElement.classList.add('ready');
      // The arithmetic's start-up work, done while the page waits for the start gesture, so that
      // it holds up neither the page nor the run's time once it has started.
      setTimeout(() => run.program._varntess_prepare(), 0);
    }, (error) => showMessage(`The program could not be started: ${error}`));
  };
  document.body.appendChild(script);
}

installTestHooks({screen, files, sound, timings, turns, run, start, takenKeys, audioWaitMs});
window.addEventListener('keydown', onKeyDown);
overlayElement.addEventListener('click', start);
displayElement.addEventListener('click', () => displayElement.focus());
loadProgram();
