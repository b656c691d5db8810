// The web page in real browsers, each with and without audio, against the terminal program's own
// run: headless Chromium (through the DevTools protocol) and headless Firefox (through WebDriver
// BiDi), the runs side by side (one for every two cores), each in a browser of its own. Each run checks the same bytes
// printed, the same screen at the key wait, the same E.TXT, a run that starts whatever the audio
// does and keeps the tick model's time to the key wait, a page that stays responsive, a real key
// that ends the run and nothing written to the console as an error; with sound, the tunes' tones
// in the samples the worklet played. Makes the README's screenshot on the way.
//
// node web_test.mjs <url of the page> <folder of the terminal run's reference files> <browsers>
//                   [screenshot]
// <browsers>: name=executable, comma-separated (chromium=/usr/bin/chromium,firefox=/usr/bin/...).
// The folder holds transcript.bin, E.TXT, screen.txt (the terminal's 25 rows), seconds.txt (the
// terminal run's time to the key wait) and entries.json (the tunes' entries). VARNTESS_KEY_TEXTS
// names the key_texts helper of the native build.

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';
import {execFileSync} from 'node:child_process';
import puppeteer from 'puppeteer-core';

import {checkTones} from './tones.mjs';

const [pageUrl, referenceDir, browserList, screenshotPath] = process.argv.slice(2);
const executables = Object.fromEntries(browserList.split(',').map((entry) => entry.split('=')));

const reference = {
  transcript: fs.readFileSync(path.join(referenceDir, 'transcript.bin')).toString('latin1'),
  resultFile: [...fs.readFileSync(path.join(referenceDir, 'E.TXT'))],
  screenRows: fs.readFileSync(path.join(referenceDir, 'screen.txt'), 'latin1').split('\n'),
  seconds: Number(fs.readFileSync(path.join(referenceDir, 'seconds.txt'), 'utf8')),
  tunes: JSON.parse(fs.readFileSync(path.join(referenceDir, 'entries.json'), 'utf8')),
};
// The model of the run's time, as the benchmarks have it: 8339 ticks of the timer from the opening
// tune's first note to the key wait.
const kTicksToKeyWait = 8339;
const modelSeconds =
    (kTicksToKeyWait * reference.tunes.tickPeriodCycles) / reference.tunes.timerClockHz;

// ---- The keyboard ----

// Keydown events as a browser gives them, and the PC key text each must come to through the
// core's key table (a zero byte and the scan code for a key without a character), or null for a
// press that is no key.
const kKeyTable = [
  ['a', {code: 'KeyA'}, '61'], ['A', {code: 'KeyA', shiftKey: true}, '41'],
  ['1', {code: 'Digit1'}, '31'], [' ', {code: 'Space'}, '20'],
  ['Enter', {code: 'Enter'}, '0d'], ['Enter', {code: 'NumpadEnter'}, '0d'],
  ['Escape', {code: 'Escape'}, '1b'], ['Tab', {code: 'Tab'}, '09'],
  ['Backspace', {code: 'Backspace'}, '08'],
  ['a', {code: 'KeyA', ctrlKey: true}, '01'], ['[', {code: 'BracketLeft', ctrlKey: true}, '1b'],
  ['Enter', {code: 'Enter', ctrlKey: true}, '0a'], ['2', {code: 'Digit2', ctrlKey: true}, '0003'],
  ['x', {code: 'KeyX', altKey: true}, '002d'],
  ['X', {code: 'KeyX', altKey: true, shiftKey: true}, '002d'],
  ['Enter', {code: 'Enter', altKey: true}, '001c'],
  ['Tab', {code: 'Tab', shiftKey: true}, '000f'], ['Tab', {code: 'Tab', ctrlKey: true}, '0094'],
  ['F1', {code: 'F1'}, '003b'], ['F5', {code: 'F5'}, '003f'], ['F10', {code: 'F10'}, '0044'],
  ['F11', {code: 'F11'}, '0085'], ['F12', {code: 'F12'}, '0086'],
  ['F1', {code: 'F1', shiftKey: true}, '0054'], ['F1', {code: 'F1', ctrlKey: true}, '005e'],
  ['F1', {code: 'F1', altKey: true}, '0068'],
  ['ArrowUp', {code: 'ArrowUp'}, '0048'], ['ArrowDown', {code: 'ArrowDown'}, '0050'],
  ['ArrowLeft', {code: 'ArrowLeft'}, '004b'], ['ArrowRight', {code: 'ArrowRight'}, '004d'],
  ['Home', {code: 'Home'}, '0047'], ['End', {code: 'End'}, '004f'],
  ['PageUp', {code: 'PageUp'}, '0049'], ['PageDown', {code: 'PageDown'}, '0051'],
  ['Insert', {code: 'Insert'}, '0052'], ['Delete', {code: 'Delete'}, '0053'],
  ['ArrowLeft', {code: 'ArrowLeft', ctrlKey: true}, '0073'],
  ['ArrowUp', {code: 'ArrowUp', shiftKey: true}, '0048'],
  // The keypad's 5 with Num Lock off.
  ['Clear', {code: 'Numpad5'}, '004c'],
  // Other layouts: a French 2 key, a German ß, the euro sign (none in the PC's set), AltGr on
  // Windows (Ctrl and Alt reported held), Ctrl on a Russian layout, the Option key of a Mac.
  ['é', {code: 'Digit2'}, '82'], ['ß', {code: 'Minus'}, 'e1'],
  ['€', {code: 'KeyE', modifierAltGraph: true}, '3f'],
  ['@', {code: 'KeyQ', ctrlKey: true, altKey: true, modifierAltGraph: true}, '40'],
  ['ф', {code: 'KeyA', ctrlKey: true}, '01'], ['å', {code: 'KeyA', altKey: true}, '001e'],
  // No key: a modifier alone, a dead key, a shortcut with Meta, a key the browser cannot name.
  ['Shift', {code: 'ShiftLeft', shiftKey: true}, null], ['Control', {code: 'ControlLeft'}, null],
  ['Dead', {code: 'BracketLeft'}, null], ['c', {code: 'KeyC', metaKey: true}, null],
  ['Unidentified', {}, null],
];

// The PC key texts of packed key events, through the core's key table (key_texts).
function pcKeyTexts(events) {
  const output = execFileSync(process.env.VARNTESS_KEY_TEXTS, events.map(String),
                              {encoding: 'utf8'});
  return output.split('\n').slice(0, events.length);
}

async function checkKeyTable(page, check) {
  const events = await page.evaluate(
      (table) => table.map(([key, init]) => varntessPage.keyEvent(key, init)), kKeyTable);
  const keyed = events.map((event, i) => [event, i]).filter(([event]) => event !== null);
  const texts = pcKeyTexts(keyed.map(([event]) => event));
  const got = events.map(() => null);
  keyed.forEach(([, i], k) => {
    got[i] = texts[k];
  });
  const wrong = [];
  kKeyTable.forEach(([key, init, expected], i) => {
    if (got[i] !== expected) {
      wrong.push(`${key} ${JSON.stringify(init)}: event ${events[i]} gives ${got[i]}, not ${
          expected}`);
    }
  });
  check(wrong.length === 0, 'the browser\'s keys come to the PC key texts through the core',
        wrong.length === 0 ? `${kKeyTable.length} presses` : wrong.join('; '));
}

// ---- The runs ----

// Puppeteer adds --headless itself.
function chromiumArgs(profileDir) {
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                `--user-data-dir=${profileDir}`, '--autoplay-policy=user-gesture-required'];
  if (process.getuid && process.getuid() === 0) {
    args.push('--no-sandbox');  // Chromium refuses to start as root otherwise
  }
  return args;
}

const kRuns = [
  // Chromium has an audio output of its own where the machine has no sound device.
  {name: 'Chromium with audio', browser: 'chromium', sound: 'worklet', start: 'click',
   keyTable: true, screenshot: true},
  {name: 'Chromium without audio', browser: 'chromium', sound: 'silent', start: 'key',
   removeAudio: true, reloadInMiddle: true, withoutWebAssembly: true},
  // Firefox's default headless audio, on a machine without a sound device: its output never runs
  // (the context's resume never settles), so the run goes on silently after the fall-back time.
  {name: 'Firefox with its default audio', browser: 'firefox', sound: 'either', start: 'click',
   keyTable: true},
  {name: 'Firefox with web audio turned off', browser: 'firefox', sound: 'silent', start: 'key',
   prefs: {'dom.webaudio.enabled': false}, withoutWebAssembly: true},
  // Firefox through the checks' own sound server, with the page told not to wait for the audio:
  // the run starts on the silent clock, and the output, which takes Firefox a while to bring up,
  // takes the sound from then on.
  {name: 'Firefox with a sound server, its output up after the start', browser: 'firefox',
   sound: 'late', start: 'click', soundServer: true, query: 'audio-wait-ms=0'},
];

async function launch(run) {
  const executablePath = executables[run.browser];
  if (run.browser === 'firefox') {
    const env = {...process.env};
    if (run.soundServer) {
      env.PULSE_SERVER = process.env.VARNTESS_PULSE_SERVER;
    }
    return {browser: await puppeteer.launch({browser: 'firefox', executablePath, headless: true,
                                             extraPrefsFirefox: run.prefs || {}, env}),
            profileDir: null};
  }
  const profileDir = fs.mkdtempSync(path.join(os.tmpdir(), 'varntess-chromium-'));
  return {browser: await puppeteer.launch({executablePath, headless: true, pipe: true,
                                           args: chromiumArgs(profileDir)}),
          profileDir};
}

async function newPage(browser, beforeScript, removeAudio) {
  const page = await browser.newPage();
  await page.setViewport({width: 960, height: 560});
  const consoleErrors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') {
      consoleErrors.push(message.text());
    }
  });
  page.on('pageerror', (error) => consoleErrors.push(String(error)));
  if (beforeScript) {
    await page.evaluateOnNewDocument(beforeScript, Boolean(removeAudio));
  }
  return {page, consoleErrors};
}

// The page's console reports travel the same way as an answer to the page, ahead of it.
async function checkConsole(page, consoleErrors, check) {
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  check(consoleErrors.length === 0, 'nothing is written to the browser console as an error',
        consoleErrors.join(' | '));
}

function waitFor(page, condition, timeoutMs, argument) {
  return page.waitForFunction(condition, {timeout: timeoutMs, polling: 20}, argument)
      .then(() => true, () => false);
}

async function startRun(page, run) {
  if (run.start === 'click') {
    await page.click('#overlay');
  } else {
    await page.keyboard.press('Enter');
  }
}

// Before the page has a script: a timer of the page's own, to see whether the main thread stays
// free during the run, and for a browser without audio, no audio.
function beforePage(removeAudio) {
  window.timerFirings = [];
  setInterval(() => window.timerFirings.push(performance.now()), 20);
  if (removeAudio) {
    delete window.AudioContext;
    delete window.webkitAudioContext;
    delete window.AudioWorkletNode;
  }
}

async function runPage(run, browser, log, check) {
  const {page, consoleErrors} = await newPage(browser, beforePage, run.removeAudio);
  const ready = () => window.varntessPage && varntessPage.timings.moduleReadyMs;
  const query = [run.sound === 'silent' ? '' : 'capture-sound', run.query || ''].filter(Boolean);
  await page.goto(query.length > 0 ? `${pageUrl}?${query.join('&')}` : pageUrl,
                  {waitUntil: 'load'});
  if (!await waitFor(page, ready, 60000)) {
    check(false, 'the page loads the program');
    return;
  }
  log(`page load to the blank screen and the start prompt: ${
      (await page.evaluate(() => varntessPage.timings.moduleReadyMs)).toFixed(0)} ms`);
  if (run.keyTable) {
    await checkKeyTable(page, check);
  }
  if (run.reloadInMiddle) {
    await startRun(page, run);
    await waitFor(page, () => varntessPage.transcript().includes('Varnholm-Tesse Matrix'), 60000);
    await page.reload({waitUntil: 'load'});
    await waitFor(page, ready, 60000);
    const afterReload = await page.evaluate(() => ({
      transcript: varntessPage.transcript(),
      screen: varntessPage.screenText(),
      overlayShown: !document.getElementById('overlay').hidden,
      started: varntessPage.timings.startMs !== null,
    }));
    check(afterReload.transcript === '' && afterReload.screen.trim() === '' &&
              afterReload.overlayShown && !afterReload.started,
          'a reload in the middle of a run gives a blank screen waiting for the start gesture');
  }

  // A run that has not started well past the fall-back time never will.
  const fallBackMs = await page.evaluate(() => varntessPage.audioWaitMs);
  await startRun(page, run);
  const started = await waitFor(page, () => varntessPage.timings.runStartMs !== null,
                                fallBackMs + 15000);
  check(started, `the run starts after a real ${run.start === 'click' ? 'click' : 'key'}`,
        started ? '' : 'nothing had started 15 s past the audio\'s fall-back time');
  if (!started) {
    return;
  }
  check(await page.evaluate(() => document.activeElement === document.getElementById('display')),
        'the screen has the keyboard focus once the run has started');
  if (!await waitFor(page, () => varntessPage.timings.keyWaitMs !== null, 120000)) {
    check(false, 'the run comes to the key wait');
    return;
  }
  const atKeyWait = await page.evaluate(() => ({
    transcript: varntessPage.transcript(),
    screen: varntessPage.screenText(),
    resultFile: varntessPage.resultFile() && Array.from(varntessPage.resultFile()),
    timings: {...varntessPage.timings},
    turns: {...varntessPage.turns},
    sound: varntessPage.sound,
    firings: window.timerFirings.slice(),
    finished: varntessPage.finished,
    downloadShown: !document.getElementById('download').hidden,
  }));
  const {timings, sound} = atKeyWait;

  check(atKeyWait.transcript === reference.transcript,
        'the transcript is byte for byte the terminal program\'s',
        `${atKeyWait.transcript.length} bytes, expected ${reference.transcript.length}`);
  const shownRows = atKeyWait.screen.split('\n');
  const trimmed = shownRows.map((row) => row.replace(/ +$/, ''));
  check(shownRows.length === 25 && shownRows.every((row) => row.length === 80) &&
            JSON.stringify(trimmed) === JSON.stringify(reference.screenRows.map(
                (row) => row.replace(/ +$/, ''))),
        'the screen at the key wait is the terminal\'s 25 rows of 80 columns', trimmed.join('|'));
  check(JSON.stringify(atKeyWait.resultFile) === JSON.stringify(reference.resultFile) &&
            atKeyWait.downloadShown,
        'E.TXT is the terminal run\'s, offered as a download',
        `${atKeyWait.resultFile ? atKeyWait.resultFile.length : 'no'} bytes, expected ${
            reference.resultFile.length}`);
  check(!atKeyWait.finished, 'the run is not finished before a key');

  const startDelayMs = timings.runStartMs - timings.startMs;
  const runSeconds = (timings.keyWaitMs - timings.runStartMs) / 1000;
  const gestureSeconds = (timings.keyWaitMs - timings.startMs) / 1000;
  const why = sound.silentBecause ? ` (${sound.silentBecause})` : '';
  log(`sound: ${sound.kind}${why} at ${sound.sampleRateHz} Hz; the run started ${
      startDelayMs.toFixed(0)} ms after the ${run.start}`);
  const offModel = (100 * (runSeconds - modelSeconds)) / modelSeconds;
  log(`run start to the key wait ${runSeconds.toFixed(3)} s (model ${modelSeconds.toFixed(3)} s, ${
      offModel >= 0 ? '+' : ''}${offModel.toFixed(2)}%); from the ${run.start} ${
      gestureSeconds.toFixed(3)} s; terminal ${reference.seconds.toFixed(3)} s`);
  log(`start to the first screen ${(timings.firstScreenMs - timings.startMs).toFixed(0)} ms; ${
      atKeyWait.turns.count} turns of the page between stretches of the run, ${
      atKeyWait.turns.totalMs.toFixed(0)} ms in all`);
  check(startDelayMs <= fallBackMs + 1000,
        'the run starts within the audio\'s fall-back time of the gesture',
        `${startDelayMs.toFixed(0)} ms, fall-back ${fallBackMs} ms`);
  check(Math.abs(runSeconds - modelSeconds) <= 0.01 * modelSeconds,
        'the run\'s time to the key wait is within 1% of the model');
  if (run.sound === 'either') {
    log(`(the audio output of this browser here ${
        sound.kind === 'worklet' ? 'runs' : 'does not run'})`);
  } else if (run.sound === 'late') {
    if (sound.switchedAtFrames !== null) {
      const atSeconds = sound.switchedAtFrames / sound.sampleRateHz;
      log(`the audio output took over ${atSeconds.toFixed(3)} s into the run`);
    }
    check(sound.kind === 'worklet' && sound.switchedAtFrames > 0 && sound.silentBecause !== null,
          'the run starts on the silent clock and goes to the audio output once it runs',
          `${sound.kind}, from sample ${sound.switchedAtFrames} of the run`);
  } else {
    check(sound.kind === run.sound, `the sound runs ${run.sound === 'worklet'
        ? 'through the AudioWorklet' : 'on the page\'s silent clock'}`, sound.kind);
  }

  // From the last firing before the start gesture, so that the gesture's own handling counts.
  const firstDuring = atKeyWait.firings.findIndex((at) => at >= timings.startMs);
  const during = atKeyWait.firings.slice(Math.max(firstDuring - 1, 0))
                     .filter((at) => at <= timings.keyWaitMs);
  let longestGapMs = 0;
  let longestGapAtMs = 0;
  for (let i = 1; i < during.length; i += 1) {
    if (during[i] - during[i - 1] > longestGapMs) {
      longestGapMs = during[i] - during[i - 1];
      longestGapAtMs = during[i - 1] - timings.startMs;
    }
  }
  check(during.length > 0.5 * (gestureSeconds * 1000 / 20) && longestGapMs < 250,
        'the page\'s own timer keeps firing during the run',
        `${during.length} firings, longest gap ${longestGapMs.toFixed(0)} ms, ${
            longestGapAtMs.toFixed(0)} ms after the ${run.start}`);

  log(`${sound.renderedFrames} frames rendered in ${sound.renderMs.toFixed(0)} ms of the main ` +
      `thread (${(100 * sound.renderMs / (gestureSeconds * 1000)).toFixed(2)}%)${
          sound.kind === 'worklet' ? `, ${sound.missingFrames} frames missed` : ''}`);
  if (sound.kind === 'worklet') {
    if (sound.firstReport && sound.lastReport && sound.lastReport.atMs > sound.firstReport.atMs) {
      log(`the audio clock: ${(1000 * (sound.lastReport.playedFrames -
                                      sound.firstReport.playedFrames) /
                              (sound.lastReport.atMs - sound.firstReport.atMs)).toFixed(1)} ` +
          'frames a second of the page\'s clock');
    }
    // Where the output came up late, the opening tune is heard only in part: the later ones whole.
    await checkCapturedTones(page, sound, sound.switchedAtFrames === null ? 0 : 1, log, check);
  }

  // The screenshot holds up the page's main thread for a moment: taken only now, at the key wait.
  // The cursor blinks; the picture holds it in its shown phase.
  if (run.screenshot && screenshotPath) {
    await page.addStyleTag({content: '#cursor { animation: none; }'});
    await page.screenshot({path: screenshotPath});
  }
  // The page listens for keys on the whole window: one pressed after the screen has lost the
  // focus still reaches the program.
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('x');
  const ended = await waitFor(page, () => varntessPage.finished, 10000);
  const taken = await page.evaluate(() => ({
    keys: varntessPage.takenKeys(),
    x: varntessPage.keyEvent('x', {code: 'KeyX'}),
  }));
  check(ended && taken.keys.length === 1 && taken.keys[0] === taken.x,
        'a real key typed with the focus away from the screen is the one the run takes; it ends it',
        `taken ${JSON.stringify(taken.keys)}, x is ${taken.x}`);
  await checkConsole(page, consoleErrors, check);
  await page.close();
}

// At the key wait the last note still sounds (a foreground tune lets the run go on during its
// last note): the capture is read once, after the worklet has played a stretch of silence longer
// than any gap inside a tune. Reading it holds up the audio thread, so it is read only then.
async function checkCapturedTones(page, sound, fromTune, log, check) {
  const {tickPeriodCycles, timerClockHz, silentDivisor, entries} = reference.tunes;
  let longestRestTicks = 0;
  let restTicks = 0;
  for (const entry of entries) {
    restTicks = entry.divisor === silentDivisor ? restTicks + entry.ticks : 0;
    longestRestTicks = Math.max(longestRestTicks, restTicks);
  }
  const settledFrames =
      Math.ceil(((longestRestTicks + 4) * tickPeriodCycles * sound.sampleRateHz) / timerClockHz) +
      4096;
  if (!await waitFor(page, (frames) => varntessPage.sound.silentFrames > frames, 30000,
                     settledFrames)) {
    log('the worklet never played a long silence after the last tune');
  }
  const encoded = await page.evaluate(async () => {
    const samples = await varntessPage.capturedSound();
    if (!samples) {
      return null;
    }
    const bytes = new Uint8Array(samples.buffer);
    let text = '';
    for (let i = 0; i < bytes.length; i += 8192) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    }
    return btoa(text);
  });
  check(encoded !== null, 'the worklet captured what it played');
  if (encoded !== null) {
    const bytes = Buffer.from(encoded, 'base64');
    const samples = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);
    checkTones(samples, sound.sampleRateHz, reference.tunes, fromTune, check, log);
  }
}

// A browser without WebAssembly gets a message, not a blank page.
async function runWithoutWebAssembly(browser, check) {
  const {page, consoleErrors} = await newPage(browser, () => {
    delete window.WebAssembly;
  });
  await page.goto(pageUrl, {waitUntil: 'load'});
  const shown = await page.waitForFunction(() => {
    const message = document.getElementById('message');
    return !message.hidden && message.getBoundingClientRect().height > 0 && message.textContent;
  }, {timeout: 10000}).then((handle) => handle.jsonValue(), () => null);
  check(shown !== null && shown.includes('WebAssembly'),
        'a browser without WebAssembly is shown a message', String(shown));
  await checkConsole(page, consoleErrors, check);
  await page.close();
}

// One run in a browser of its own; its lines are kept and shown together once it has ended.
async function oneRun(run) {
  const lines = [];
  const failures = [];
  const log = (line) => lines.push(`  ${line}`);
  const check = (condition, what, detail = '') => {
    lines.push(`${condition ? 'ok  ' : 'FAIL'} ${what}${detail ? `: ${detail}` : ''}`);
    if (!condition) {
      failures.push(what);
    }
  };
  let launched = null;
  try {
    launched = await launch(run);
    log(`${await launched.browser.version()}`);
    await runPage(run, launched.browser, log, check);
    if (run.withoutWebAssembly) {
      await runWithoutWebAssembly(launched.browser, check);
    }
  } catch (error) {
    check(false, 'the run goes through', String(error && error.stack ? error.stack : error));
  } finally {
    if (launched) {
      await launched.browser.close().catch(() => {});
      if (launched.profileDir) {
        fs.rmSync(launched.profileDir, {recursive: true, force: true});
      }
    }
  }
  return {run, lines, failures};
}

// The runs go side by side, at most one for every two cores this process may use: each keeps a
// page rendering its sound in real time beside a browser's own processes, and five of them on two
// cores starved a page's sound (810 frames missed, a hole in a tone).
async function inTurns(items, most, work) {
  const results = new Array(items.length);
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const index = next;
      next += 1;
      results[index] = await work(items[index]);
    }
  };
  await Promise.all(Array.from({length: Math.min(most, items.length)}, worker));
  return results;
}

const runs = kRuns.filter((run) => executables[run.browser]);
const sideBySide = Math.max(1, Math.floor(os.availableParallelism() / 2));
const results = await inTurns(runs, sideBySide, oneRun);
let failed = 0;
for (const {run, lines, failures} of results) {
  console.log(`== ${run.name}`);
  console.log(lines.join('\n'));
  failed += failures.length;
}
if (failed > 0) {
  console.log(`${failed} check(s) failed`);
  process.exit(1);
}
console.log(`all checks passed (${runs.map((run) => run.name).join(', ')})`);
