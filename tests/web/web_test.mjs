// The web page in headless Chromium, against the terminal program's own run: the same bytes
// printed, the same screen at the key wait, the same E.TXT, the tunes' tones in the samples the
// worklet played, the same time to the key wait, a page that stays responsive, and a key that
// ends the run. Makes the README's screenshot on the way.
//
// node web_test.mjs <url of the page> <folder of the terminal run's reference files> [screenshot]
// The folder holds transcript.bin, E.TXT, screen.txt (the terminal's 25 rows), seconds.txt (the
// terminal run's time to the key wait) and entries.json (the tunes' entries).

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';
import {execFileSync} from 'node:child_process';
import puppeteer from 'puppeteer-core';

const [pageUrl, referenceDir, screenshotPath] = process.argv.slice(2);
const failures = [];
function check(condition, what, detail = '') {
  console.log(`${condition ? 'ok  ' : 'FAIL'} ${what}${detail ? `: ${detail}` : ''}`);
  if (!condition) {
    failures.push(what);
  }
}

function findChromium() {
  if (process.env.VARNTESS_CHROMIUM) {
    return process.env.VARNTESS_CHROMIUM;
  }
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], {encoding: 'utf8'}).trim();
    } catch {
      // not this one
    }
  }
  return null;
}

const reference = {
  transcript: fs.readFileSync(path.join(referenceDir, 'transcript.bin')).toString('latin1'),
  resultFile: [...fs.readFileSync(path.join(referenceDir, 'E.TXT'))],
  screenRows: fs.readFileSync(path.join(referenceDir, 'screen.txt'), 'latin1').split('\n'),
  seconds: Number(fs.readFileSync(path.join(referenceDir, 'seconds.txt'), 'utf8')),
  tunes: JSON.parse(fs.readFileSync(path.join(referenceDir, 'entries.json'), 'utf8')),
};

// ---- The sound: the tones of the captured samples ----

// A tone never holds this many exact zeros in a row; a silence is made of nothing else.
const kShortestSilenceSamples = 16;

function soundingSpans(samples) {
  const spans = [];
  let i = 0;
  while (i < samples.length) {
    while (i < samples.length && samples[i] === 0) {
      i += 1;
    }
    if (i === samples.length) {
      break;
    }
    const begin = i;
    let zeros = 0;
    while (i < samples.length && zeros < kShortestSilenceSamples) {
      zeros = samples[i] === 0 ? zeros + 1 : 0;
      i += 1;
    }
    spans.push({begin, end: i - zeros});
  }
  return spans;
}

// The pitch from the rising zero crossings, each placed between its two samples.
function crossingFrequencyHz(samples, begin, end, rateHz) {
  let first = null;
  let last = null;
  let crossings = 0;
  for (let i = begin + 1; i < end; i += 1) {
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      const at = i - 1 + (-samples[i - 1] / (samples[i] - samples[i - 1]));
      if (first === null) {
        first = at;
      }
      last = at;
      crossings += 1;
    }
  }
  return crossings < 2 ? 0 : ((crossings - 1) * rateHz) / (last - first);
}

function checkTones(samples, rateHz) {
  const {timerClockHz, tickPeriodCycles, silentDivisor, entries} = reference.tunes;
  const tickFrames = (tickPeriodCycles * rateHz) / timerClockHz;
  // Where each entry starts, in ticks from the start of its tune.
  const audible = [];
  let offsetTicks = 0;
  let tune = -1;
  for (const entry of entries) {
    if (entry.tune !== tune) {
      tune = entry.tune;
      offsetTicks = 0;
    }
    if (entry.divisor !== silentDivisor) {
      audible.push({...entry, offsetTicks});
    }
    offsetTicks += entry.ticks;
  }
  const spans = soundingSpans(samples);
  check(spans.length === audible.length, 'the captured sound holds one sounding stretch per tone',
        `${spans.length} stretches, ${audible.length} tones`);
  if (spans.length !== audible.length) {
    console.log(`stretches (ticks): ${
        spans.map((span) => ((span.end - span.begin) / tickFrames).toFixed(1)).join(' ')}`);
    console.log(`tones (ticks): ${audible.map((tone) => tone.ticks).join(' ')}`);
    return;
  }
  let worstLengthTicks = 0;
  let worstStartTicks = 0;
  let worstPitch = 0;
  let tuneOrigin = 0;
  for (let k = 0; k < spans.length; k += 1) {
    const tone = audible[k];
    if (k === 0 || audible[k - 1].tune !== tone.tune) {
      tuneOrigin = spans[k].begin - (tone.offsetTicks * tickFrames);
    }
    const lengthTicks = (spans[k].end - spans[k].begin) / tickFrames;
    const startTicks = (spans[k].begin - tuneOrigin) / tickFrames;
    const fade = Math.ceil(tickFrames);
    const expectedHz = timerClockHz / tone.divisor;
    const measuredHz =
        crossingFrequencyHz(samples, spans[k].begin + fade, spans[k].end - fade, rateHz);
    worstLengthTicks = Math.max(worstLengthTicks, Math.abs(lengthTicks - tone.ticks));
    worstStartTicks = Math.max(worstStartTicks, Math.abs(startTicks - tone.offsetTicks));
    worstPitch = Math.max(worstPitch, Math.abs(measuredHz - expectedHz) / expectedHz);
    if (Math.abs(lengthTicks - tone.ticks) > 1 || Math.abs(startTicks - tone.offsetTicks) > 1 ||
        Math.abs(measuredHz - expectedHz) > 0.005 * expectedHz) {
      check(false, `tone ${k} (tune ${tone.tune})`,
            `${lengthTicks.toFixed(2)} ticks for ${tone.ticks}, starts at ${
                startTicks.toFixed(2)} for ${tone.offsetTicks}, ${measuredHz.toFixed(2)} Hz for ${
                expectedHz.toFixed(2)} Hz`);
    }
  }
  check(worstLengthTicks <= 1, 'every tone lasts its length within a tick',
        `worst ${worstLengthTicks.toFixed(3)} ticks`);
  check(worstStartTicks <= 1, 'every tone starts at its place in its tune within a tick',
        `worst ${worstStartTicks.toFixed(3)} ticks`);
  check(worstPitch <= 0.005, 'every tone has its pitch within 0.5%',
        `worst ${(100 * worstPitch).toFixed(3)}%`);
}

// ---- The keyboard ----

// Key events as the page gets them, and the PC key text each must come to after the core's key
// translation (a zero byte and the scan code for a key without a character).
const kKeyTable = [
  ['a', {}, '61'], ['A', {shiftKey: true}, '41'], ['1', {}, '31'], [' ', {}, '20'],
  ['Enter', {}, '0d'], ['Escape', {}, '1b'], ['Tab', {}, '09'], ['Backspace', {}, '08'],
  ['a', {ctrlKey: true}, '01'], ['x', {altKey: true}, '002d'], ['Tab', {shiftKey: true}, '000f'],
  ['F1', {}, '003b'], ['F4', {}, '003e'], ['F5', {}, '003f'], ['F10', {}, '0044'],
  ['F11', {}, '0085'], ['F12', {}, '0086'],
  ['F1', {shiftKey: true}, '0054'], ['F1', {ctrlKey: true}, '005e'], ['F1', {altKey: true}, '0068'],
  ['ArrowUp', {}, '0048'], ['ArrowDown', {}, '0050'], ['ArrowLeft', {}, '004b'],
  ['ArrowRight', {}, '004d'], ['Home', {}, '0047'], ['End', {}, '004f'], ['PageUp', {}, '0049'],
  ['PageDown', {}, '0051'], ['Insert', {}, '0052'], ['Delete', {}, '0053'],
  ['ArrowLeft', {ctrlKey: true}, '0073'],
];

async function checkKeyTable(page) {
  const hexOf = (text) =>
      [...text].map((c) => c.charCodeAt(0).toString(16).padStart(2, '0')).join('');
  const sent = await page.evaluate(
      (table) => table.map(([key, modifiers]) => varntessPage.keyBytes(key, modifiers)), kKeyTable);
  const keyTexts = execFileSync(process.env.VARNTESS_KEY_TEXTS, sent.map(hexOf), {encoding: 'utf8'})
                       .split('\n');
  const wrong = [];
  kKeyTable.forEach(([key, modifiers, expected], i) => {
    if (keyTexts[i] !== expected) {
      wrong.push(`${JSON.stringify(modifiers)} ${key}: ${hexOf(sent[i] || '')} gives ${
          keyTexts[i]}, not ${expected}`);
    }
  });
  check(wrong.length === 0, 'the page\'s keys come to the PC key texts through the core',
        wrong.length === 0 ? `${kKeyTable.length} keys` : wrong.join('; '));
  const modifierAlone = await page.evaluate(() => varntessPage.keyBytes('Shift', {shiftKey: true}));
  check(modifierAlone === null, 'a modifier alone sends nothing');
}

// ---- The run ----

const chromium = findChromium();
if (!chromium) {
  console.log('SKIP: no chromium on PATH (install Debian\'s chromium package)');
  process.exit(77);
}
const profileDir = fs.mkdtempSync(path.join(os.tmpdir(), 'varntess-chromium-'));
// Puppeteer adds --headless itself.
const args = ['--disable-gpu', '--disable-quic', '--no-first-run',
              '--disable-background-networking', '--disable-component-update', '--disable-sync',
              `--user-data-dir=${profileDir}`, '--autoplay-policy=user-gesture-required'];
if (process.getuid && process.getuid() === 0) {
  args.push('--no-sandbox');  // Chromium refuses to start as root otherwise
}
// The page's console reports travel the same pipe as an answer to the page, ahead of it.
async function checkConsole(page, consoleErrors, what) {
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  check(consoleErrors.length === 0, `nothing is written to the browser console as an error (${what})`,
        consoleErrors.join(' | '));
}

async function newPage(beforeScripts) {
  const page = await browser.newPage();
  await page.setViewport({width: 960, height: 560});
  const consoleErrors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') {
      consoleErrors.push(message.text());
    }
  });
  page.on('pageerror', (error) => consoleErrors.push(String(error)));
  if (beforeScripts) {
    await page.evaluateOnNewDocument(beforeScripts);
  }
  return {page, consoleErrors};
}

// A browser without audio: the same page runs on its silent clock. The run is reloaded once in
// its middle; the run after the reload starts from a clean page and gives the same bytes.
async function runWithoutAudio() {
  const {page, consoleErrors} = await newPage(() => {
    delete window.AudioContext;
    delete window.webkitAudioContext;
    delete window.AudioWorkletNode;
  });
  await page.goto(pageUrl, {waitUntil: 'load'});
  await page.waitForFunction(() => window.varntessPage && varntessPage.timings.moduleReadyMs,
                             {timeout: 60000});
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => varntessPage.transcript().includes('Varnholm-Tesse Matrix'),
                             {timeout: 60000, polling: 20});
  await page.reload({waitUntil: 'load'});
  await page.waitForFunction(() => window.varntessPage && varntessPage.timings.moduleReadyMs,
                             {timeout: 60000});
  const afterReload = await page.evaluate(() => ({
    transcript: varntessPage.transcript(),
    screen: varntessPage.screenText(),
    overlayShown: !document.getElementById('overlay').hidden,
    started: varntessPage.timings.startMs !== null,
  }));
  check(afterReload.transcript === '' && afterReload.screen.trim() === '' &&
            afterReload.overlayShown && !afterReload.started,
        'a reload in the middle of a run gives a blank screen waiting for the start gesture');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => varntessPage.timings.keyWaitMs !== null,
                             {timeout: 120000, polling: 50});
  const run = await page.evaluate(() => ({
    transcript: varntessPage.transcript(),
    resultFile: varntessPage.resultFile() && Array.from(varntessPage.resultFile()),
    sound: varntessPage.sound,
    seconds: (varntessPage.timings.keyWaitMs - varntessPage.timings.startMs) / 1000,
  }));
  check(run.sound.kind === 'silent', 'without audio the page runs on its silent clock',
        run.sound.kind);
  check(run.transcript === reference.transcript &&
            JSON.stringify(run.resultFile) === JSON.stringify(reference.resultFile),
        'without audio, after the reload, the transcript and E.TXT are the terminal program\'s');
  console.log(`without audio: start to the key wait ${run.seconds.toFixed(3)} s`);
  await page.keyboard.press('x');
  await page.waitForFunction(() => varntessPage.finished, {timeout: 10000}).then(
      () => check(true, 'without audio a key ends the run'),
      () => check(false, 'without audio a key ends the run'));
  await checkConsole(page, consoleErrors, 'the run without audio');
  await page.close();
}

// A browser without WebAssembly gets a message, not a blank page.
async function runWithoutWebAssembly() {
  const {page, consoleErrors} = await newPage(() => {
    delete window.WebAssembly;
  });
  await page.goto(pageUrl, {waitUntil: 'load'});
  const shown = await page.waitForFunction(() => {
    const message = document.getElementById('message');
    return !message.hidden && message.getBoundingClientRect().height > 0 && message.textContent;
  }, {timeout: 10000}).then((handle) => handle.jsonValue(), () => null);
  check(shown !== null && shown.includes('WebAssembly'),
        'a browser without WebAssembly is shown a message', String(shown));
  await checkConsole(page, consoleErrors, 'without WebAssembly');
  await page.close();
}

const browser = await puppeteer.launch({executablePath: chromium, headless: true, args, pipe: true});
try {
  // A timer of the page's own, to see whether the main thread stays free during the run.
  const {page, consoleErrors} = await newPage(() => {
    window.timerFirings = [];
    setInterval(() => window.timerFirings.push(performance.now()), 20);
  });

  await page.goto(`${pageUrl}?capture-sound`, {waitUntil: 'load'});
  await page.waitForFunction(() => window.varntessPage && varntessPage.timings.moduleReadyMs,
                             {timeout: 60000});
  const readyMs = await page.evaluate(() => varntessPage.timings.moduleReadyMs);
  console.log(`page load to the first screen (the program loaded, its blank screen up): ${
      readyMs.toFixed(0)} ms`);

  await checkKeyTable(page);

  await page.click('#overlay');
  await page.waitForFunction(() => varntessPage.timings.soundReadyMs !== null, {timeout: 60000});
  check(await page.evaluate(() => document.activeElement === document.getElementById('display')),
        'the screen has the keyboard focus once the run has started');
  await page.waitForFunction(() => varntessPage.transcript().includes('FROBENIUS NORM OF INVERSE'),
                             {timeout: 60000, polling: 50});
  await page.waitForFunction(() => varntessPage.timings.keyWaitMs !== null,
                             {timeout: 120000, polling: 20});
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

  check(atKeyWait.transcript === reference.transcript,
        'the transcript is byte for byte the terminal program\'s',
        `${atKeyWait.transcript.length} bytes, expected ${reference.transcript.length}`);
  const shownRows = atKeyWait.screen.split('\n');
  check(shownRows.length === 25 && shownRows.every((row) => row.length === 80),
        'the screen is 25 rows of 80 columns');
  const trimmed = shownRows.map((row) => row.replace(/ +$/, ''));
  const expectedRows = reference.screenRows.map((row) => row.replace(/ +$/, ''));
  check(JSON.stringify(trimmed) === JSON.stringify(expectedRows),
        'the screen at the key wait is the terminal\'s', trimmed.join('|'));
  check(JSON.stringify(atKeyWait.resultFile) === JSON.stringify(reference.resultFile),
        'resultFile() is the terminal run\'s E.TXT',
        `${atKeyWait.resultFile ? atKeyWait.resultFile.length : 'no'} bytes, expected ${
            reference.resultFile.length}`);
  check(atKeyWait.downloadShown, 'E.TXT is offered as a download');
  check(!atKeyWait.finished, 'the run is not finished before a key');

  const startToKeyWaitSeconds = (atKeyWait.timings.keyWaitMs - atKeyWait.timings.startMs) / 1000;
  const {timerClockHz, tickPeriodCycles, entries} = reference.tunes;
  const modelSeconds =
      (entries.reduce((sum, entry) => sum + entry.ticks, 0) * tickPeriodCycles) / timerClockHz;
  console.log(`start gesture to the key wait: ${startToKeyWaitSeconds.toFixed(3)} s; terminal ${
      reference.seconds.toFixed(3)} s; the tunes' ticks alone ${modelSeconds.toFixed(3)} s`);
  console.log(`the run gave the page ${atKeyWait.turns.count} turns between its stretches of work, ${
      atKeyWait.turns.totalMs.toFixed(0)} ms in all`);
  console.log(`start gesture to the program's first screen: ${
      (atKeyWait.timings.firstScreenMs - atKeyWait.timings.startMs).toFixed(0)} ms`);
  check(Math.abs(startToKeyWaitSeconds - reference.seconds) <= 0.01 * reference.seconds,
        'the time to the key wait is within 1% of the terminal program\'s');

  // From the last firing before the start gesture, so that the gesture's own handling counts.
  const firstDuring = atKeyWait.firings.findIndex((at) => at >= atKeyWait.timings.startMs);
  const during = atKeyWait.firings.slice(Math.max(firstDuring - 1, 0))
                     .filter((at) => at <= atKeyWait.timings.keyWaitMs);
  let longestGapMs = 0;
  let longestGapAtMs = 0;
  for (let i = 1; i < during.length; i += 1) {
    if (during[i] - during[i - 1] > longestGapMs) {
      longestGapMs = during[i] - during[i - 1];
      longestGapAtMs = during[i - 1] - atKeyWait.timings.startMs;
    }
  }
  console.log(`timer gaps over 100 ms (ms after the start gesture: length): ${
      during.slice(1).map((at, i) => [during[i] - atKeyWait.timings.startMs, at - during[i]])
          .filter(([, gap]) => gap > 100).map(([at, gap]) => `${at.toFixed(0)}: ${gap.toFixed(0)}`)
          .join(', ')}; sound ready after ${
      (atKeyWait.timings.soundReadyMs - atKeyWait.timings.startMs).toFixed(0)} ms`);
  check(during.length > 0.5 * (startToKeyWaitSeconds * 1000 / 20) && longestGapMs < 200,
        'the page\'s own timer keeps firing during the run',
        `${during.length} firings, longest gap ${longestGapMs.toFixed(0)} ms`);

  const sound = atKeyWait.sound;
  console.log(`sound: ${sound.kind} at ${sound.sampleRateHz} Hz, ${sound.renderedFrames} frames ` +
              `rendered in ${sound.renderMs.toFixed(0)} ms of the main thread (${
                  (100 * sound.renderMs / (startToKeyWaitSeconds * 1000)).toFixed(2)}%), ${
                  sound.missingFrames} frames missed`);
  if (sound.firstReport && sound.lastReport && sound.lastReport.atMs > sound.firstReport.atMs) {
    console.log(`the audio clock: ${(1000 * (sound.lastReport.playedFrames -
                                             sound.firstReport.playedFrames) /
                                     (sound.lastReport.atMs - sound.firstReport.atMs)).toFixed(1)} ` +
                `frames a second of the page's clock`);
  }
  check(sound.kind === 'worklet', 'the sound runs through the AudioWorklet');
  // At the key wait the last note still sounds (a foreground tune lets the run go on during its
  // last note): the capture is read once, after the worklet has played a stretch of silence longer
  // than any gap inside a tune. Reading it holds up the audio thread, so it is read only then.
  let longestRestTicks = 0;
  let restTicks = 0;
  for (const entry of reference.tunes.entries) {
    restTicks = entry.divisor === reference.tunes.silentDivisor ? restTicks + entry.ticks : 0;
    longestRestTicks = Math.max(longestRestTicks, restTicks);
  }
  const {tickPeriodCycles: tickCycles, timerClockHz: clockHz} = reference.tunes;
  const settledFrames =
      Math.ceil(((longestRestTicks + 4) * tickCycles * sound.sampleRateHz) / clockHz) + 4096;
  await page.waitForFunction((frames) => varntessPage.sound.silentFrames > frames,
                             {timeout: 30000, polling: 100}, settledFrames)
      .catch(() => console.log('the worklet never played a long silence after the last tune'));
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
    checkTones(samples, sound.sampleRateHz);
  }

  // The screenshot holds up the page's main thread for a moment: taken only now, at the key wait.
  // The cursor blinks; the picture holds it in its shown phase.
  if (screenshotPath) {
    await page.addStyleTag({content: '#cursor { animation: none; }'});
    await page.screenshot({path: screenshotPath});
  }
  // The page listens for keys on the whole window: one pressed after the screen has lost the
  // focus still reaches the program.
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('x');
  await page.waitForFunction(() => varntessPage.finished, {timeout: 10000}).then(
      () => check(true, 'a key ends the run, with the focus away from the screen'),
      () => check(false, 'a key ends the run, with the focus away from the screen'));
  await checkConsole(page, consoleErrors, 'the run with sound');
  await page.close();

  await runWithoutAudio();
  await runWithoutWebAssembly();
} finally {
  await browser.close();
  fs.rmSync(profileDir, {recursive: true, force: true});
}

if (failures.length > 0) {
  console.log(`${failures.length} check(s) failed`);
  process.exit(1);
}
console.log('all checks passed');
