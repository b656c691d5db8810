// The sound's frame clock (src/platform/web/site/sound_clock.js) below the browser: a clock that
// the test moves by hand, a renderer whose every sample is its own index in the run plus one (0 is
// the clock's own silence), and a port that keeps what the clock posts to the output.

import assert from 'node:assert/strict';
import test from 'node:test';

import {importSiteModule} from './site_module.mjs';

const {createSoundClock, kBlockFrames, kLeadFrames, kPageHeldLeadMs, kReplayMs, kStallMs,
       kStallTurns} =
    await importSiteModule(
        new URL('../../../../src/platform/web/site/sound_clock.js', import.meta.url));

const kRateHz = 48000;
const framesOfMs = (ms) => Math.floor((ms * kRateHz) / 1000);

function makeClock({awaitingOutput = true, blocksThroughPage = false} = {}) {
  const at = {ms: 1000};
  let nextFrame = 0;
  const blockSizes = [];
  const clock = createSoundClock({
    render(frames) {
      blockSizes.push(frames);
      const block = new Float32Array(frames);
      for (let i = 0; i < frames; i += 1) {
        block[i] = nextFrame + i + 1;
      }
      nextFrame += frames;
      return block;
    },
    now: () => at.ms,
  });
  clock.configure({sampleRateHz: kRateHz, why: 'not yet', awaitingOutput, blocksThroughPage});
  return {clock, at, blockSizes};
}

function makePort() {
  return {posted: [], postMessage(message) {
    this.posted.push(message);
  }};
}

// The run's samples the port was given, in order (the clock's silence as -1), and its other
// messages.
const samplesOf = (posted) => posted.filter((m) => m instanceof Float32Array)
                                  .flatMap((block) => Array.from(block, (v) => v - 1));
const messagesOf = (port) => port.posted.filter((m) => !(m instanceof Float32Array));

function report(clock, port, playedFrames, drops = 0) {
  port.onmessage({data: {type: 'played', playedFrames, outputFrames: playedFrames,
                         missingFrames: 0, silentFrames: 0, drops}});
}

test('on its own the clock renders what it has reached, in blocks, and nothing before the start',
     () => {
       const {clock, at, blockSizes} = makeClock({awaitingOutput: false});
       at.ms += 50;
       clock.turn();
       assert.equal(clock.state().renderedFrames, 0);
       clock.start();
       for (const stepMs of [0, 3, 4, 100, 0.01]) {
         at.ms += stepMs;
         clock.turn();
       }
       assert.equal(clock.state().renderedFrames, framesOfMs(107.01));
       assert.ok(blockSizes.every((frames) => frames > 0 && frames <= kBlockFrames));
       assert.equal(clock.state().kind, 'silent');
     });

test('an output that comes up plays the last rendered blocks first, and the lead past what it ' +
         'has played after them', () => {
  const cases = [
    // [ms on the clock alone before the output runs, the first run sample heard, padding]
    [20, 0, true],    // all of the run so far, after silence that makes it up to the lead
    [400, null, false],  // the last kReplayMs of it, the rest not heard
  ];
  for (const [beforeMs, firstHeard, padded] of cases) {
    const {clock, at} = makeClock();
    clock.start();
    at.ms += beforeMs;
    clock.turn();
    const rendered = clock.state().renderedFrames;
    const port = makePort();
    clock.outputRuns(port);
    const samples = samplesOf(port.posted);
    const heard = samples.filter((v) => v >= 0);
    assert.equal(samples[0] === -1, padded, `${beforeMs} ms`);
    assert.equal(heard[0], firstHeard === null ? heard[0] : firstHeard);
    assert.ok(heard.length >= framesOfMs(Math.min(beforeMs, kReplayMs)) - kBlockFrames);
    assert.ok(heard.length <= framesOfMs(kReplayMs) + kBlockFrames);
    assert.deepEqual(heard, Array.from(heard, (_, i) => heard[0] + i), 'in order, no gap');
    assert.equal(clock.state().switchedAtFrames, heard[0]);
    assert.ok(samples.length >= kLeadFrames);
    // The output plays everything it was given: the rendering then leads it by kLeadFrames.
    report(clock, port, samples.length);
    const played = clock.state().playedBaseFrames + samples.length;
    assert.equal(clock.state().renderedFrames, Math.max(rendered, played + kLeadFrames));
  }
});

// The output as the audio thread plays it, 4 ms a turn, from the blocks that have reached it, in a
// browser that passes the blocks and the reports through the page: while the page is held
// (`heldMs` from 1 s on), neither reaches the other side. The clock is told of that or not.
// Returns the samples the output missed and the clock's stops of it.
function playHeld({blocksThroughPage, heldMs}) {
  const {clock, at} = makeClock({blocksThroughPage});
  clock.start();
  const port = makePort();
  clock.outputRuns(port);
  let delivered = 0;
  let queuedFrames = 0;
  let played = 0;
  let missed = 0;
  for (let stepMs = 4; stepMs <= 2000; stepMs += 4) {
    at.ms += 4;
    const held = stepMs > 1000 && stepMs <= 1000 + heldMs;
    if (!held) {
      for (; delivered < port.posted.length; delivered += 1) {
        const message = port.posted[delivered];
        queuedFrames += message instanceof Float32Array ? message.length : 0;
      }
    }
    const playing = Math.min(queuedFrames, framesOfMs(4));
    queuedFrames -= playing;
    played += playing;
    missed += framesOfMs(4) - playing;
    if (!held) {
      report(clock, port, played);
    }
    clock.turn();
  }
  return {missed, stalls: clock.state().stalls};
}

test('where the blocks pass through the page, the lead rides out a page held for 300 ms, and ' +
         'a longer hold is no stop of the output', () => {
  // [told that the blocks pass through the page, the hold in ms, whether the output runs dry,
  // the stops]
  const cases = [
    [true, 0, false, 0], [true, 300, false, 0], [true, 900, true, 0],
    [false, 0, false, 0], [false, 300, true, 0], [false, 900, true, 1],
  ];
  for (const [blocksThroughPage, heldMs, runsDry, stalls] of cases) {
    const played = playHeld({blocksThroughPage, heldMs});
    const what = `${blocksThroughPage ? 'told' : 'not told'}, held ${heldMs} ms`;
    assert.equal(played.missed > 0, runsDry, what);
    assert.equal(played.stalls, stalls, what);
  }
  const {clock} = makeClock({blocksThroughPage: true});
  assert.ok(clock.state().leadFrames >= framesOfMs(kPageHeldLeadMs));
  assert.equal(clock.state().leadFrames % kBlockFrames, 0);
});

test('the run keeps the clock\'s time where the output plays slower than the clock', () => {
  const {clock, at} = makeClock();
  clock.start();
  const port = makePort();
  clock.outputRuns(port);
  // For 10 s the output plays 2% fewer samples than the clock says: after 3.2 s it is more than
  // the lead behind, and the clock sets the rendering.
  for (let step = 1; step <= 2500; step += 1) {
    at.ms += 4;
    report(clock, port, Math.floor(0.98 * framesOfMs(4 * step)));
    clock.turn();
  }
  assert.equal(clock.state().renderedFrames, framesOfMs(10000));
  assert.equal(clock.state().stalls, 0);
});

test('an output that stops is dropped: the run goes on on the clock, and the output starts again ' +
         'at the run\'s present, what fell due meanwhile never posted', () => {
  const {clock, at} = makeClock();
  clock.start();
  const port = makePort();
  clock.outputRuns(port);
  let played = 0;
  for (let step = 0; step < 50; step += 1) {
    at.ms += 4;
    played += framesOfMs(4);
    report(clock, port, played);
    clock.turn();
  }
  // Suspended: no report for a second; the clock goes on turning.
  for (let step = 0; step < 250; step += 1) {
    at.ms += 4;
    clock.turn();
  }
  const stalled = clock.state();
  assert.ok(stalled.stalled);
  assert.deepEqual(messagesOf(port), [{type: 'drop', stalls: 1}]);
  const dropAt = port.posted.findIndex((m) => m.type === 'drop');
  assert.equal(port.posted.length, dropAt + 1, 'nothing posted once stopped');
  assert.equal(stalled.renderedFrames, framesOfMs(1200),
               'the tick keeps the clock\'s time');
  // A report sent before the drop was taken does not start it again.
  report(clock, port, played, 0);
  assert.ok(clock.state().stalled);
  // The output plays again, its queue dropped: a lead of silence, then the run from its present.
  at.ms += 4;
  clock.turn();
  const present = clock.state().renderedFrames;
  report(clock, port, played, 1);
  assert.ok(!clock.state().stalled);
  at.ms += 4;
  clock.turn();
  const after = samplesOf(port.posted.slice(dropAt + 1));
  assert.deepEqual(after.slice(0, kLeadFrames), new Array(kLeadFrames).fill(-1));
  assert.equal(after[kLeadFrames], present);
  assert.equal(clock.state().playedBaseFrames + played + kLeadFrames, present);
});

test('a worker busy for longer than the stall time, with the reports still waiting, is no stop',
     () => {
       const {clock, at} = makeClock();
       clock.start();
       const port = makePort();
       clock.outputRuns(port);
       report(clock, port, 0);
       // One turn after a long stretch of the run's work; then the waiting reports.
       at.ms += 3 * kStallMs;
       for (let turn = 1; turn < kStallTurns; turn += 1) {
         clock.turn();
       }
       report(clock, port, framesOfMs(3 * kStallMs));
       clock.turn();
       assert.equal(clock.state().stalls, 0);
       assert.deepEqual(messagesOf(port), []);
     });

test('the run\'s stop posts one last block and the end, then renders nothing, and an output that ' +
         'comes after it is not used', () => {
  const {clock, at} = makeClock();
  clock.start();
  const port = makePort();
  clock.outputRuns(port);
  at.ms += 40;
  clock.turn();
  const rendered = clock.state().renderedFrames;
  clock.stop();
  assert.deepEqual(messagesOf(port), [{type: 'end'}]);
  assert.ok(clock.state().renderedFrames > rendered);
  const stopped = clock.state().renderedFrames;
  at.ms += 100;
  clock.turn();
  assert.equal(clock.state().renderedFrames, stopped);

  const late = makeClock();
  late.clock.start();
  late.clock.stop();
  const latePort = makePort();
  late.clock.outputRuns(latePort);
  assert.deepEqual(latePort.posted, []);
  assert.equal(late.clock.state().kind, 'silent');
});

test('a wait for a change ends when the renderer wakes it, or when its time is up', async () => {
  const {clock} = makeClock();
  let wokenEnded = false;
  const woken = clock.waitForChange(60000).then(() => {
    wokenEnded = true;
  });
  await clock.waitForChange(1);
  assert.ok(!wokenEnded, 'a wait ends only by its own time or a wake');
  clock.wake();
  await woken;
});
