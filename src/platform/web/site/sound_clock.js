// The run's sound clock, in the program's worker beside the run (program_worker.js): it renders the
// speaker in blocks (`render`, the web machine's `_varntess_render_block`, which runs the player's
// tick as it renders) as the clock reaches them, and once the audio output runs, posts them
// straight to the audio thread's worklet (speaker_worklet.js) through a port of their own, which
// reports back what it has played. No code of the page's main thread is on either path, and the
// tick keeps the worker's clock: a busy page holds up neither the tick nor the sound (where the
// browser itself passes the port's messages through that thread, the longer lead rides it out).
// Nothing here touches the page; `now()` is the page's clock in ms.
//
// The samples rendered set the player's tick, and the clock sets when they are rendered, so the run
// keeps the same time whether they are heard or not: on the clock alone before the output runs (or
// where it never does), and with the output a lead ahead of what it has played (or of the clock,
// where the output's own clock runs slow). An output that stops taking samples (a suspended
// context, a device gone) is dropped from the clock as it stops: the run goes on silently on the
// clock, the blocks it had not played are thrown away, and when it plays again it starts at the
// run's present, so what fell due meanwhile is never heard.

// Samples rendered ahead of what is heard: enough to ride out a busy moment of the worker, short
// enough that the tick runs close to what is heard.
export const kLeadFrames = 3072;
// Where the browser hands the messages between the worker and the worklet over through the page's
// main thread (WebKit: a page held 300 ms held the blocks on their way 300 to 350 ms, while the
// worker's own timer kept turning), the lead is this long instead, so that a page held as long as
// that holds up no sample that is heard; the sound is then heard that much after the screen.
export const kPageHeldLeadMs = 500;
export const kBlockFrames = 256;
export const kSilentRateHz = 48000;
// The output's fixed start: an output that comes up begins with the last 150 ms rendered on the
// clock alone (all of them from the run's first sample when it comes up within 150 ms, so that the
// opening is heard whole), and the run's tick then waits for its clock to catch up with what is
// heard, so that the run is at most that much later than its model.
export const kReplayMs = 150;
// The output has stopped once the clock has had this many turns and this long without a report
// from it (it reports every few ms): the turns keep a worker that was busy, and has the reports
// still waiting, from taking them for a stop; the time is the native output's for a device that
// stops calling (a tenth of a second took a busy machine's late reports for a stop).
export const kStallTurns = 10;
export const kStallMs = 500;
// Where the reports pass through the page's main thread, a busy page holds them too (WebKit's for a
// second at the start on a busy machine, and past kStallMs after a 300 ms hold): there only this
// long a silence is a stop.
export const kPageHeldStallMs = 1500;
// The fade-out the run's last block carries.
const kEndFrames = kBlockFrames * 4;

function framesIn(blocks) {
  return blocks.reduce((sum, block) => sum + block.length, 0);
}

// `render(frames, sampleRateHz)` renders the next block and returns its samples (a Float32Array the
// clock may hand on); `now()` is the page's clock in ms.
export function createSoundClock({render, now}) {
  const clock = {
    kind: 'none',            // 'worklet' while the output takes the blocks, 'silent' before
    silentBecause: null,     // why the run went without the output
    switchedAtFrames: null,  // the first sample of the run that went to the output
    switchedAtMs: null,      // when the output took over
    sampleRateHz: kSilentRateHz,
    leadFrames: kLeadFrames,
    stallMs: kStallMs,
    renderedFrames: 0,
    playedFrames: 0,         // what the output has played of the blocks, by its latest report
    playedBaseFrames: 0,     // the sample of the run that the output's first played sample was
    clockOffsetFrames: 0,    // how far the output is behind the clock by its late start
    // While an output may still come up: the last blocks rendered on the clock alone, kReplayMs of
    // them, which it plays first.
    recentBlocks: null,
    rendering: false,
    stopped: false,          // the run has closed its sound
    clockOriginMs: 0,
    renderMs: 0,             // time spent rendering
    output: null,            // the port to the output once it runs
    stalled: false,          // the output has stopped taking samples
    stalls: 0,               // the times it has, each told to it as a drop of what it holds
    turnsSinceReport: 0,
    firstReport: null,       // {atMs, playedFrames} of the output's first report, and its latest
    lastReport: null,
    outputFrames: 0,         // the output's own counts, by its latest report
    missingFrames: 0,
    silentFrames: 0,
    changeWaiters: [],
  };

  // The run's rate, whether an output may still come up, and whether the blocks reach it through
  // the page's main thread, set at the start gesture.
  function configure({sampleRateHz, why, awaitingOutput, blocksThroughPage = false}) {
    clock.kind = 'silent';
    clock.silentBecause = why;
    clock.sampleRateHz = sampleRateHz;
    clock.leadFrames = blocksThroughPage
        ? Math.ceil((kPageHeldLeadMs * sampleRateHz) / 1000 / kBlockFrames) * kBlockFrames
        : kLeadFrames;
    clock.stallMs = blocksThroughPage ? kPageHeldStallMs : kStallMs;
    clock.recentBlocks = awaitingOutput ? [] : null;
  }

  function post(message) {
    clock.output.postMessage(message, message instanceof Float32Array ? [message.buffer] : []);
  }

  // The samples the clock has reached: its own since the sound opened, and with the output the lead
  // past whichever is further on, what it has played (so that it never runs dry) or the clock (so
  // that the run keeps its time where the output's clock runs slow or stops: Chromium's output
  // without a sound device plays up to 2% fewer samples a second than it should); the blocks it
  // has not yet played then wait in its queue.
  function framesDue() {
    const elapsedMs = now() - clock.clockOriginMs;
    const clockFrames = Math.floor((elapsedMs * clock.sampleRateHz) / 1000);
    if (clock.kind === 'worklet') {
      return Math.max(clock.playedBaseFrames + clock.playedFrames,
                      clockFrames + clock.clockOffsetFrames) + clock.leadFrames;
    }
    return clockFrames;
  }

  function renderFrames(frames) {
    const began = now();
    const block = render(frames, clock.sampleRateHz);
    clock.renderMs += now() - began;
    clock.renderedFrames += frames;
    if (clock.kind === 'worklet') {
      if (!clock.stalled) {
        post(block);
      }
    } else if (clock.recentBlocks) {
      const recent = clock.recentBlocks;
      recent.push(block);
      let keptFrames = framesIn(recent);
      const replayFrames = Math.round((kReplayMs * clock.sampleRateHz) / 1000);
      while (keptFrames - recent[0].length >= replayFrames) {
        keptFrames -= recent.shift().length;
      }
    }
  }

  function renderAhead() {
    if (!clock.rendering) {
      return;
    }
    const dueFrames = framesDue();
    while (clock.rendering && clock.renderedFrames < dueFrames) {
      renderFrames(Math.min(kBlockFrames, dueFrames - clock.renderedFrames));
    }
  }

  // One turn of the clock (the worker's timer calls it every few ms): notes an output that has
  // stopped, and renders what has fallen due.
  function turn() {
    if (clock.kind === 'worklet' && !clock.stalled && clock.rendering) {
      clock.turnsSinceReport += 1;
      const lastMs = clock.lastReport ? clock.lastReport.atMs : clock.switchedAtMs;
      if (clock.turnsSinceReport >= kStallTurns && now() - lastMs >= clock.stallMs) {
        clock.stalled = true;
        clock.stalls += 1;
        post({type: 'drop', stalls: clock.stalls});
      }
    }
    renderAhead();
  }

  // The output's report of what it has played. The first one after it has dropped what it held
  // (it counts the drops) starts it again at the run's present: a lead of silence, then the blocks
  // from the next one rendered on.
  function receive(message) {
    if (message.type !== 'played') {
      return;
    }
    clock.lastReport = {atMs: now(), playedFrames: message.playedFrames};
    clock.firstReport = clock.firstReport || clock.lastReport;
    clock.turnsSinceReport = 0;
    clock.playedFrames = message.playedFrames;
    clock.outputFrames = message.outputFrames;
    clock.missingFrames = message.missingFrames;
    clock.silentFrames = message.silentFrames;
    if (clock.stalled && message.drops === clock.stalls) {
      clock.stalled = false;
      if (!clock.stopped) {
        clock.playedBaseFrames = clock.renderedFrames - clock.leadFrames - message.playedFrames;
        post(new Float32Array(clock.leadFrames));
      }
    }
    renderAhead();
  }

  // The output has come up (`port` reaches its worklet) while the run goes on on the clock (or
  // before it has rendered anything). It starts with the last blocks rendered, at most kReplayMs of
  // them, after as much silence as makes them up to the lead where they are fewer, and is that much
  // behind the clock from then on: the tick never jumps ahead, it waits until the clock has caught
  // up where the replay is longer than the lead, and what the run rendered before those blocks is
  // not heard. An output that comes after the run's end is not used.
  function outputRuns(port) {
    const recent = clock.recentBlocks || [];
    clock.recentBlocks = null;
    if (clock.stopped || clock.kind === 'worklet') {
      return;
    }
    const replayedFrames = framesIn(recent);
    const paddingFrames = Math.max(clock.leadFrames - replayedFrames, 0);
    clock.output = port;
    port.onmessage = (event) => receive(event.data);
    clock.kind = 'worklet';
    clock.switchedAtFrames = clock.renderedFrames - replayedFrames;
    clock.switchedAtMs = now();
    clock.playedBaseFrames = clock.switchedAtFrames - paddingFrames;
    clock.clockOffsetFrames = -(replayedFrames + paddingFrames);
    if (paddingFrames > 0) {
      post(new Float32Array(paddingFrames));
    }
    for (const block of recent) {
      post(block);
    }
    renderAhead();
  }

  // The output cannot start: the run stays on the clock alone.
  function outputLost(why) {
    if (clock.kind !== 'worklet') {
      clock.recentBlocks = null;
      clock.silentBecause = why;
    }
  }

  function start() {
    clock.rendering = true;
    clock.renderedFrames = 0;
    clock.clockOriginMs = now();
  }

  // Called from inside the renderer: the waits go on once the worker is back in its event loop.
  function wake() {
    const waiters = clock.changeWaiters;
    clock.changeWaiters = [];
    for (const finish of waiters) {
      finish();
    }
  }

  // One more block carries the renderer's fade-out; then the output plays what it has and ends.
  function stop() {
    if (!clock.rendering) {
      return;
    }
    renderFrames(kEndFrames);
    clock.rendering = false;
    clock.stopped = true;
    if (clock.kind === 'worklet') {
      post({type: 'end'});
    }
    wake();
  }

  function waitForChange(timeoutMs) {
    return new Promise((resolve) => {
      let timer = null;
      const finish = () => {
        clearTimeout(timer);
        resolve();
      };
      clock.changeWaiters.push(finish);
      timer = setTimeout(() => {
        clock.changeWaiters = clock.changeWaiters.filter((other) => other !== finish);
        resolve();
      }, timeoutMs);
    });
  }

  function state() {
    return {
      kind: clock.kind, silentBecause: clock.silentBecause,
      switchedAtFrames: clock.switchedAtFrames, switchedAtMs: clock.switchedAtMs,
      sampleRateHz: clock.sampleRateHz, leadFrames: clock.leadFrames,
      renderedFrames: clock.renderedFrames,
      playedFrames: clock.playedFrames, playedBaseFrames: clock.playedBaseFrames,
      outputFrames: clock.outputFrames, missingFrames: clock.missingFrames,
      silentFrames: clock.silentFrames, renderMs: clock.renderMs, stalls: clock.stalls,
      stalled: clock.stalled, rendering: clock.rendering,
      firstReport: clock.firstReport, lastReport: clock.lastReport,
    };
  }

  return {configure, start, turn, receive, outputRuns, outputLost, stop, wake, waitForChange,
          framesDue, state};
}
