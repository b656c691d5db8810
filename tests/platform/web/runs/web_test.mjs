// The web page in real browsers against the terminal program's own run: headless Chromium
// (through the DevTools protocol), headless Firefox (through WebDriver BiDi) and WebKitGTK, the
// engine of Safari, as Debian ships it (through its WebDriver server, on an X server of the
// checks' own), each with and without audio or a sound server, and Chromium as a phone; the runs
// side by side (one for every two cores), each in a browser of its own. Each whole run checks the
// same bytes printed, the same screen at the key wait, the same E.TXT, a run that starts on the
// gesture whatever the audio does and keeps the tick model's time to the key wait, a page that
// stays responsive, a real key (or tap) that ends the run and nothing reported as an error; with
// sound, the tunes' tones in the samples the worklet played. Besides: the phone's fit and taps,
// the accessibility tree and the keyboard's focus, the whole run heard through a screen reader
// (Orca, VARNTESS_SCREEN_READER: screen_reader.sh's folder), zoom, text size and spacing, reduced
// motion and forced colours, an update from one build to another in each engine, the first
// visit's bytes, the page opened as a file, files missing from
// the server, a reload without the network, and the run in Chromium on the checked module (its
// memory accesses and stack checked). Makes the README's screenshot on the way.
//
// node web_test.mjs <url of the site's folder> <folder of the terminal run's reference files>
//                   <browsers> [screenshot]
// <browsers>: name=executable, comma-separated (chromium=/usr/bin/chromium,firefox=/usr/bin/...,
// webkit=/usr/bin/WebKitWebDriver). The reference folder holds transcript.bin, E.TXT, screen.txt
// (the terminal's 25 rows), seconds.txt (the terminal run's time to the key wait) and
// entries.json (the tunes' entries). The environment: VARNTESS_KEY_TEXTS (the key_texts helper of
// the native build), VARNTESS_SITE (the site's folder), VARNTESS_VERSION (the release's version),
// VARNTESS_BROKEN_URL (a folder of sites with a file missing: no-program/, no-scripts/),
// VARNTESS_CHECKED_URL (the site with the checked module in place of the page's),
// VARNTESS_UPDATE_SITES (two builds of the site, versions 1.0.0 and 1.0.1, comma-separated),
// VARNTESS_PULSE_SERVER (the checks' sound server), VARNTESS_DISPLAY (the X display for WebKit),
// VARNTESS_MINIBROWSER (WebKitGTK's browser), VARNTESS_LICENCE and VARNTESS_NOTICES (the tree's
// licence files, which need not exist yet).

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';
import {execFileSync, spawn} from 'node:child_process';
import crypto from 'node:crypto';
import http from 'node:http';
import net from 'node:net';
import puppeteer from 'puppeteer-core';

import {accessibilityTree, blockScrolls, checkFit, describeFit, focusShown, measureFit,
        offlineCache, rowsWhole} from './page_checks.mjs';
import {checkTones} from './tones.mjs';
import {launchWebKit} from './webdriver.mjs';

const [pageUrl, referenceDir, browserList, screenshotPath] = process.argv.slice(2);
const executables = Object.fromEntries(browserList.split(',').map((entry) => entry.split('=')));
const siteDir = process.env.VARNTESS_SITE;
const version = process.env.VARNTESS_VERSION;

const reference = {
  transcript: fs.readFileSync(path.join(referenceDir, 'transcript.bin')).toString('latin1'),
  resultFile: [...fs.readFileSync(path.join(referenceDir, 'E.TXT'))],
  screenRows: fs.readFileSync(path.join(referenceDir, 'screen.txt'), 'latin1').split('\n'),
  seconds: Number(fs.readFileSync(path.join(referenceDir, 'seconds.txt'), 'utf8')),
  tunes: JSON.parse(fs.readFileSync(path.join(referenceDir, 'entries.json'), 'utf8')),
};
// The printed lines, as a screen reader is to hear them: each line up to its line end, trailing
// blanks off, blank lines left out.
reference.lines = reference.transcript.split('\r\n').map((line) => line.replace(/ +$/, ''))
                      .filter((line) => line !== '');
// The model of the run's time, as the benchmarks have it: 8339 ticks of the timer from the opening
// tune's first note to the key wait.
const kTicksToKeyWait = 8339;
const modelSeconds =
    (kTicksToKeyWait * reference.tunes.tickPeriodCycles) / reference.tunes.timerClockHz;
// The output's fixed start: an output that comes up replays at most this much, and the run's tick
// waits that much less than it for the clock.
const kFixedStartMs = 150;
// A gap of the page's 20 ms timer longer than this is time the page's thread was held.
const kHeldMs = 100;
// What a first visit may download, all told.
const kFirstVisitBytes = 600000;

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

// The phone: an iPhone 12's screen in CSS px, portrait and turned.
const kPhonePortrait = {width: 390, height: 844, deviceScaleFactor: 3, isMobile: true,
                        hasTouch: true, isLandscape: false};
const kPhoneLandscape = {...kPhonePortrait, width: 844, height: 390, isLandscape: true};

// sound: what the run's sound must come to: 'worklet' (the output takes over), 'silent' (no
// audio in the page) or 'either' (an output that may never run here). start: 'click', 'key'
// (Enter with the focus on nothing), 'tab' (Tab to the start button, then Enter) or 'tap'.
// end: 'key' (x with the focus on nothing), 'tab' (Tab away from the screen and back) or 'tap'.
const kRuns = [
  // Chromium has an audio output of its own where the machine has no sound device. Its first
  // visit keeps the site; the whole run is then a reload with the server gone.
  {name: 'Chromium with audio, reloaded without the network', browser: 'chromium',
   sound: 'worklet', start: 'click', end: 'key', keyTable: true, screenshot: true, offline: true,
   installable: true, update: true},
  {name: 'Chromium without audio, by keyboard and screen reader', browser: 'chromium',
   sound: 'silent', start: 'tab', end: 'tab', removeAudio: true, reloadInMiddle: true,
   accessibility: true, loading: true, stalledServer: true},
  {name: 'Chromium as a phone (touch, turned)', browser: 'chromium', sound: 'either',
   start: 'tap', end: 'tap', phone: true},
  // Firefox's default headless audio, on a machine without a sound device: its output never runs
  // (the context's resume never settles), so the run stays on the silent clock.
  {name: 'Firefox with its default audio', browser: 'firefox', sound: 'either', start: 'click',
   end: 'key', keyTable: true},
  {name: 'Firefox with web audio turned off', browser: 'firefox', sound: 'silent', start: 'key',
   end: 'key', prefs: {'dom.webaudio.enabled': false}, loading: true, update: true},
  // Firefox through the checks' own sound server: its output takes a while to come up, and takes
  // the sound over from the silent clock.
  {name: 'Firefox with a sound server', browser: 'firefox', sound: 'worklet', start: 'click',
   end: 'key', soundServer: true},
  {name: 'WebKitGTK with a sound server', browser: 'webkit', sound: 'worklet', start: 'click',
   end: 'key', soundServer: true},
  // The run on the module whose memory accesses and stack are checked (checkedModuleRun).
  {name: 'Chromium on the checked module', browser: 'chromium', sound: 'worklet', start: 'click',
   end: 'key', checkedModule: true},
  // Heard through Orca (screenReaderRun), from the click to the report's end.
  {name: 'Chromium heard through a screen reader', browser: 'chromium', sound: 'either',
   start: 'click', end: 'key', screenReader: true},
  {name: 'WebKitGTK without a sound server', browser: 'webkit', sound: 'either', start: 'key',
   end: 'key', loading: true, update: true},
  // The page's main thread held by a busy loop in the middle of each tune (holdInTunes):
  // the sound goes on without it, with no hole and no note moved. WebKitGTK passes the blocks
  // through the page's main thread, and rides the hold out on the longer lead it has.
  {name: 'Chromium with its main thread held in each tune', browser: 'chromium', sound: 'worklet',
   start: 'click', end: 'key', holdInTunes: true},
  {name: 'Firefox with a sound server, its main thread held in each tune', browser: 'firefox',
   sound: 'worklet', start: 'click', end: 'key', soundServer: true, holdInTunes: true},
  {name: 'WebKitGTK with a sound server, its main thread held in each tune', browser: 'webkit',
   sound: 'worklet', start: 'click', end: 'key', soundServer: true, holdInTunes: true},
  // The audio context suspended in the middle of the opening tune and resumed (suspendInTune).
  {name: 'Chromium with its audio suspended in the opening tune', browser: 'chromium',
   sound: 'worklet', start: 'click', end: 'key', suspendInTune: true},
];

// How long the main thread is held in each tune, and the audio context suspended.
const kHoldMs = 300;
const kSuspendMs = 3000;
// The middle of each tune in ms of the model from the opening tune's first note: the opening tune
// starts the run; the closing tunes follow each other, the second one letting the run go on to
// the key wait as its last tone begins.
function tuneMiddlesMs() {
  const {entries, silentDivisor, tickPeriodCycles, timerClockHz} = reference.tunes;
  const lengths = [];
  for (const entry of entries) {
    lengths[entry.tune] = (lengths[entry.tune] || 0) + entry.ticks;
  }
  const last = entries.filter((entry) => entry.tune === lengths.length - 1);
  const lastTone = last.findLastIndex((entry) => entry.divisor !== silentDivisor);
  const toLastTone = last.slice(0, lastTone).reduce((sum, entry) => sum + entry.ticks, 0);
  const starts = [0];
  starts[lengths.length - 1] = kTicksToKeyWait - toLastTone;
  for (let tune = lengths.length - 2; tune > 0; tune -= 1) {
    starts[tune] = starts[tune + 1] - lengths[tune];
  }
  return starts.map((start, tune) =>
    ((start + (lengths[tune] / 2)) * tickPeriodCycles * 1000) / timerClockHz);
}

// Busy loops of `holdMs` on the page's main thread at each of `atMs` after the start gesture. For
// each, `window.heldMissing` gets the frames the worklet missed from its start until kSettleMs
// after its end (the worklet's reports to the page wait while it is held).
const kSettleMs = 150;
function holdMainThread(atMs, holdMs, settleMs) {
  window.heldMissing = [];
  for (const at of atMs) {
    setTimeout(() => {
      const before = varntessPage.sound.missingFrames;
      const until = performance.now() + holdMs;
      while (performance.now() < until) {
        // held
      }
      setTimeout(() => window.heldMissing.push(varntessPage.sound.missingFrames - before),
                 settleMs);
    }, Math.max(0, varntessPage.timings.startMs + at - performance.now()));
  }
}

// The page's audio context suspended at `atMs` after the start gesture for `forMs`.
function suspendAudio(atMs, forMs) {
  setTimeout(() => {
    const context = varntessPage.audioContext();
    context.suspend().then(() => setTimeout(() => context.resume(), forMs));
  }, Math.max(0, varntessPage.timings.startMs + atMs - performance.now()));
}

async function launch(run) {
  const executablePath = executables[run.browser];
  const env = {...process.env};
  if (run.soundServer) {
    env.PULSE_SERVER = process.env.VARNTESS_PULSE_SERVER;
  } else {
    env.PULSE_SERVER = 'unix:/nonexistent/varntess-no-sound-server';
  }
  if (run.browser === 'webkit') {
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'varntess-webkit-'));
    const webkit = await launchWebKit({
      driver: executablePath, binary: process.env.VARNTESS_MINIBROWSER,
      env: {...env, DISPLAY: process.env.VARNTESS_DISPLAY, HOME: home, XDG_CACHE_HOME: home,
            XDG_DATA_HOME: home, XDG_CONFIG_HOME: home},
    });
    return {
      kind: 'webkit', version: webkit.version, notes: [], newPage: async () => webkit.page,
      close: async () => {
        await webkit.close();
        fs.rmSync(home, {recursive: true, force: true});
      },
    };
  }
  let browser = null;
  let profileDir = null;
  if (run.browser === 'firefox') {
    browser = await puppeteer.launch({browser: 'firefox', executablePath, headless: true,
                                      extraPrefsFirefox: run.prefs || {}, env});
  } else if (run.screenReader) {
    // On the screen reader's X server and buses, with its accessibility on from the start.
    profileDir = fs.mkdtempSync(path.join(os.tmpdir(), 'varntess-chromium-'));
    const readerEnv = Object.fromEntries(
        fs.readFileSync(path.join(process.env.VARNTESS_SCREEN_READER, 'env'), 'utf8').split('\n')
            .filter(Boolean).map((line) => [line.slice(0, line.indexOf('=')),
                                            line.slice(line.indexOf('=') + 1)]));
    browser = await puppeteer.launch({
      executablePath, headless: false, pipe: true, env: {...env, ...readerEnv},
      args: [...chromiumArgs(profileDir), '--force-renderer-accessibility',
             '--window-position=0,0', '--window-size=1280,1000'],
    });
  } else {
    profileDir = fs.mkdtempSync(path.join(os.tmpdir(), 'varntess-chromium-'));
    browser = await puppeteer.launch({executablePath, headless: true, pipe: true, env,
                                      args: chromiumArgs(profileDir)});
  }
  return {
    kind: 'puppeteer', version: await browser.version(), browser, notes: [],
    newPage: () => browser.newPage(),
    close: async () => {
      await browser.close().catch(() => {});
      if (profileDir) {
        fs.rmSync(profileDir, {recursive: true, force: true});
      }
    },
  };
}

// Errors the page reports: Puppeteer's console and page errors; in WebKit, whose WebDriver gives
// no console, the page's own uncaught errors and console.error calls, from the load on.
function collectErrorsInPage() {
  window.pageErrors = [];
  // With its stack where it has one: a fault inside the program names the functions it was in.
  const described = (error, fallback) =>
      error && error.stack ? `${error} at ${String(error.stack).replace(/\s+/g, ' ')}` : fallback;
  window.addEventListener('error', (event) => window.pageErrors.push(
      described(event.error, String(event.message))));
  window.addEventListener('unhandledrejection', (event) => window.pageErrors.push(
      described(event.reason, String(event.reason))));
  const original = console.error;
  console.error = (...args) => {
    window.pageErrors.push(args.map(String).join(' '));
    original.apply(console, args);
  };
}

// Before the page has a script (or, in WebKit, once it has loaded): a timer of the page's own, to
// see whether the main thread stays free during the run; and for a browser without audio, none.
function beforePage(removeAudio) {
  window.timerFirings = [];
  setInterval(() => window.timerFirings.push(performance.now()), 20);
  if (removeAudio) {
    delete window.AudioContext;
    delete window.webkitAudioContext;
    delete window.AudioWorkletNode;
  }
}

async function openPage(launched, run) {
  const page = await launched.newPage();
  const consoleErrors = [];
  const opened = {
    page, consoleErrors,
    // Goes to `url` and makes the page's timer (and in WebKit the error collection) at its load.
    goto: async (url) => {
      await page.goto(url, launched.kind === 'puppeteer' ? {waitUntil: 'load'} : undefined);
      if (launched.kind === 'webkit') {
        await page.evaluate(collectErrorsInPage);
        await page.evaluate(beforePage, false);
      }
    },
    reload: async () => {
      await page.reload(launched.kind === 'puppeteer' ? {waitUntil: 'load'} : undefined);
      if (launched.kind === 'webkit') {
        await page.evaluate(collectErrorsInPage);
        await page.evaluate(beforePage, false);
      }
    },
    errors: async () => launched.kind === 'webkit'
        ? consoleErrors.concat(await page.evaluate(() => window.pageErrors || []))
        : consoleErrors,
  };
  if (launched.kind === 'puppeteer') {
    await setViewport(page, run.phone ? kPhonePortrait : {width: 960, height: 560}, launched);
    page.on('console', (message) => {
      if (message.type() === 'error') {
        consoleErrors.push(message.text());
      }
    });
    page.on('pageerror', (error) => consoleErrors.push(String(error)));
    await page.evaluateOnNewDocument(beforePage, Boolean(run.removeAudio));
  }
  return opened;
}

// Puppeteer sets a Firefox page's size and its screen's orientation together; Firefox ESR 140
// (Debian 12's bookworm main; its security updates' 153 has it) knows no orientation override
// ("unknown command"), and there the size, set by its own command beside it (which may still be on
// its way when the other fails), is all there is: the checks go on without the orientation, and
// say so once. Only a phone's run needs it, and that is Chromium's.
async function setViewport(page, viewport, launched) {
  try {
    await page.setViewport(viewport);
  } catch (error) {
    if (!/setScreenOrientationOverride[\s\S]*unknown command/.test(String(error))) {
      throw error;
    }
    const sized = await waitFor(page, ({width, height}) => window.innerWidth === width &&
                                                          window.innerHeight === height, 5000,
                                {width: viewport.width, height: viewport.height});
    const size = await page.evaluate(() => [window.innerWidth, window.innerHeight]);
    if (!sized) {
      throw new Error(`${error}; the page is ${size.join('x')}, not ${viewport.width}x${
          viewport.height}`);
    }
    if (!launched.toldNoOrientation) {
      launched.toldNoOrientation = true;
      launched.notes.push(`${launched.version} has no screen orientation override: the page's ` +
                          'size is set without it');
    }
  }
}

// The first few errors, and how many more there were (a fault in the sound's clock repeats).
function describeErrors(errors) {
  const more = errors.length > 3 ? ` (and ${errors.length - 3} more)` : '';
  return `${errors.slice(0, 3).join(' | ')}${more}`;
}

// The page's console reports travel the same way as an answer to the page, ahead of it.
async function checkErrors(opened, check) {
  await opened.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  const errors = await opened.errors();
  check(errors.length === 0, 'nothing is reported as an error', describeErrors(errors));
}

function waitFor(page, condition, timeoutMs, argument) {
  return page.waitForFunction(condition, {timeout: timeoutMs, polling: 20}, argument)
      .then(() => true, () => false);
}

const ready = () => window.varntessPage && varntessPage.timings.moduleReadyMs !== null &&
                    !document.getElementById('start-button').hidden;

// The middle of an element, in the page's CSS px.
function centreOf(page, selector) {
  return page.evaluate((which) => {
    const box = document.querySelector(which).getBoundingClientRect();
    return {x: box.left + (box.width / 2), y: box.top + (box.height / 2)};
  }, selector);
}

async function tap(page, selector) {
  const {x, y} = await centreOf(page, selector);
  await page.touchscreen.tap(x, y);
}

async function startRun(opened, run, check) {
  const {page} = opened;
  if (run.start === 'click') {
    await page.click('#start-button');
  } else if (run.start === 'tap') {
    await tap(page, '#start-button');
  } else if (run.start === 'tab') {
    await checkStartByTab(page, check);
  } else {
    await page.evaluate(() => document.activeElement && document.activeElement.blur());
    await page.keyboard.press('Enter');
  }
}

// The start button is the first thing Tab reaches, and reaching it starts nothing; Enter on it
// starts the run. The tree names it a button.
async function checkStartByTab(page, check) {
  await page.keyboard.press('Tab');
  const reached = await page.evaluate(() => ({
    focused: document.activeElement.id,
    started: varntessPage.timings.startMs !== null,
  }));
  const tree = await accessibilityTree(page);
  const button = tree.find('button', 'Start the report');
  const focusedNode = tree.focused();
  check(reached.focused === 'start-button' && !reached.started && button &&
            focusedNode && focusedNode.nodeId === button.nodeId,
        'Tab reaches the start button, a button named "Start the report" in the accessibility ' +
            'tree, and starts nothing', JSON.stringify({...reached, button: Boolean(button)}));
  const focus = await focusShown(page);
  check(focus.shown, 'the start button shows its focus', focus.outline);
  await page.keyboard.press('Enter');
}

// At the key wait, with the focus on the screen: the live region holds the printed lines, the
// screen's rows read as lines, and Tab and Shift-Tab move the focus through the page, each
// element showing it, without a key reaching the run; a key typed on a link stays the link's.
async function checkAccessibilityAtKeyWait(page, check, log) {
  const tree = await accessibilityTree(page);
  const logNode = tree.find('log');
  const heard = logNode ? tree.children(logNode).map((node) => tree.textOf(node)) : [];
  check(logNode && JSON.stringify(heard) === JSON.stringify(reference.lines),
        'a log holds each printed line of the report, in order, to be read',
        `${heard.length} lines, expected ${reference.lines.length}`);
  const region = tree.find('region');
  const rows = region ? tree.children(region).flatMap((node) => tree.children(node))
                            .map((node) => tree.textOf(node).replace(/ +$/, '')) : [];
  const expectedRows = reference.screenRows.map((row) => row.replace(/ +$/, ''));
  const shownRows = rows.filter((row) => row.trim() !== '');
  check(region && shownRows.length > 0 &&
            JSON.stringify(shownRows) ===
                JSON.stringify(expectedRows.filter((row) => row.trim() !== '')),
        'the closing screen reads as its rows, one line each, in a named region',
        `${shownRows.length} rows with text${region ? `, region "${region.name.value}"` : ''}`);
  log(`accessibility tree: button "Start the report"; region "${
      region ? region.name.value : '?'}" of ${rows.length} rows; log "${
      logNode ? logNode.name.value : '?'}" (live ${tree.property(logNode || {}, 'live')}) of ${
      heard.length} lines`);

  await page.evaluate(() => document.getElementById('display').focus());
  const visited = [];
  for (let i = 0; i < 6; i += 1) {
    await page.keyboard.press('Tab');
    const focus = await focusShown(page);
    visited.push(focus);
    if (focus.what === 'download') {
      break;
    }
  }
  check(visited.length > 1 && visited[0].what === 'key-button' &&
            visited[visited.length - 1].what === 'download' &&
            visited.every((focus) => focus.shown),
        'Tab moves the focus from the screen through the key button to the download link, each ' +
            'showing its focus', visited.map((focus) => `${focus.what} (${focus.outline})`)
                                     .join(', '));
  await page.keyboard.press('x');
  const onLink = await page.evaluate(() => ({
    taken: varntessPage.takenKeys().length, finished: varntessPage.finished,
  }));
  check(onLink.taken === 0 && !onLink.finished,
        'a key typed on the download link, and the Tabs before it, reach no run', JSON.stringify(onLink));
  await page.keyboard.down('Shift');
  for (let i = 0; i < visited.length; i += 1) {
    await page.keyboard.press('Tab');
  }
  await page.keyboard.up('Shift');
  const back = await focusShown(page);
  check(back.what === 'display' && back.shown,
        'Shift-Tab brings the focus back to the screen, which shows it', back.outline);
}

// ---- Text size, spacing, motion and colours ----

// The page under browser zoom: a 1280x800 window at `zoom` is a layout viewport of 1280x800 CSS px
// over the zoom, each CSS px `zoom` device px.
const kWindow = {width: 1280, height: 800};
async function zoomTo(page, zoom) {
  await page.setViewport({width: Math.round(kWindow.width / zoom),
                          height: Math.round(kWindow.height / zoom), deviceScaleFactor: zoom});
  await page.evaluate(() => new Promise((resolve) =>
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 50)))));
}

// WCAG's text spacing override (success criterion 1.4.12), as a reader's style sheet gives it.
const kTextSpacing = '* { line-height: 1.5 !important; letter-spacing: 0.12em !important; ' +
                     'word-spacing: 0.16em !important; } p { margin-bottom: 2em !important; }';

// At the key wait, the closing screen: browser zoom at 100, 200 and 400% and the browser's text
// size (twice its default) make the text larger on the device, never cut; where the block no
// longer fits, its stage scrolls and the page does not; the text spacing override cuts no row.
async function checkTextSizes(page, check, log) {
  const sizes = [];
  for (const zoom of [1, 2, 4]) {
    await zoomTo(page, zoom);
    const fit = await measureFit(page);
    sizes.push({zoom, cssPx: fit.textPx, devicePx: fit.textPx * zoom});
    log(`zoom ${zoom * 100}%: ${describeFit(fit)}`);
    checkFit(fit, `at ${zoom * 100}% zoom`, check);
    const cut = await rowsWhole(page);
    check(cut.length === 0, `at ${zoom * 100}% zoom no row is cut`, cut.join('; '));
  }
  log(`text at 100/200/400% zoom: ${sizes.map(({cssPx, devicePx}) => `${cssPx.toFixed(1)} CSS px ` +
      `(${devicePx.toFixed(1)} device px)`).join(', ')}`);
  check(sizes[1].devicePx > sizes[0].devicePx && sizes[2].devicePx > sizes[1].devicePx,
        'zoom makes the report larger on the device, to 400%',
        sizes.map(({devicePx}) => devicePx.toFixed(1)).join(' < '));
  await zoomTo(page, 1);
  const session = await page.createCDPSession();
  const before = await measureFit(page);
  await session.send('Page.setFontSizes', {fontSizes: {standard: 32, fixed: 26}});
  await zoomTo(page, 1);
  const larger = await measureFit(page);
  await session.send('Page.setFontSizes', {fontSizes: {standard: 16, fixed: 13}});
  await session.detach();
  log(`the browser's text size doubled: ${describeFit(larger)}`);
  check(larger.readerPx === 32 && larger.textPx >= 32 && larger.textPx > before.textPx,
        'the browser\'s text size makes the report larger',
        `${before.textPx.toFixed(1)} px, then ${larger.textPx.toFixed(1)} px`);
  checkFit(larger, 'at twice the browser\'s text size', check);

  const spacing = await page.addStyleTag({content: kTextSpacing});
  await zoomTo(page, 1);
  const spaced = await measureFit(page);
  const cut = await rowsWhole(page);
  log(`with the text spacing override: ${describeFit(spaced)}`);
  check(cut.length === 0, 'with the text spacing override no row is cut', cut.join('; '));
  checkFit(spaced, 'with the text spacing override', check);
  await spacing.evaluate((element) => element.remove());
  await page.setViewport({width: 960, height: 560});
}

// The cursor under the reader's settings, emulated: a steady one where less motion is asked for,
// and one still drawn (in a colour of its own against the stage's) in forced colours, as Windows'
// high contrast gives them.
async function checkMotionAndColours(page, check) {
  const cursor = () => page.evaluate(() => {
    const element = document.getElementById('cursor');
    const style = getComputedStyle(element);
    const box = element.getBoundingClientRect();
    return {
      animations: element.getAnimations().length, visibility: style.visibility,
      colour: style.backgroundColor,
      stage: getComputedStyle(document.getElementById('display')).backgroundColor,
      page: getComputedStyle(document.body).backgroundColor,
      size: box.width * box.height,
    };
  });
  const blinking = await cursor();
  await page.emulateMediaFeatures([{name: 'prefers-reduced-motion', value: 'reduce'}]);
  const steady = await cursor();
  check(blinking.animations > 0 && steady.animations === 0 && steady.visibility === 'visible' &&
            steady.size > 0,
        'the cursor blinks, and stands steady where the reader asks for less motion',
        JSON.stringify({blinking: blinking.animations, reduced: steady}));
  // Puppeteer's own call knows no forced colours: the DevTools protocol's.
  const session = await page.createCDPSession();
  await session.send('Emulation.setEmulatedMedia',
                     {features: [{name: 'forced-colors', value: 'active'}]});
  const forced = await cursor();
  await session.send('Emulation.setEmulatedMedia', {features: []});
  await session.detach();
  await page.emulateMediaFeatures([]);
  const transparent = (colour) => colour === 'transparent' || /rgba\(.*, 0\)$/.test(colour);
  check(!transparent(forced.colour) && forced.colour !== forced.page && forced.size > 0,
        'in forced colours the cursor is drawn, in a colour of its own against the page\'s',
        JSON.stringify(forced));
}

// The page's outline for a screen reader: one heading of the first level naming the page, the
// screen in the main landmark, the bar a landmark of its own with a name, and a description.
async function checkStructure(page, check) {
  const tree = await accessibilityTree(page);
  const heading = tree.find('heading');
  const main = tree.find('main');
  const bar = tree.find('complementary');
  const description = await page.evaluate(() => {
    const meta = document.querySelector('meta[name=description]');
    return meta ? meta.content : '';
  });
  check(heading && heading.name.value === 'Varnholm-Tesse Matrix' &&
            tree.property(heading, 'level') === 1 && main && bar && bar.name &&
            bar.name.value !== '' && description.length > 20,
        'a first-level heading names the page, the screen is its main landmark, the bar a named ' +
            'landmark of its own, and the page has a description',
        JSON.stringify({heading: heading && heading.name.value, main: Boolean(main),
                        bar: bar && bar.name && bar.name.value, description}));
}

// At the key wait on the phone: the key button says which key a tap hands the run, outside the
// screen, and the screen's rows are the run's own.
async function checkKeyButton(page, check) {
  const button = await page.evaluate(() => {
    const element = document.getElementById('key-button');
    const box = element.getBoundingClientRect();
    const screen = document.getElementById('display').getBoundingClientRect();
    return {
      text: element.textContent, shown: !element.hidden && box.width > 0,
      outside: box.right <= screen.left || box.left >= screen.right ||
               box.bottom <= screen.top || box.top >= screen.bottom,
      tag: element.tagName,
    };
  });
  check(button.shown && button.tag === 'BUTTON' && /Enter/.test(button.text) &&
            /tap/i.test(button.text) && button.outside,
        'at the key wait a button outside the screen says that a tap hands the run Enter',
        JSON.stringify(button));
}

async function turnPhone(opened, viewport) {
  await opened.page.setViewport(viewport);
  // The page refits on the resize, and once more after a frame when its observers see the sizes.
  await opened.page.evaluate(() => new Promise((resolve) =>
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 50)))));
}

async function checkPhoneDuringRun(opened, check, log) {
  const landscape = await (async () => {
    await turnPhone(opened, kPhoneLandscape);
    return measureFit(opened.page);
  })();
  log(`landscape: ${describeFit(landscape)}`);
  checkFit(landscape, 'turned to landscape', check);
  await turnPhone(opened, kPhonePortrait);
  const portrait = await measureFit(opened.page);
  log(`portrait again: ${describeFit(portrait)}`);
  checkFit(portrait, 'turned back to portrait', check);
}

async function endRun(opened, run, check) {
  const {page} = opened;
  if (run.end === 'tap') {
    await tap(page, '#stage');
  } else {
    if (run.end === 'key') {
      await page.evaluate(() => document.activeElement && document.activeElement.blur());
    }
    await page.keyboard.press('x');
  }
  const ended = await waitFor(page, () => varntessPage.finished, 10000);
  const taken = await page.evaluate(() => ({
    keys: varntessPage.takenKeys(),
    x: varntessPage.keyEvent('x', {code: 'KeyX'}),
    enter: varntessPage.keyEvent('Enter', {code: 'Enter'}),
    status: document.getElementById('status').textContent,
  }));
  const expected = run.end === 'tap' ? taken.enter : taken.x;
  const how = {key: 'a real key typed with the focus on nothing',
               tab: 'a real key typed on the screen',
               tap: 'a tap on the screen'}[run.end];
  check(ended && taken.keys.length === 1 && taken.keys[0] === expected &&
            /ended/.test(taken.status),
        `${how} is the one key the run takes (${run.end === 'tap' ? 'Enter' : 'x'}); it ends it`,
        `taken ${JSON.stringify(taken.keys)}, expected ${expected}; "${taken.status}"`);
}

async function runPage(run, launched, log, check) {
  const opened = await openPage(launched, run);
  const {page} = opened;
  const query = run.sound === 'silent' ? '' : '?capture-sound';
  let url = `${pageUrl}${query}`;
  let privateServer = null;
  if (run.offline) {
    privateServer = await serveSite();
    url = `${privateServer.url}${query}`;
  }
  await opened.goto(url);
  if (!await waitFor(page, ready, 60000)) {
    check(false, 'the page loads the program');
    return;
  }
  log(`page load to the blank screen and the start prompt: ${
      (await page.evaluate(() => varntessPage.timings.moduleReadyMs)).toFixed(0)} ms`);
  const about = await page.evaluate(() => document.getElementById('about').textContent);
  check(about.includes(`varntess ${version}`), 'the page shows the release\'s version', about);
  if (run.keyTable) {
    await checkKeyTable(page, check);
  }
  if (run.phone) {
    const portrait = await measureFit(page);
    log(`portrait: ${describeFit(portrait)}`);
    checkFit(portrait, 'portrait', check);
  }
  if (run.offline) {
    await checkOfflineReload(opened, privateServer, check, log);
  }
  if (run.installable) {
    await checkInstallable(page, check);
  }
  if (run.reloadInMiddle) {
    await page.keyboard.press('Enter');
    await waitFor(page, () => varntessPage.transcript().includes('Varnholm-Tesse Matrix'), 60000);
    await opened.reload();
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

  await startRun(opened, run, check);
  const started = await waitFor(page, () => varntessPage.timings.firstScreenMs !== null, 15000);
  check(started, `the run starts at a real ${run.start}`,
        started ? '' : 'no screen 15 s after the gesture');
  if (!started) {
    return;
  }
  const atStart = await page.evaluate(() => ({
    timings: {...varntessPage.timings}, focused: document.activeElement.id,
  }));
  check(atStart.focused === 'display', 'the screen has the keyboard focus once the run has started',
        atStart.focused);
  if (run.phone) {
    await checkPhoneDuringRun(opened, check, log);
  }
  const middlesMs = tuneMiddlesMs();
  if (run.holdInTunes) {
    await page.evaluate(holdMainThread, middlesMs, kHoldMs, kSettleMs);
    log(`the main thread held for ${kHoldMs} ms at ${
        middlesMs.map((at) => at.toFixed(0)).join(', ')} ms`);
  }
  if (run.suspendInTune) {
    await page.evaluate(suspendAudio, middlesMs[0], kSuspendMs);
    log(`the audio suspended for ${kSuspendMs} ms at ${middlesMs[0].toFixed(0)} ms`);
  }
  if (!await waitFor(page, () => varntessPage.timings.keyWaitMs !== null, 120000)) {
    // Where the run stopped: the page's message and status, the sound's clock, the last rows
    // printed, and what the page reported as errors.
    const stuck = await page.evaluate(() => {
      const message = document.getElementById('message');
      const sound = varntessPage.sound;
      return {
        message: message.hidden ? '' : message.textContent,
        status: document.getElementById('status').textContent,
        sound: `${sound.kind}, ${sound.renderedFrames} frames rendered`,
        rows: varntessPage.screenText().split('\n').filter((row) => row.trim() !== '').slice(-3),
      };
    });
    check(false, 'the run comes to the key wait',
          `${JSON.stringify(stuck)}; errors: ${describeErrors(await opened.errors())}`);
    return;
  }
  if (run.holdInTunes) {
    await waitFor(page, (holds) => window.heldMissing.length >= holds, 5000, middlesMs.length);
  }
  const atKeyWait = await page.evaluate(() => ({
    transcript: varntessPage.transcript(),
    screen: varntessPage.screenText(),
    lines: varntessPage.lines(),
    resultFile: varntessPage.resultFile() && Array.from(varntessPage.resultFile()),
    timings: {...varntessPage.timings},
    turns: {...varntessPage.turns},
    sound: varntessPage.sound,
    firings: window.timerFirings.slice(),
    heldMissing: window.heldMissing || null,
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
  check(JSON.stringify(atKeyWait.lines) === JSON.stringify(reference.lines),
        'the page\'s live region has each printed line', `${atKeyWait.lines.length} lines`);
  check(JSON.stringify(atKeyWait.resultFile) === JSON.stringify(reference.resultFile) &&
            atKeyWait.downloadShown,
        'E.TXT is the terminal run\'s, offered as a download',
        `${atKeyWait.resultFile ? atKeyWait.resultFile.length : 'no'} bytes, expected ${
            reference.resultFile.length}`);
  check(!atKeyWait.finished, 'the run is not finished before a key');

  // The run starts on the gesture's own turn, on the silent clock, before the audio is resumed.
  const startDelayMs = timings.runStartMs - timings.startMs;
  const runSeconds = (timings.keyWaitMs - timings.runStartMs) / 1000;
  const gestureSeconds = (timings.keyWaitMs - timings.startMs) / 1000;
  const why = sound.silentBecause ? ` (before it: ${sound.silentBecause})` : '';
  log(`sound: ${sound.kind}${why} at ${sound.sampleRateHz} Hz${sound.switchedAtMs === null ? ''
      : `; the output took over ${(sound.switchedAtMs - timings.startMs).toFixed(0)} ms after the ${
          run.start}, from sample ${sound.switchedAtFrames}`}`);
  log(`the ${run.start} to the run's start ${startDelayMs.toFixed(1)} ms, to its first screen ${
      (timings.firstScreenMs - timings.startMs).toFixed(1)} ms, to the frame after it ${
      (timings.firstFrameMs - timings.startMs).toFixed(1)} ms`);
  const offModel = (100 * (gestureSeconds - modelSeconds)) / modelSeconds;
  log(`the ${run.start} to the key wait ${gestureSeconds.toFixed(3)} s (model ${
      modelSeconds.toFixed(3)} s, ${offModel >= 0 ? '+' : ''}${(1000 * (gestureSeconds -
      modelSeconds)).toFixed(0)} ms); terminal ${reference.seconds.toFixed(3)} s; ${
      atKeyWait.turns.count} turns of the page between stretches of the run, ${
      atKeyWait.turns.totalMs.toFixed(0)} ms in all`);
  check(timings.runStartMs <= timings.firstScreenMs &&
            timings.firstScreenMs <= (sound.resumedAtMs === null ? Infinity : sound.resumedAtMs),
        'the run starts and shows its first screen before the page resumes its audio',
        sound.resumedAtMs === null ? 'no audio to resume' : `audio resumed ${
            (sound.resumedAtMs - timings.startMs).toFixed(1)} ms after the ${run.start}`);
  // From the last firing before the start gesture, so that the gesture's own handling counts.
  const firstDuring = atKeyWait.firings.findIndex((at) => at >= timings.startMs);
  const during = atKeyWait.firings.slice(Math.max(firstDuring - 1, 0))
                     .filter((at) => at <= timings.keyWaitMs);
  let longestGapMs = 0;
  let longestGapAtMs = 0;
  // The time the page's thread was held, in stretches longer than kHeldMs: the silent clock
  // renders what fell due once the page is back, and a tune whose queue ran dry in that time is
  // that much later (a busy machine held WebKit's page for a second at the start).
  let heldMs = 0;
  for (let i = 1; i < during.length; i += 1) {
    const gapMs = during[i] - during[i - 1];
    heldMs += Math.max(0, gapMs - kHeldMs);
    if (gapMs > longestGapMs) {
      longestGapMs = gapMs;
      longestGapAtMs = during[i - 1] - timings.startMs;
    }
  }
  const offModelMs = 1000 * (gestureSeconds - modelSeconds);
  const allowedMs = (10 * modelSeconds) + kFixedStartMs;
  check(offModelMs >= -allowedMs && offModelMs <= allowedMs + heldMs,
        'the time from the gesture to the key wait is the model\'s, within 1% and the output\'s ' +
            'fixed start, later by at most the time the page was held',
        `${gestureSeconds.toFixed(3)} s; ${runSeconds.toFixed(3)} s from the run's start; the ` +
            `page held for ${heldMs.toFixed(0)} ms`);
  if (run.sound === 'either') {
    log(`(the audio output of this browser here ${
        sound.kind === 'worklet' ? 'runs' : 'does not run'})`);
  } else {
    check(sound.kind === run.sound, `the sound runs ${run.sound === 'worklet'
        ? 'through the AudioWorklet, taken over from the silent clock'
        : 'on the page\'s silent clock'}`, sound.kind);
  }

  // WebKit runs this WebAssembly slowly: the run's stretches of work without a print (the QR
  // passes, the count to 5,000,000 before the closing tunes) held its page for 55 to 273 ms on 15
  // cores and up to 961 ms on two busy ones (Chromium and Firefox: 24 to 153 ms).
  const longestGapLimitMs = run.browser === 'webkit' ? 1500 : 250;
  check(run.holdInTunes || during.length > 0.5 * (gestureSeconds * 1000 / 20) && longestGapMs < longestGapLimitMs,
        'the page\'s own timer keeps firing during the run',
        `${during.length} firings, longest gap ${longestGapMs.toFixed(0)} ms, ${
            longestGapAtMs.toFixed(0)} ms after the ${run.start}`);

  log(`${sound.renderedFrames} frames rendered in ${sound.renderMs.toFixed(0)} ms of the program's ` +
      `worker (${(100 * sound.renderMs / (gestureSeconds * 1000)).toFixed(2)}%)${
          sound.kind === 'worklet' ? `, ${sound.missingFrames} frames missed, ${
              sound.stalls} stops of the output, a lead of ${sound.leadFrames} frames` : ''}`);
  if (run.holdInTunes) {
    const missed = atKeyWait.heldMissing || [];
    check(missed.length === middlesMs.length && missed.every((frames) => frames === 0),
          'the sound misses no frame while the page\'s main thread is held in each tune',
          `frames missed in each hold: ${missed.join(', ')}`);
  }
  if (sound.kind === 'worklet' && run.sound !== 'silent' && !run.phone) {
    if (sound.firstReport && sound.lastReport && sound.lastReport.atMs > sound.firstReport.atMs) {
      log(`the audio clock: ${(1000 * (sound.lastReport.playedFrames -
                                      sound.firstReport.playedFrames) /
                              (sound.lastReport.atMs - sound.firstReport.atMs)).toFixed(1)} ` +
          'frames a second of the page\'s clock');
    }
    // An output that took over from the run's first sample plays the opening tune whole; a later
    // one, the later tunes whole. After a suspension in the opening tune, the closing tunes are
    // whole and in time: the run is ended once its last tone has been heard, and nothing sounds
    // after that.
    if (run.suspendInTune) {
      await page.evaluate((ms) => new Promise((resolve) => setTimeout(resolve, ms)),
                          lastToneMs() + kLongestTailMs);
      await endRun(opened, run, check);
      await checkSilentAfterEnd(page, check);
      await checkCapturedTones(page, sound, 1, log, check);
    } else {
      await checkCapturedTones(page, sound, sound.switchedAtFrames === 0 ? 0 : 1, log, check);
    }
  }

  // The screenshot holds up the page's main thread for a moment: taken only now, at the key wait.
  // The cursor blinks; the picture holds it in its shown phase.
  if (run.screenshot && screenshotPath) {
    await page.addStyleTag({content: '#cursor { animation: none; }'});
    await page.screenshot({path: screenshotPath});
  }
  if (run.phone) {
    await checkKeyButton(page, check);
  }
  if (run.accessibility) {
    await checkAccessibilityAtKeyWait(page, check, log);
    await checkStructure(page, check);
    await checkMotionAndColours(page, check);
    await checkTextSizes(page, check, log);
  }
  if (!run.suspendInTune) {
    await endRun(opened, run, check);
  }
  await checkErrors(opened, check);
  if (privateServer) {
    privateServer.stop();
  }
  if (launched.kind === 'puppeteer') {
    await page.close();
  }
}

// The key wait comes as the last tone begins: how long it and the rest after it last.
function lastToneMs() {
  const {entries, silentDivisor, tickPeriodCycles, timerClockHz} = reference.tunes;
  const lastTone = entries.findLastIndex((entry) => entry.divisor !== silentDivisor);
  const ticks = entries.slice(lastTone).reduce((sum, entry) => sum + entry.ticks, 0);
  return (ticks * tickPeriodCycles * 1000) / timerClockHz;
}

// Once the run has ended, its last rendered blocks (the lead ahead of what is heard, and the
// fade) play out, and after them nothing: the output's silence since then covers all but those.
const kLongestTailMs = 250;
async function checkSilentAfterEnd(page, check) {
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 1000)));
  const after = await page.evaluate(() => ({
    sinceEndMs: performance.now() - varntessPage.timings.endMs,
    silentMs: (1000 * varntessPage.sound.silentFrames) / varntessPage.sound.sampleRateHz,
  }));
  check(after.silentMs >= after.sinceEndMs - kLongestTailMs,
        'nothing sounds after the run has ended but its last rendered blocks',
        `${after.silentMs.toFixed(0)} ms of silence in the ${after.sinceEndMs.toFixed(0)} ms ` +
            'since the end');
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

// ---- Without the network, installed, opened any way ----

// A static file server of this run's own for the site, which the offline check stops.
function serveSite() {
  return serveFolder(siteDir);
}

// A plain static file server (Python's) for `folder`, behind a relay that counts the bytes it
// sends and the connections (one a request: the server closes each after its answer).
async function serveFolder(folder) {
  const server = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '--directory',
                                   folder, '0'], {stdio: ['ignore', 'pipe', 'pipe']});
  const port = await new Promise((resolve, reject) => {
    let output = '';
    server.stdout.on('data', (data) => {
      output += data;
      const found = /port (\d+)/.exec(output);
      if (found) {
        resolve(Number(found[1]));
      }
    });
    server.on('exit', () => reject(new Error(`the site's server ended: ${output}`)));
  });
  const sent = {bytes: 0, requests: 0, answers: []};
  const relay = net.createServer((client) => {
    sent.requests += 1;
    const answer = {request: '', status: '', bytes: 0};
    sent.answers.push(answer);
    client.once('data', (data) => {
      answer.request = data.toString('latin1').split('\r\n')[0];
    });
    const upstream = net.connect(port, '127.0.0.1');
    upstream.on('data', (data) => {
      sent.bytes += data.length;
      answer.status = answer.status || data.toString('latin1').split('\r\n')[0];
      answer.bytes += data.length;
    });
    client.pipe(upstream).pipe(client);
    client.on('error', () => upstream.destroy());
    upstream.on('error', () => client.destroy());
  });
  await new Promise((resolve) => relay.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${relay.address().port}/`, sent,
    stop: () => {
      server.kill();
      relay.close();
    },
  };
}

// The first visit keeps every file of the site in the cache named for the release; with the
// server gone and the browser offline, a reload gets the page, which then runs as online.
async function checkOfflineReload(opened, privateServer, check, log) {
  const {page} = opened;
  const cache = await offlineCache(page, version);
  // The licence files come only when asked for; index.html is the folder's own address.
  const siteFiles = fs.readdirSync(siteDir).filter((name) =>
    !['service_worker.js', 'index.html', 'LICENSE.txt', 'THIRD-PARTY-NOTICES.txt'].includes(name))
      .sort();
  const kept = cache.files.filter((name) => name !== '').sort();
  check(cache.controlled && cache.ours !== null &&
            JSON.stringify(kept) === JSON.stringify(siteFiles) && cache.files.includes(''),
        'the first visit keeps every file a visit needs, the worklet included, in a cache named ' +
            `for release ${version}`, `${cache.ours}: ${kept.length} of ${siteFiles.length} files`);
  privateServer.stop();
  await page.setOfflineMode(true);
  await opened.reload();
  const reloaded = await waitFor(page, ready, 30000);
  check(reloaded, 'reloaded with the server gone and the browser offline, the page loads');
  log(`offline reload: ${cache.names.length} cache(s), "${cache.ours}"`);
}

// ---- An update ----

// The kept files against a site's own, the page's address standing for its index.html.
function keptAsServed(kept, siteFolder) {
  const wrong = [];
  for (const [name, digest] of Object.entries(kept.digests)) {
    const file = path.join(siteFolder, name === '' ? 'index.html' : name);
    const own = fs.existsSync(file)
        ? crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex') : 'none';
    if (own !== digest) {
      wrong.push(name || './');
    }
  }
  return wrong;
}

// Two builds of the site, versions 1.0.0 then 1.0.1 (VARNTESS_UPDATE_SITES, their files dated in
// the past as a static host serves them: Last-Modified and no Cache-Control), one in place of the
// other on a plain static server. A visitor of the first comes back after the update: once the
// new worker has taken over, the page is the new one, every kept file the new build's, and so it
// stays with the server gone.
async function checkUpdate(launched, run, check, log) {
  const [oldSite, newSite] = process.env.VARNTESS_UPDATE_SITES.split(',');
  const releases = [oldSite, newSite].map((folder) =>
      /varntess ([0-9.]+)/.exec(fs.readFileSync(path.join(folder, 'index.html'), 'latin1'))[1]);
  const served = fs.mkdtempSync(path.join(os.tmpdir(), 'varntess-update-'));
  const link = path.join(served, 'site');
  const pointTo = (folder) => {
    fs.symlinkSync(folder, `${link}.new`);
    fs.renameSync(`${link}.new`, link);
  };
  pointTo(oldSite);
  const server = await serveFolder(served);
  const opened = await openPage(launched, {...run, removeAudio: false});
  const {page} = opened;
  try {
    await opened.goto(`${server.url}site/`);
    const first = await waitFor(page, ready, 60000) && await offlineCache(page, releases[0]);
    check(first && first.ours !== null && first.about.includes(`varntess ${releases[0]}`),
          `a first visit keeps release ${releases[0]}`, JSON.stringify(first && first.names));
    pointTo(newSite);
    // The visit after the update finds the new worker, which fills its cache and takes over; the
    // one after that is the new page.
    await opened.reload();
    await waitFor(page, ready, 60000);
    const updated = await waitFor(page, (release) => caches.keys().then((names) =>
      names.some((name) => name.startsWith(`varntess ${release} `)) &&
      !names.some((name) => name.startsWith('varntess ') &&
                            !name.startsWith(`varntess ${release} `))), 30000, releases[1]);
    await opened.reload();
    const online = await waitFor(page, ready, 60000) && await offlineCache(page, releases[1]);
    const wrongOnline = online ? keptAsServed(online, newSite) : ['no page'];
    log(`update to ${releases[1]}: caches ${JSON.stringify(online && online.names)}; the page ` +
        `says "${online && online.about}"; ${online ? online.files.length : 0} ` +
        `files kept, ${wrongOnline.length} not the new build's`);
    check(updated && online && online.about.includes(`varntess ${releases[1]}`) &&
              online.files.length > 0 && wrongOnline.length === 0,
          `after the update the page is release ${releases[1]}, and every file kept is the new ` +
              'build\'s', wrongOnline.join(', '));
    server.stop();
    await opened.reload();
    const offline = await waitFor(page, ready, 60000) && await offlineCache(page, releases[1]);
    check(offline && offline.about.includes(`varntess ${releases[1]}`),
          `with the server gone the page is still release ${releases[1]}`,
          String(offline && offline.about));
    await checkErrors(opened, check);
  } finally {
    server.stop();
    if (launched.kind === 'puppeteer') {
      await page.close();
    }
    fs.rmSync(served, {recursive: true, force: true});
  }
}

// Everything a first visit to the page fetches, the service worker's own requests and the headers
// included, up to a cache that holds the site: nothing more comes before the start.
async function checkFirstVisit(launched, run, check, log) {
  const server = await serveSite();
  const opened = await openPage(launched, run);
  await opened.goto(server.url);
  const cache = await waitFor(opened.page, ready, 60000) && await offlineCache(opened.page, version);
  await opened.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 500)));
  server.stop();
  const {bytes, requests, answers} = server.sent;
  log(`the first visit: ${bytes} bytes in ${requests} requests (the module ${
      fs.statSync(path.join(siteDir, 'varntess.wasm')).size} bytes)`);
  check(cache && cache.controlled && bytes <= kFirstVisitBytes,
        `the first visit downloads at most ${kFirstVisitBytes} bytes`,
        answers.map(({request, status, bytes: answerBytes}) =>
          `${request.replace(/ HTTP.*/, '')} ${status.replace(/^HTTP\/[0-9.]+ /, '')} ${
              answerBytes}`).join('; '));
  await opened.page.close();
}

// Chromium's own verdict on the manifest and the service worker: nothing stops an install.
async function checkInstallable(page, check) {
  const session = await page.createCDPSession();
  const manifest = await session.send('Page.getAppManifest');
  const {installabilityErrors} = await session.send('Page.getInstallabilityErrors');
  await session.detach();
  const data = manifest.data ? JSON.parse(manifest.data) : {};
  check(manifest.errors.length === 0 && data.name === 'Varnholm-Tesse Matrix' &&
            data.icons.some((icon) => icon.type === 'image/png') &&
            installabilityErrors.length === 0,
        'the web app manifest names the page and its icons, and Chromium finds it installable',
        JSON.stringify({errors: manifest.errors, installabilityErrors}));
}

// The page opened as a file: it runs (its first screen comes at a key), or says in place of
// "Loading…" how to serve its folder, naming that folder.
async function checkOpenedAsFile(opened, check, log) {
  const {page} = opened;
  await opened.goto(`file://${path.join(siteDir, 'index.html')}`);
  await waitFor(page, () => (window.varntessPage && varntessPage.timings.moduleReadyMs !== null) ||
                            !document.getElementById('message').hidden, 15000);
  const result = await page.evaluate(() => ({
    runs: Boolean(window.varntessPage && varntessPage.timings.moduleReadyMs !== null),
    message: document.getElementById('message').hidden ? null
                                                        : document.getElementById('message').textContent,
    loadingShown: !document.getElementById('overlay').hidden,
  }));
  if (result.runs) {
    await page.keyboard.press('Enter');
    const shown = await waitFor(page, () => varntessPage.transcript().includes('Varnholm-Tesse'),
                                10000);
    check(shown, 'opened as a file, the page runs: a key starts it');
    log('opened as a file: it runs');
  } else {
    check(result.message !== null && result.message.includes('python3 -m http.server') &&
              result.message.includes(siteDir) && !result.loadingShown,
          'opened as a file, the page says in place of "Loading…" how to serve its folder',
          String(result.message));
  }
}

// A server without the program's .wasm, or without one of the page's modules: a message, never a
// page that waits for ever.
async function checkMissingFiles(opened, check) {
  const {page} = opened;
  for (const [folder, says] of [['no-program', 'could not be started'],
                                ['no-scripts', 'could not load its scripts']]) {
    await opened.goto(`${process.env.VARNTESS_BROKEN_URL}${folder}/`);
    const shown = await page.waitForFunction(() => {
      const message = document.getElementById('message');
      return !message.hidden && message.textContent.length > 0 &&
             document.getElementById('overlay').hidden;
    }, {timeout: 15000, polling: 50}).then(() => true, () => false);
    const text = await page.evaluate(() => document.getElementById('message').textContent);
    check(shown && text.includes(says), `a site ${folder.replace('-', ' ')} shows a message`, text);
  }
}

// A server that takes the request for the program's .wasm and holds it: the start button is
// there at once, before the program, and takes the click; after the page's 20 s the page says it
// is still loading and how to go on, in place of "Loading…" alone; once the program comes, the run
// starts on the click it had.
async function checkStalledServer(opened, check) {
  const stalled = [];
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://host/').pathname).slice(1) ||
                 'index.html';
    if (name === 'varntess.wasm') {
      stalled.push(response);
      return;
    }
    fs.readFile(path.join(siteDir, path.basename(name)), (error, bytes) => {
      const types = {html: 'text/html', js: 'text/javascript', webmanifest: 'application/json'};
      response.writeHead(error ? 404 : 200,
                         {'Content-Type': types[name.split('.').pop()] || 'application/octet-stream'});
      response.end(error ? '' : bytes);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  await opened.goto(`http://127.0.0.1:${server.address().port}/`);
  const {page} = opened;
  const before = await page.evaluate(() => {
    const button = document.getElementById('start-button');
    const box = button.getBoundingClientRect();
    return {shown: !button.hidden && box.width > 0 && box.height > 0,
            loaded: Boolean(window.varntessPage && varntessPage.timings.moduleReadyMs !== null)};
  });
  await page.click('#start-button');
  check(before.shown && !before.loaded,
        'the start button is shown at once, before the program has loaded', JSON.stringify(before));
  const said = await waitFor(page, () => /Still loading after/.test(
    document.getElementById('loading').textContent), 30000);
  const text = await page.evaluate(() => document.getElementById('loading').textContent);
  check(said && stalled.length > 0 && /[Rr]eload/.test(text),
        'a server that never sends the program: the page says, after 20 s, that it is still ' +
            'loading and to reload', text);
  const program = fs.readFileSync(path.join(siteDir, 'varntess.wasm'));
  for (const response of stalled) {
    response.writeHead(200, {'Content-Type': 'application/wasm'});
    response.end(program);
  }
  const started = await waitFor(page, () => window.varntessPage &&
                                             varntessPage.timings.firstScreenMs !== null, 30000);
  check(started, 'once the program has come, the run starts on the click it had');
  server.close();
}

// A browser without WebAssembly gets a message, not a blank page.
async function checkWithoutWebAssembly(launched, run, check) {
  const opened = await openPage(launched, {...run, removeAudio: false});
  await opened.page.evaluateOnNewDocument(() => {
    delete window.WebAssembly;
  });
  await opened.goto(pageUrl);
  const shown = await opened.page.waitForFunction(() => {
    const message = document.getElementById('message');
    return !message.hidden && message.getBoundingClientRect().height > 0 && message.textContent;
  }, {timeout: 10000}).then((handle) => handle.jsonValue(), () => null);
  check(shown !== null && shown.includes('WebAssembly'),
        'a browser without WebAssembly is shown a message', String(shown));
  await checkErrors(opened, check);
  await opened.page.close();
}

// The licence and the third-party notices, where the tree has them: the site's copies are theirs
// byte for byte, and the page links them.
async function checkLicenceFiles(page, check, log) {
  for (const [source, name] of [[process.env.VARNTESS_LICENCE, 'LICENSE.txt'],
                                [process.env.VARNTESS_NOTICES, 'THIRD-PARTY-NOTICES.txt']]) {
    if (!source || !fs.existsSync(source)) {
      log(`no ${source} in the tree yet: the page has no ${name} to link`);
      continue;
    }
    const copy = path.join(siteDir, name);
    const same = fs.existsSync(copy) && fs.readFileSync(copy).equals(fs.readFileSync(source));
    const served = await page.evaluate(async (file) => {
      const link = [...document.querySelectorAll('#about a')].find(
          (anchor) => anchor.getAttribute('href') === file);
      return link ? (await fetch(link.href)).text() : null;
    }, name);
    check(same && served === fs.readFileSync(source, 'utf8'),
          `the site has ${name}, the tree's own, and the page links it`);
  }
}

// The whole run on the module built with every access to its memory checked (outside it, at
// address zero, or misaligned), its stack checked for overflow and the runtime's own assertions on: any of these
// stops the run with the page's message. The run is slower there, so only what it did is checked,
// not its time.
async function checkedModuleRun(run, launched, log, check) {
  const opened = await openPage(launched, run);
  const {page} = opened;
  await opened.goto(process.env.VARNTESS_CHECKED_URL);
  if (!await waitFor(page, ready, 60000)) {
    check(false, 'the page loads the checked module');
    return;
  }
  await startRun(opened, run, check);
  const atKeyWait = await waitFor(page, () => varntessPage.timings.keyWaitMs !== null, 120000);
  const seen = await page.evaluate(() => {
    const message = document.getElementById('message');
    return {transcript: varntessPage.transcript(),
            message: message.hidden ? '' : message.textContent};
  });
  check(atKeyWait && seen.transcript === reference.transcript,
        'the checked module comes to the key wait with the terminal program\'s transcript',
        atKeyWait ? `${seen.transcript.length} bytes, expected ${reference.transcript.length}`
                  : `no key wait in 120 s; ${seen.message || 'no message'}`);
  if (atKeyWait) {
    await endRun(opened, run, check);
    // What the sound does after the run's end runs too.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 500)));
  }
  await checkErrors(opened, check);
}

// ---- Heard through a screen reader ----

// What the screen reader has said since `fromLine` of its said.txt: each utterance with the times
// (ms since 1970) it began and ended, null for one cut off.
function utterances(fromLine = 0) {
  const said = fs.readFileSync(path.join(process.env.VARNTESS_SCREEN_READER, 'said.txt'), 'utf8')
                   .split('\n').filter(Boolean);
  const heard = [];
  for (const line of said.slice(fromLine)) {
    const [kind, seconds, ...text] = line.split('\t');
    if (kind === 'S') {
      heard.push({text: text.join('\t'), atMs: Number(seconds) * 1000, endMs: null});
    } else if (kind === 'E' && heard.length > 0) {
      heard[heard.length - 1].endMs = Number(seconds) * 1000;
    }
  }
  return {heard, lines: said.length};
}

// As a screen reader's text is compared: blanks run together.
const spoken = (text) => text.replace(/\s+/g, ' ').trim();
const kKeyWaitPrompt = 'Press any key to continue.';
// Heard within this of the key wait.
const kPromptWithinMs = 2000;

// The whole run in headed Chromium, read by Orca (screen_reader.sh): from the click, every printed
// line is heard whole, once, in print order, as the screen shows it; at the key wait, within 2 s,
// "Press any key to continue". The report takes Orca's voice about four minutes to say: the run
// waits for it all before its key. What Orca said, with its times from the click, goes in the log.
async function screenReaderRun(run, launched, log, check) {
  const opened = await openPage(launched, run);
  const {page} = opened;
  await opened.goto(pageUrl);
  if (!await waitFor(page, ready, 60000)) {
    check(false, 'the page loads the program');
    return;
  }
  // Orca reads out the page as it loads (its summary, then the whole page: its "say all" on
  // load), as a user hears it before the click; a click that is no key of Orca's does not stop
  // that reading, which would go on into the screen's rows. The run starts once Orca has been
  // quiet for 3 s.
  for (let i = 0; i < 180; i += 1) {
    const {heard} = utterances();
    const last = heard[heard.length - 1];
    if (!last || (last.endMs !== null && Date.now() - last.endMs > 3000)) {
      break;
    }
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 500)));
  }
  const fromLine = utterances().lines;
  await startRun(opened, run, check);
  if (!await waitFor(page, () => varntessPage.timings.keyWaitMs !== null, 120000)) {
    check(false, 'the run comes to the key wait');
    return;
  }
  // Until the page has handed over every line and the screen reader has said the last of them.
  const lastLine = reference.lines[reference.lines.length - 1];
  await waitFor(page, ({count, prompt}) => varntessPage.said().filter((text) => text !== prompt)
                                               .length >= count, 600000,
                {count: reference.lines.length, prompt: kKeyWaitPrompt});
  for (let i = 0; i < 240; i += 1) {
    const {heard} = utterances(fromLine);
    const last = heard[heard.length - 1];
    if (last && last.endMs !== null && spoken(last.text) === spoken(lastLine)) {
      break;
    }
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 500)));
  }
  await endRun(opened, run, check);
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 3000)));
  const times = await page.evaluate(() => ({
    startMs: performance.timeOrigin + varntessPage.timings.startMs,
    keyWaitMs: performance.timeOrigin + varntessPage.timings.keyWaitMs,
  }));
  const {heard} = utterances(fromLine);
  const fromClick = (atMs) => ((atMs - times.startMs) / 1000).toFixed(3);
  log(`what the screen reader said from the click (s), the key wait at ${
      fromClick(times.keyWaitMs)} s:`);
  for (const {text, atMs, endMs} of heard) {
    log(`  ${fromClick(atMs)}${endMs === null ? ' (cut off)' : ` to ${fromClick(endMs)}`}: ${text}`);
  }
  const printed = reference.lines.map(spoken);
  const wholeLines = heard.filter(({text, endMs}) => endMs !== null &&
                                                    printed.includes(spoken(text)))
                         .map(({text}) => spoken(text));
  const missing = printed.filter((line) => !wholeLines.includes(line));
  check(JSON.stringify(wholeLines) === JSON.stringify(printed),
        'every printed line is heard whole, once, in print order, as the screen shows it',
        `${wholeLines.length} heard whole of ${printed.length}${
            missing.length > 0 ? `; not heard whole: ${missing.join(' | ')}` : ''}${
            JSON.stringify(wholeLines) !== JSON.stringify(printed) && missing.length === 0
                ? `; heard in the order ${wholeLines.join(' | ')}` : ''}`);
  const prompt = heard.find(({text, atMs}) => spoken(text) === kKeyWaitPrompt &&
                                               atMs >= times.keyWaitMs);
  check(prompt && prompt.atMs - times.keyWaitMs <= kPromptWithinMs,
        `at the key wait "${kKeyWaitPrompt}" is heard within ${kPromptWithinMs / 1000} s`,
        prompt ? `${((prompt.atMs - times.keyWaitMs) / 1000).toFixed(3)} s after it` : 'not heard');
  await checkErrors(opened, check);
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
    log(launched.version);
    if (run.checkedModule) {
      await checkedModuleRun(run, launched, log, check);
      return {run, lines, failures};
    }
    if (run.screenReader) {
      await screenReaderRun(run, launched, log, check);
      return {run, lines, failures};
    }
    await runPage(run, launched, log, check);
    if (run.update) {
      await checkUpdate(launched, run, check, log);
    }
    if (run.loading) {
      const opened = await openPage(launched, {...run, removeAudio: false});
      await checkOpenedAsFile(opened, check, log);
      await checkMissingFiles(opened, check);
      if (run.stalledServer) {
        await checkStalledServer(opened, check);
      }
      if (launched.kind === 'puppeteer') {
        await opened.page.close();
        await checkWithoutWebAssembly(launched, run, check);
      }
    }
    if (run.installable) {
      await checkFirstVisit(launched, run, check, log);
      const opened = await openPage(launched, run);
      await opened.goto(pageUrl);
      await checkLicenceFiles(opened.page, check, log);
      await opened.page.close();
    }
  } catch (error) {
    check(false, 'the run goes through', String(error && error.stack ? error.stack : error));
  } finally {
    if (launched) {
      launched.notes.forEach(log);
      await launched.close().catch(() => {});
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

// VARNTESS_WEB_RUNS, a pattern, narrows the runs to those whose names it matches.
const only = process.env.VARNTESS_WEB_RUNS ? new RegExp(process.env.VARNTESS_WEB_RUNS) : null;
// The run heard through Orca only where run_web_tests.sh started the screen reader.
const runs = kRuns.filter((run) => executables[run.browser] && (!only || only.test(run.name)) &&
                                   (!run.screenReader || process.env.VARNTESS_SCREEN_READER));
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
console.log(`all checks passed (${results.map(({run}) => run.name).join(', ')})`);
