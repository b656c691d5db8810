// The program's worker: the run itself, off the page's main thread. It loads the program
// (varntess.js and varntess.wasm, which the web build makes of src/platform/web/web_main.cpp),
// gives it its machine's calls as `Module.page` (their C++ side: src/platform/web/page_bridge.cpp)
// and runs the sound's clock beside it (sound_clock.js), whose blocks go straight to the audio
// thread. The page (start.js) is told what to show and hands over the keys; a page whose main
// thread is busy holds up neither the run's time nor its sound, only what it shows.
//
// From the page: {type: 'load', timeOriginMs} (the page's clock), 'start' {clock}, 'key' {event},
// 'outputRuns' {port}, 'outputLost' {why}. To the page: 'ready', 'notStarted', 'stopped' {what},
// 'screen' {cells, cursorRow, cursorColumn, newBytes}, 'stopScreen', 'taken' {event}, 'keyWait',
// 'file' {name, bytes}, 'sound' {state, turns}, 'ended'.

import createVarntess from './varntess.js';
import {createKeyQueue} from './keyboard.js';
import {createSoundClock} from './sound_clock.js';

// The clock's turns while the sound is open, and how often the page hears how it stands.
const kClockPeriodMs = 4;
const kReportPeriodMs = 50;

let pageOriginMs = performance.timeOrigin;
// The page's clock, so that every time the page is told is on it.
const now = () => performance.timeOrigin + performance.now() - pageOriginMs;

let program = null;
// The program's last lines on its standard error (a failed precondition says there where it was),
// told with a stop.
const kErrorLinesKept = 5;
const errorLines = [];
let clockTimer = null;
let lastReportMs = -Infinity;
let keyWaitTold = false;
// The worker's turns of its event loop between two stretches of the run's work.
const turns = {count: 0, totalMs: 0};
const keys = createKeyQueue();
const clock = createSoundClock({
  render(frames, sampleRateHz) {
    const at = program._varntess_render_block(frames, sampleRateHz) >> 2;
    return program.HEAPF32.slice(at, at + frames);
  },
  now,
});

function tell(message, transfer = []) {
  self.postMessage(message, transfer);
}

function tellSound() {
  lastReportMs = now();
  tell({type: 'sound', state: clock.state(), turns});
}

function turnClock() {
  clock.turn();
  if (now() - lastReportMs >= kReportPeriodMs) {
    tellSound();
  }
}

const pageCalls = {
  showScreen(cells, cursorRow, cursorColumn, newBytes) {
    const message = {type: 'screen', cells: cells.slice(), cursorRow, cursorColumn,
                     newBytes: newBytes.slice()};
    tell(message, [message.cells.buffer, message.newBytes.buffer]);
  },
  stopScreen: () => tell({type: 'stopScreen'}),
  letPageRun() {
    const began = now();
    return new Promise((resolve) => setTimeout(() => {
      turns.count += 1;
      turns.totalMs += now() - began;
      resolve();
    }, 0));
  },
  takeKeyEvent() {
    const event = keys.take();
    if (event !== -1) {
      tell({type: 'taken', event});
    }
    return event;
  },
  dropKeyEvents: () => keys.drop(),
  waitForKeyEvents: (timeoutMs) => keys.wait(timeoutMs),
  noteKeyWait() {
    if (!keyWaitTold) {
      keyWaitTold = true;
      tellSound();
      tell({type: 'keyWait'});
    }
  },
  fileWritten: (name, bytes) => tell({type: 'file', name, bytes}, [bytes.buffer]),
  startSound() {
    clock.start();
    clockTimer = setInterval(turnClock, kClockPeriodMs);
    setTimeout(turnClock, 0);
  },
  stopSound() {
    clock.stop();
    clearInterval(clockTimer);
    clockTimer = null;
    tellSound();
  },
  waitForSoundChange: (timeoutMs) => clock.waitForChange(timeoutMs),
  wakeSoundWait: () => clock.wake(),
};

// The run's end (the program's exit, from inside a wait that Asyncify resumed) arrives as the
// ExitStatus that ends main's call; anything else ended it by a fault.
function startRun(clockSettings) {
  clock.configure(clockSettings);
  program.ccall('main', 'number', [], [], {async: true}).then(ended, (error) => {
    if (error && error.name === 'ExitStatus') {
      ended();
    } else {
      tell({type: 'stopped', what: [String(error), ...errorLines].join(' ')});
    }
  });
}

function ended() {
  tellSound();
  tell({type: 'ended'});
}

self.onmessage = (event) => {
  const message = event.data;
  if (message.type === 'load') {
    pageOriginMs = message.timeOriginMs;
  } else if (message.type === 'start') {
    startRun(message.clock);
  } else if (message.type === 'key') {
    keys.push(message.event);
  } else if (message.type === 'outputRuns') {
    clock.outputRuns(message.port);
  } else if (message.type === 'outputLost') {
    clock.outputLost(message.why);
  }
};

createVarntess({
  page: pageCalls,
  noInitialRun: true,
  print: () => {},
  printErr(line) {
    errorLines.push(line);
    errorLines.splice(0, errorLines.length - kErrorLinesKept);
  },
  onAbort: (what) => tell({type: program ? 'stopped' : 'notStarted',
                           what: [String(what), ...errorLines].join(' ')}),
}).then((module) => {
  program = module;
  // The arithmetic's start-up work, done while the page waits for the start gesture, so that it
  // holds up neither the page nor the run's time once it has started.
  program._varntess_prepare();
  tell({type: 'ready'});
}, () => tell({type: 'notStarted'}));
