// The page's start and run. The run goes on in the program's worker (program_worker.js), off the
// page's main thread: this side starts it at the start button, a click or tap on the page, or a
// key, hands it the keys, and shows what it says (its screen, its key wait, its file, its end).
// The service worker (service_worker.js) keeps the site's files for a visit without the network.

import {createFiles} from './files.js';
import {keyEventOf, kTapKeyEvent, movesFocus} from './keyboard.js';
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
// The worker's turns of its event loop between two stretches of the run's work, as it tells them.
const turns = {count: 0, totalMs: 0};
const run = {
  program: null, ready: false, started: false, finished: false, keysGoToProgram: false,
  atKeyWait: false, resumeAudio: null, stopped: false,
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
const files = createFiles({downloadElement: document.getElementById('download')});
// For the page's tests: `capture-sound` keeps what the worklet plays.
const query = new URLSearchParams(window.location.search);
// The worklet's module, fetched as the page loads: a blob of its text once that has come.
let workletUrl = 'speaker_worklet.js';
const sound = createSound({
  capture: query.has('capture-sound'),
  workletUrl: () => workletUrl,
  outputRuns: (port) => run.program.postMessage({type: 'outputRuns', port}, [port]),
  outputLost: (why) => run.program.postMessage({type: 'outputLost', why}),
});
// The key events the run has taken, for the page's tests.
const takenKeys = [];

function showMessage(text) {
  window.varntessBoot.show(text);
}

// Calls back once the browser has drawn a frame, or after kLongestFrameWaitMs for a page that
// draws none (hidden) or is slow to (WebKit drew its first frame after the click 5 to 440 ms
// later): the audio's resume waits no longer than that, so that the opening is heard.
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

// At the key wait a tap or click anywhere, or the key button, hands the run the Enter key.
function atKeyWait() {
  run.atKeyWait = true;
  keyButton.hidden = false;
  statusElement.textContent = 'The report waits for a key.';
  screen.announce('Press any key to continue.');
}

function handKey(event) {
  run.program.postMessage({type: 'key', event});
}

function handTapKey() {
  if (run.atKeyWait && run.keysGoToProgram) {
    handKey(kTapKeyEvent);
  }
}

// What the program's worker says, as it says it.
function heardFromProgram(message) {
  if (message.type === 'screen') {
    screen.show(message.cells, message.cursorRow, message.cursorColumn, message.newBytes);
    if (timings.firstScreenMs === null && timings.runStartMs !== null) {
      timings.firstScreenMs = performance.now();
      requestAnimationFrame(() => {
        timings.firstFrameMs = performance.now();
      });
      // The audio, made as the page loaded, is resumed once the first screen is drawn.
      afterNextFrame(run.resumeAudio);
    }
  } else if (message.type === 'stopScreen') {
    run.keysGoToProgram = false;
  } else if (message.type === 'taken') {
    takenKeys.push(message.event);
  } else if (message.type === 'keyWait') {
    if (timings.keyWaitMs === null) {
      timings.keyWaitMs = performance.now();
      atKeyWait();
    }
  } else if (message.type === 'file') {
    files.written(message.name, message.bytes);
  } else if (message.type === 'sound') {
    sound.programSays(message.state);
    Object.assign(turns, message.turns);
  } else if (message.type === 'ended') {
    runEnded();
  } else if (message.type === 'ready') {
    programReady();
  } else if (message.type === 'notStarted') {
    showMessage(kNotStarted);
  } else if (message.type === 'stopped') {
    run.stopped = true;
    showMessage(`The program stopped: ${message.what}`);
  }
}

function runEnded() {
  sound.ended();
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
  if (!run.ready) {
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
  const {clock, resume} = sound.prepare();
  run.resumeAudio = resume;
  timings.runStartMs = performance.now();
  run.keysGoToProgram = true;
  run.program.postMessage({type: 'start', clock});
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
    handKey(keyEvent);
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

function programReady() {
  run.ready = true;
  timings.moduleReadyMs = performance.now();
  window.varntessBoot.ready = true;
  document.getElementById('loading').hidden = true;
  if (run.startAsked) {
    startButton.disabled = false;
    start();
  }
}

const kNotStarted = 'The program could not be started: its file varntess.wasm did not load, or this ' +
                    'browser cannot run it. Reload the page to try again.';

// The program's worker, a module worker; a worker whose scripts do not load says so as an error.
function loadProgram() {
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    showMessage('This page runs the report as WebAssembly, which this browser does not offer.');
    return;
  }
  const worker = new Worker('program_worker.js', {type: 'module'});
  run.program = worker;
  worker.onmessage = (event) => heardFromProgram(event.data);
  // A stop the worker has told (with what the program said) stays the page's message: the error
  // that the stop then throws in the worker says less.
  worker.onerror = (event) => {
    event.preventDefault();
    if (run.stopped) {
      return;
    }
    showMessage(run.started ? `The program stopped: ${event.message || 'its worker failed'}`
                            : 'The program (varntess.js) could not be loaded.');
  };
  worker.postMessage({type: 'load', timeOriginMs: performance.timeOrigin});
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
