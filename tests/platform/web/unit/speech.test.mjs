// The pacing of what the page hands a screen reader (screen.js's createSpeech), on a clock of the
// test's own: one line at a time, each once the one before has had its time, and a message said at
// once ahead of the lines still waiting.
//
//   VARNTESS_SITE=build-web/site node --test tests/platform/web/unit/

import assert from 'node:assert/strict';
import path from 'node:path';
import process from 'node:process';
import {test} from 'node:test';
import {pathToFileURL} from 'node:url';

import {importSiteModule} from './site_module.mjs';

const site = process.env.VARNTESS_SITE || path.resolve('build-web/site');
const {createSpeech, speakingMs} = await importSiteModule(pathToFileURL(path.join(site, 'screen.js')));

// A clock that moves only when told, its timers fired in time order; `said` has [time, text].
function fakeSpeech() {
  let nowMs = 0;
  let timers = [];
  const said = [];
  const speech = createSpeech({
    say: (text) => said.push([nowMs, text]),
    setTimer: (callback, delayMs) => {
      const timer = {atMs: nowMs + delayMs, callback};
      timers.push(timer);
      return timer;
    },
    clearTimer: (timer) => {
      timers = timers.filter((other) => other !== timer);
    },
    nowMs: () => nowMs,
  });
  const advance = (durationMs) => {
    const untilMs = nowMs + durationMs;
    for (;;) {
      timers.sort((a, b) => a.atMs - b.atMs);
      if (timers.length === 0 || timers[0].atMs > untilMs) {
        break;
      }
      const timer = timers.shift();
      nowMs = timer.atMs;
      timer.callback();
    }
    nowMs = untilMs;
  };
  return {speech, said, advance};
}

test('lines printed together are said one at a time, in order, each after the last has had its ' +
     'time', () => {
  const {speech, said, advance} = fakeSpeech();
  const lines = ['EIGENVALUES ARE', ' 113.5452690188366          -45.2448347190079', 'NORM'];
  lines.forEach((line) => speech.add(line));
  assert.deepEqual(said, [[0, lines[0]]], 'the first at once, the others wait');
  advance(10 * 60 * 1000);
  assert.deepEqual(said.map(([, text]) => text), lines);
  assert.equal(said[1][0], speakingMs(lines[0]));
  assert.equal(said[2][0], speakingMs(lines[0]) + speakingMs(lines[1]));
  speech.add('later');
  assert.equal(said.at(-1)[1], 'later', 'a line after a silence is said at once');
});

test('a hold keeps the first line back for its time', () => {
  const {speech, said, advance} = fakeSpeech();
  speech.hold(2000);
  speech.add('first');
  advance(1999);
  assert.deepEqual(said, []);
  advance(1);
  assert.deepEqual(said, [[2000, 'first']]);
});

test('a message said at once goes ahead of the waiting lines, after the line being said',
     () => {
  const {speech, said, advance} = fakeSpeech();
  ['one', 'two', 'three'].forEach((line) => speech.add(line));
  advance(speakingMs('one') + 10);
  const prompt = 'Press any key to continue.';
  speech.now(prompt);
  assert.deepEqual(said.at(-1), [speakingMs('one') + 10, prompt], 'handed over at once');
  advance(10 * 60 * 1000);
  assert.deepEqual(said.map(([, text]) => text), ['one', 'two', prompt, 'three']);
  assert.equal(said[3][0], speakingMs('one') + speakingMs('two') + speakingMs(prompt),
               'the next line once the one being said and the message have had their time');
});

test('a message said at once after a silence keeps the next line back for its time', () => {
  const {speech, said, advance} = fakeSpeech();
  speech.add('one');
  advance(60 * 1000);
  speech.now('The report has ended.');
  speech.add('two');
  advance(10 * 60 * 1000);
  assert.deepEqual(said.map(([, text]) => text), ['one', 'The report has ended.', 'two']);
  assert.equal(said[2][0], 60 * 1000 + speakingMs('The report has ended.'));
});

test('the time a line takes grows with what it says', () => {
  const table = [['13', '113.5452690188366'], ['EIGENVALUES', 'EIGENVALUES ARE'],
                 ['1010', '1111111111111010'], ['-6', '-87           -70']];
  for (const [shorter, longer] of table) {
    assert.ok(speakingMs(longer) > speakingMs(shorter), `${longer} over ${shorter}`);
  }
});
