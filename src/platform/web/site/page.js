// The page's half of the web machine (src/platform/web/): the 80x25 screen, the keyboard as a
// terminal would send it, the sound output, and E.TXT as a download. The program itself is the
// WebAssembly module made by varntess.js; its calls into the page arrive in `Module.page`.
'use strict';

(() => {
  const kColumns = 80;
  const kRows = 25;
  // Samples rendered ahead of what the worklet has played: enough to ride out a busy moment of the
  // page, short enough that the tick runs close to what is heard.
  const kLeadFrames = 3072;
  const kBlockFrames = 256;
  const kSilentRateHz = 48000;
  const kSilentClockPeriodMs = 4;
  // How long the audio may take to show that it runs before the run goes on without sound.
  const kAudioStartTimeoutMs = 1500;

  const screenElement = document.getElementById('screen');
  const cursorElement = document.getElementById('cursor');
  const displayElement = document.getElementById('display');
  const overlayElement = document.getElementById('overlay');
  const messageElement = document.getElementById('message');
  const downloadElement = document.getElementById('download');

  const query = new URLSearchParams(window.location.search);
  const captureSound = query.has('capture-sound');

  const timings = {
    moduleReadyMs: null,   // the program is loaded and the blank screen is up
    startMs: null,         // the start gesture
    soundReadyMs: null,    // the sound output is known to run (or not) and the program starts
    firstScreenMs: null,   // the program's first screen
    keyWaitMs: null,       // the program began to wait for a key between polls
    endMs: null,           // the run has ended
  };

  // ---- The screen ----

  const transcriptParts = [];
  let shownRows = Array(kRows).fill(' '.repeat(kColumns));

  function bytesToText(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 4096) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 4096));
    }
    return text;
  }

  function placeCursor(row, column) {
    const shownColumn = Math.min(Math.max(column, 1), kColumns);
    const shownRow = Math.min(Math.max(row, 1), kRows);
    cursorElement.style.left = `${shownColumn - 1}ch`;
    cursorElement.style.top = `calc(${shownRow - 1} * var(--row-height))`;
  }

  function showScreen(cells, cursorRow, cursorColumn, newBytes) {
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
    if (timings.firstScreenMs === null && timings.startMs !== null) {
      timings.firstScreenMs = performance.now();
    }
  }

  // The window's size changes the scale, never the grid: the 80x25 block is drawn at one size and
  // scaled as a whole.
  function fitScreen() {
    displayElement.style.transform = 'none';
    const box = displayElement.getBoundingClientRect();
    const scale = Math.min(window.innerWidth / box.width, window.innerHeight / box.height);
    displayElement.style.transform = `translate(-50%, -50%) scale(${scale})`;
  }

  // ---- The keyboard, as the bytes a terminal of the xterm family sends ----

  const cursorFinals = {ArrowUp: 'A', ArrowDown: 'B', ArrowRight: 'C', ArrowLeft: 'D',
                        Home: 'H', End: 'F'};
  const functionFinals = {F1: 'P', F2: 'Q', F3: 'R', F4: 'S'};
  const tildeNumbers = {Insert: 2, Delete: 3, PageUp: 5, PageDown: 6, F5: 15, F6: 17, F7: 18,
                        F8: 19, F9: 20, F10: 21, F11: 23, F12: 24};
  const utf8 = new TextEncoder();

  // The bytes for a key as the page's keyboard events name it ("a", "F1", "ArrowUp", "Enter"),
  // or null for a key that sends nothing (a modifier alone).
  function terminalBytes(key, modifiers) {
    const shift = Boolean(modifiers.shiftKey);
    const alt = Boolean(modifiers.altKey);
    const ctrl = Boolean(modifiers.ctrlKey);
    const parameter = 1 + (shift ? 1 : 0) + (alt ? 2 : 0) + (ctrl ? 4 : 0);
    const escape = '\x1b';
    if (key in cursorFinals) {
      return parameter > 1 ? `${escape}[1;${parameter}${cursorFinals[key]}`
                           : `${escape}[${cursorFinals[key]}`;
    }
    if (key in functionFinals) {
      return parameter > 1 ? `${escape}[1;${parameter}${functionFinals[key]}`
                           : `${escape}O${functionFinals[key]}`;
    }
    if (key in tildeNumbers) {
      return parameter > 1 ? `${escape}[${tildeNumbers[key]};${parameter}~`
                           : `${escape}[${tildeNumbers[key]}~`;
    }
    const altPrefix = alt ? escape : '';
    switch (key) {
      case 'Enter':
        return `${altPrefix}\r`;
      case 'Tab':
        return shift ? `${escape}[Z` : `${altPrefix}\t`;
      case 'Backspace':
        return `${altPrefix}\x7f`;
      case 'Escape':
        return escape;
      default:
        break;
    }
    if ([...key].length !== 1) {
      return null;
    }
    if (ctrl) {
      const code = key.toUpperCase().charCodeAt(0);
      if (code >= 64 && code < 96) {
        return altPrefix + String.fromCharCode(code & 31);
      }
      if (key === ' ') {
        return `${altPrefix}\x00`;
      }
    }
    return altPrefix + bytesToText(utf8.encode(key));
  }

  let pendingKeyBytes = [];
  let keyWaiters = [];
  let keysGoToProgram = false;

  function typeBytes(text) {
    for (let i = 0; i < text.length; i += 1) {
      pendingKeyBytes.push(text.charCodeAt(i) & 0xff);
    }
    const waiters = keyWaiters;
    keyWaiters = [];
    for (const wake of waiters) {
      wake(true);
    }
  }

  function pressKey(key, modifiers = {}) {
    const bytes = terminalBytes(key, modifiers);
    if (bytes !== null && keysGoToProgram) {
      typeBytes(bytes);
    }
    return bytes !== null;
  }

  function takeKeyBytes(mostBytes) {
    const taken = pendingKeyBytes.splice(0, mostBytes);
    return Uint8Array.from(taken);
  }

  function waitForKeyBytes(timeoutMs) {
    if (pendingKeyBytes.length > 0) {
      return Promise.resolve(1);
    }
    return new Promise((resolve) => {
      let done = false;
      const finish = (withKey) => {
        if (!done) {
          done = true;
          resolve(withKey ? 1 : 0);
        }
      };
      keyWaiters.push(finish);
      setTimeout(() => finish(pendingKeyBytes.length > 0), timeoutMs);
    });
  }

  // ---- The sound output ----

  const sound = {
    kind: 'none',          // 'worklet' once the audio runs, 'silent' on the page's clock
    sampleRateHz: kSilentRateHz,
    renderedFrames: 0,
    playedFrames: 0,
    missingFrames: 0,      // silence the worklet played for want of a block
    silentFrames: 0,       // the samples the worklet has played since the last one that sounded
    renderMs: 0,           // main-thread time spent rendering
    rendering: false,
    context: null,
    node: null,
    clockOriginMs: 0,
    clockOriginFrames: 0,
    firstReport: null,     // {atMs, playedFrames} of the worklet's first report, and its latest
    lastReport: null,
    clockTimer: null,
    changeWaiters: [],
    capturedWaiter: null,
  };

  function sleepMs(durationMs) {
    return new Promise((resolve) => setTimeout(resolve, durationMs));
  }

  // Made in the start gesture, where the browser lets the audio start. Resolves once it is known
  // whether the worklet runs.
  async function prepareSound() {
    const AudioContextKind = window.AudioContext || window.webkitAudioContext;
    if (!AudioContextKind || !window.AudioWorkletNode) {
      return startSilentClock();
    }
    let context = null;
    try {
      context = new AudioContextKind({latencyHint: 'interactive'});
      const resumed = context.resume();
      await context.audioWorklet.addModule('speaker_worklet.js');
      const node = new AudioWorkletNode(context, 'varntess-speaker', {
        numberOfInputs: 0,
        numberOfOutputs: 1,
        outputChannelCount: [1],
        processorOptions: {capture: captureSound},
      });
      const firstReport = new Promise((resolve) => {
        node.port.onmessage = (event) => {
          resolve(true);
          receiveFromWorklet(event.data);
        };
      });
      node.connect(context.destination);
      await resumed;
      const running = await Promise.race([firstReport, sleepMs(kAudioStartTimeoutMs)]);
      if (running !== true) {
        throw new Error('the audio does not run');
      }
      sound.context = context;
      sound.node = node;
      sound.sampleRateHz = context.sampleRate;
      sound.kind = 'worklet';
    } catch (error) {
      if (context) {
        context.close().catch(() => {});
      }
      startSilentClock();
    }
  }

  function startSilentClock() {
    sound.kind = 'silent';
    sound.sampleRateHz = kSilentRateHz;
  }

  function receiveFromWorklet(message) {
    if (message.type === 'played') {
      sound.lastReport = {atMs: performance.now(), playedFrames: message.playedFrames};
      sound.firstReport = sound.firstReport || sound.lastReport;
      sound.playedFrames = message.playedFrames;
      sound.silentFrames = message.silentFrames;
      sound.missingFrames = message.missingFrames;
      renderAhead();
    } else if (message.type === 'captured' && sound.capturedWaiter) {
      sound.capturedWaiter(message.samples);
      sound.capturedWaiter = null;
    }
  }

  // The samples the clock has reached. On the silent clock, the time since the output opened.
  // With the worklet, the lead past whichever is further on: what it has played, so that it never
  // runs dry, or the page's own clock, so that the run keeps its time where the audio output's
  // clock runs slow (Chromium's output without a sound device plays up to 2% fewer samples a
  // second than it should); the blocks it has not yet played then wait in its queue.
  function framesDue() {
    const elapsedMs = performance.now() - sound.clockOriginMs;
    const clockFrames = Math.floor((elapsedMs * sound.sampleRateHz) / 1000);
    if (sound.kind === 'worklet') {
      return Math.max(sound.playedFrames, sound.clockOriginFrames + clockFrames) + kLeadFrames;
    }
    return clockFrames;
  }

  function renderFrames(frames) {
    const began = performance.now();
    const at = program._varntess_render_block(frames, sound.sampleRateHz) >> 2;
    const block = program.HEAPF32.slice(at, at + frames);
    sound.renderMs += performance.now() - began;
    sound.renderedFrames += frames;
    if (sound.kind === 'worklet') {
      sound.node.port.postMessage(block, [block.buffer]);
    }
  }

  function renderAhead() {
    if (!sound.rendering) {
      return;
    }
    const dueFrames = framesDue();
    while (sound.rendering && sound.renderedFrames < dueFrames) {
      renderFrames(Math.min(kBlockFrames, dueFrames - sound.renderedFrames));
    }
  }

  function startSound() {
    sound.rendering = true;
    sound.renderedFrames = 0;
    sound.clockOriginMs = performance.now();
    if (sound.kind === 'worklet') {
      sound.renderedFrames = sound.playedFrames;
      sound.clockOriginFrames = sound.playedFrames;
    } else {
      sound.clockTimer = setInterval(renderAhead, kSilentClockPeriodMs);
    }
    // The first blocks go out now; the worklet's reports ask for the rest.
    setTimeout(renderAhead, 0);
  }

  // One more block carries the renderer's fade-out; then the worklet plays what it has and ends.
  function stopSound() {
    if (!sound.rendering) {
      return;
    }
    renderFrames(kBlockFrames * 4);
    sound.rendering = false;
    if (sound.clockTimer !== null) {
      clearInterval(sound.clockTimer);
      sound.clockTimer = null;
    }
    if (sound.node) {
      sound.node.port.postMessage({type: 'end'});
    }
    wakeSoundWait();
  }

  function waitForSoundChange(timeoutMs) {
    return new Promise((resolve) => {
      let done = false;
      const finish = () => {
        if (!done) {
          done = true;
          resolve();
        }
      };
      sound.changeWaiters.push(finish);
      setTimeout(finish, timeoutMs);
    });
  }

  // Called from inside the renderer: the waits go on once the page is back in its event loop.
  function wakeSoundWait() {
    const waiters = sound.changeWaiters;
    sound.changeWaiters = [];
    for (const wake of waiters) {
      wake();
    }
  }

  function capturedSound() {
    if (!sound.node || !captureSound) {
      return Promise.resolve(null);
    }
    return new Promise((resolve) => {
      sound.capturedWaiter = resolve;
      sound.node.port.postMessage({type: 'captured'});
    });
  }

  // ---- Files ----

  let resultFileBytes = null;

  function fileWritten(name, bytes) {
    if (name.toUpperCase() !== 'E.TXT') {
      return;
    }
    resultFileBytes = bytes;
    if (downloadElement.href) {
      URL.revokeObjectURL(downloadElement.href);
    }
    downloadElement.href = URL.createObjectURL(new Blob([bytes], {type: 'text/plain'}));
    downloadElement.download = name;
    downloadElement.hidden = false;
  }

  // ---- The run ----

  let program = null;
  let started = false;
  let finished = false;

  function showMessage(text) {
    messageElement.textContent = text;
    messageElement.hidden = false;
    overlayElement.hidden = true;
  }

  function stopScreen() {
    keysGoToProgram = false;
  }

  // One turn of the event loop for the page, between two stretches of the program's work.
  const turns = {count: 0, totalMs: 0};
  function letPageRun() {
    const began = performance.now();
    return new Promise((resolve) => setTimeout(() => {
      turns.count += 1;
      turns.totalMs += performance.now() - began;
      resolve();
    }, 0));
  }

  async function start() {
    if (started || program === null) {
      return;
    }
    started = true;
    timings.startMs = performance.now();
    overlayElement.hidden = true;
    displayElement.focus();
    await prepareSound();
    timings.soundReadyMs = performance.now();
    keysGoToProgram = true;
    // The run's end (the program's exit, from inside a wait that Asyncify resumed) arrives as the
    // ExitStatus that ends this call; anything else ended it by a fault.
    program.ccall('main', 'number', [], [], {async: true}).then(runEnded, (error) => {
      if (error && error.name === 'ExitStatus') {
        runEnded();
      } else {
        showMessage(`The program stopped: ${error}`);
      }
    });
  }

  function runEnded() {
    finished = true;
    timings.endMs = performance.now();
  }

  function onKeyDown(event) {
    if (!started) {
      if (!['Shift', 'Control', 'Alt', 'Meta'].includes(event.key)) {
        event.preventDefault();
        start();
      }
      return;
    }
    if (keysGoToProgram && pressKey(event.key, event)) {
      event.preventDefault();
    }
  }

  const pageCalls = {
    showScreen,
    stopScreen,
    letPageRun,
    takeKeyBytes,
    dropKeyBytes: () => {
      pendingKeyBytes = [];
    },
    waitForKeyBytes,
    noteKeyWait: () => {
      if (timings.keyWaitMs === null) {
        timings.keyWaitMs = performance.now();
      }
    },
    fileWritten,
    startSound,
    stopSound,
    waitForSoundChange,
    wakeSoundWait,
  };

  window.varntessPage = {
    transcript: () => transcriptParts.join(''),
    screenText: () => shownRows.join('\n'),
    resultFile: () => resultFileBytes,
    get finished() {
      return finished;
    },
    pressKey: (key, modifiers = {}) => pressKey(key, modifiers),
    keyBytes: (key, modifiers = {}) => terminalBytes(key, modifiers),
    start,
    timings,
    turns,
    get sound() {
      return {kind: sound.kind, sampleRateHz: sound.sampleRateHz,
              renderedFrames: sound.renderedFrames, playedFrames: sound.playedFrames,
              missingFrames: sound.missingFrames, silentFrames: sound.silentFrames,
              renderMs: sound.renderMs,
              firstReport: sound.firstReport, lastReport: sound.lastReport};
    },
    capturedSound,
  };

  function loadProgram() {
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
      showMessage('This page runs the report as WebAssembly, which this browser does not offer.');
      return;
    }
    const script = document.createElement('script');
    script.src = 'varntess.js';
    script.onerror = () => showMessage('The program (varntess.js) could not be loaded.');
    script.onload = () => {
      createVarntess({
        page: pageCalls,
        noInitialRun: true,
        print: () => {},
        printErr: () => {},
        onAbort: (what) => showMessage(`The program stopped: ${what}`),
      }).then((module) => {
        program = module;
        timings.moduleReadyMs = performance.now();
        overlayElement.classList.add('ready');
        // The arithmetic's start-up work, done while the page waits for the start gesture, so
        // that it holds up neither the page nor the run's time once it has started.
        setTimeout(() => program._varntess_prepare(), 0);
      }, (error) => showMessage(`The program could not be started: ${error}`));
    };
    document.body.appendChild(script);
  }

  window.addEventListener('resize', fitScreen);
  window.addEventListener('keydown', onKeyDown);
  overlayElement.addEventListener('click', start);
  displayElement.addEventListener('click', () => displayElement.focus());
  screenElement.textContent = shownRows.join('\n');
  placeCursor(1, 1);
  fitScreen();
  loadProgram();
})();
