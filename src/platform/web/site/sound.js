// The page's sound output. Its counterpart is the web machine's sound (src/platform/web/
// web_sound.cpp: the speaker renderer behind `_varntess_render_block`, and page_bridge.cpp's
// startSound, stopSound, waitForSoundChange and wakeSoundWait); the audio thread's half is
// speaker_worklet.js. The rendered samples set the player's tick, and the page's own clock sets
// when they are rendered, so the run keeps the same time whether its samples are heard or not.
// The run starts on that clock (silent) at the gesture, whatever the audio does; once the audio
// output really runs, the samples go to the worklet from then on.

// Samples rendered ahead of the clock: enough to ride out a busy moment of the page, short enough
// that the tick runs close to what is heard.
const kLeadFrames = 3072;
const kBlockFrames = 256;
const kSilentRateHz = 48000;
const kClockPeriodMs = 4;
// The output's fixed start: an output that comes up begins with the last 150 ms rendered on the
// silent clock (all of them from the run's first sample when it comes up within 150 ms, so that
// the opening is heard whole), and the run's tick then waits for its clock to catch up with what
// is heard, so that the run is at most that much later than its model.
const kReplayMs = 150;
// The output runs once it has taken this many samples from the worklet: a context whose resume
// has settled (or not) says nothing of that.
const kRunningProofFrames = 512;

// `render(frames, sampleRateHz)` renders the next block and returns its samples (a Float32Array
// the sound may keep). `capture`: the worklet keeps a copy of what it plays, for the page's tests.
// `workletUrl()`: where the worklet's module is (the page fetches it as it loads, so that the
// audio needs no network at the gesture).
export function createSound({render, capture, workletUrl}) {
  const sound = {
    kind: 'none',         // 'worklet' once the audio output runs, 'silent' before
    silentBecause: null,  // why the run started without the audio output
    switchedAtFrames: null,  // the first sample of the run that went to the worklet
    switchedAtMs: null,   // when the worklet took over
    sampleRateHz: kSilentRateHz,
    renderedFrames: 0,
    playedFrames: 0,      // the rendered samples the worklet has played
    playedBaseFrames: 0,  // the sample of the run that the worklet's first block began with
    clockOffsetFrames: 0,  // how far the audio output is behind the page's clock by its late start
    // While an output may still come up: the last blocks rendered on the silent clock, kReplayMs
    // of them, which it plays first.
    recentBlocks: null,
    stopped: false,       // the run has closed its sound
    preparedAtMs: null,   // when the gesture set the run's rate
    resumedAtMs: null,    // when the page resumed the audio
    outputFrames: 0,      // every sample the worklet has given the output, silence included
    missingFrames: 0,     // silence the worklet played for want of a block
    silentFrames: 0,      // the samples the worklet has played since the last one that sounded
    renderMs: 0,          // main-thread time spent rendering
    rendering: false,
    context: null,
    node: null,
    clockOriginMs: 0,
    firstReport: null,    // {atMs, playedFrames} of the worklet's first report, and its latest
    lastReport: null,
    clockTimer: null,
    changeWaiters: [],
    capturedWaiter: null,
    outputWaiter: null,   // told of each report while the start waits for the output to run
  };

  function receiveFromWorklet(message) {
    if (message.type === 'played') {
      sound.lastReport = {atMs: performance.now(), playedFrames: message.playedFrames};
      sound.firstReport = sound.firstReport || sound.lastReport;
      sound.playedFrames = message.playedFrames;
      sound.outputFrames = message.outputFrames;
      sound.silentFrames = message.silentFrames;
      sound.missingFrames = message.missingFrames;
      if (sound.outputWaiter) {
        sound.outputWaiter();
      }
      renderAhead();
    } else if (message.type === 'captured' && sound.capturedWaiter) {
      sound.capturedWaiter(message.samples);
      sound.capturedWaiter = null;
    }
  }

  // Resolves once the worklet's output has taken kRunningProofFrames samples (the context has to
  // run for that); rejects where the worklet cannot be made.
  async function startWorklet(context) {
    await context.audioWorklet.addModule(workletUrl());
    const node = new AudioWorkletNode(context, 'varntess-speaker', {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [1],
      processorOptions: {capture},
    });
    sound.node = node;
    node.port.onmessage = (event) => receiveFromWorklet(event.data);
    const running = new Promise((resolve) => {
      sound.outputWaiter = () => {
        if (sound.outputFrames >= kRunningProofFrames) {
          sound.outputWaiter = null;
          resolve();
        }
      };
    });
    node.connect(context.destination);
    await running;
  }

  function closeAudio(context) {
    sound.outputWaiter = null;
    if (sound.node) {
      sound.node.port.onmessage = null;
      sound.node.disconnect();
      sound.node = null;
    }
    // A context without an output device may never settle its close either: nothing waits for it.
    context.close().catch(() => {});
  }

  // At the context's rate where there is one, so that its output can take over the samples later.
  function useSilentClock(why, sampleRateHz) {
    sound.kind = 'silent';
    sound.silentBecause = why;
    sound.sampleRateHz = sampleRateHz;
  }

  // The output has come up while the run goes on silently (or before it has rendered anything).
  // It starts with the last blocks rendered, at most kReplayMs of them, after as much silence as
  // makes them up to the lead where they are fewer, and is that much behind the page's clock from
  // then on: the tick never jumps ahead, it waits until the clock has caught up where the replay
  // is longer than the lead, and what the run rendered before those blocks is not heard.
  function switchToWorklet(context) {
    const recent = sound.recentBlocks || [];
    sound.recentBlocks = null;
    if (sound.stopped) {
      closeAudio(context);
      return;
    }
    const replayedFrames = recent.reduce((sum, block) => sum + block.length, 0);
    const paddingFrames = Math.max(kLeadFrames - replayedFrames, 0);
    sound.context = context;
    sound.kind = 'worklet';
    sound.switchedAtFrames = sound.renderedFrames - replayedFrames;
    sound.switchedAtMs = performance.now();
    sound.playedBaseFrames = sound.switchedAtFrames - paddingFrames - sound.playedFrames;
    sound.clockOffsetFrames = -(replayedFrames + paddingFrames);
    if (paddingFrames > 0) {
      const silence = new Float32Array(paddingFrames);
      sound.node.port.postMessage(silence, [silence.buffer]);
    }
    for (const block of recent) {
      sound.node.port.postMessage(block, [block.buffer]);
    }
    renderAhead();
  }

  // The audio context and its worklet, made before the gesture, as the page loads: a browser
  // keeps such a context suspended until a gesture resumes it, and making one (tens of
  // milliseconds in some browsers) and loading the worklet are then out of the way of the start.
  // {context, running} (the promise of startWorklet), or {why} the page has no audio.
  let audio = null;
  function makeAudio() {
    if (audio !== null) {
      return audio;
    }
    const AudioContextKind = window.AudioContext || window.webkitAudioContext;
    if (!AudioContextKind || !window.AudioWorkletNode) {
      audio = {why: 'this browser has no audio'};
      return audio;
    }
    try {
      const context = new AudioContextKind({latencyHint: 'interactive'});
      const running = startWorklet(context);
      running.catch(() => {});
      audio = {context, running};
    } catch (error) {
      audio = {why: `the audio cannot start: ${error}`};
    }
    return audio;
  }

  // Called in the start gesture, once the run has started on the silent clock, whose rate is now
  // the context's where there is one, so that its output can take over the samples. Returns what
  // resumes the audio: the page calls it once the run's first screen is drawn (a resume held up
  // WebKit's next frame by 0.3 to 0.45 s), while the browser still lets the audio start. Whatever
  // the audio then does (a resume that never settles or fails, a context left suspended, no output
  // device), the run goes on, and the worklet takes over once its output runs.
  function prepare() {
    sound.preparedAtMs = performance.now();
    const {context, running, why} = makeAudio();
    if (!context) {
      useSilentClock(why, kSilentRateHz);
      return () => {};
    }
    useSilentClock('the audio output had not run yet', context.sampleRate);
    sound.recentBlocks = [];
    const giveUp = (error) => {
      if (sound.kind !== 'worklet') {
        sound.recentBlocks = null;
        sound.silentBecause = `the audio cannot start: ${error}`;
        closeAudio(context);
      }
    };
    running.then(() => switchToWorklet(context), giveUp);
    return () => {
      sound.resumedAtMs = performance.now();
      // Whether and when it settles is the browser's.
      context.resume().catch(giveUp);
    };
  }

  // The samples the clock has reached: the page's own clock since the output opened, and with the
  // worklet the lead past whichever is further on, what it has played (so that it never runs dry)
  // or the page's clock (so that the run keeps its time where the audio output's clock runs slow
  // or stops: Chromium's output without a sound device plays up to 2% fewer samples a second than
  // it should); the blocks it has not yet played then wait in its queue.
  function framesDue() {
    const elapsedMs = performance.now() - sound.clockOriginMs;
    const clockFrames = Math.floor((elapsedMs * sound.sampleRateHz) / 1000);
    if (sound.kind === 'worklet') {
      return Math.max(sound.playedBaseFrames + sound.playedFrames,
                      clockFrames + sound.clockOffsetFrames) + kLeadFrames;
    }
    return clockFrames;
  }

  function renderFrames(frames) {
    const began = performance.now();
    const block = render(frames, sound.sampleRateHz);
    sound.renderMs += performance.now() - began;
    sound.renderedFrames += frames;
    if (sound.kind === 'worklet') {
      sound.node.port.postMessage(block, [block.buffer]);
    } else if (sound.recentBlocks) {
      const recent = sound.recentBlocks;
      recent.push(block);
      let keptFrames = recent.reduce((sum, kept) => sum + kept.length, 0);
      const replayFrames = Math.round((kReplayMs * sound.sampleRateHz) / 1000);
      while (keptFrames - recent[0].length >= replayFrames) {
        keptFrames -= recent.shift().length;
      }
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

  function start() {
    sound.rendering = true;
    sound.renderedFrames = 0;
    sound.clockOriginMs = performance.now();
    // The page's clock renders on its own as well as on the worklet's reports, so that an output
    // that stalls holds up nothing.
    sound.clockTimer = setInterval(renderAhead, kClockPeriodMs);
    setTimeout(renderAhead, 0);
  }

  // Called from inside the renderer: the waits go on once the page is back in its event loop.
  function wake() {
    const waiters = sound.changeWaiters;
    sound.changeWaiters = [];
    for (const finish of waiters) {
      finish();
    }
  }

  // One more block carries the renderer's fade-out; then the worklet plays what it has and ends.
  function stop() {
    if (!sound.rendering) {
      return;
    }
    renderFrames(kBlockFrames * 4);
    sound.rendering = false;
    sound.stopped = true;
    clearInterval(sound.clockTimer);
    sound.clockTimer = null;
    if (sound.kind === 'worklet') {
      sound.node.port.postMessage({type: 'end'});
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
      sound.changeWaiters.push(finish);
      timer = setTimeout(() => {
        sound.changeWaiters = sound.changeWaiters.filter((other) => other !== finish);
        resolve();
      }, timeoutMs);
    });
  }

  // What the worklet has played from its first block on, or null without a capturing worklet.
  function captured() {
    if (sound.kind !== 'worklet' || !capture) {
      return Promise.resolve(null);
    }
    return new Promise((resolve) => {
      sound.capturedWaiter = resolve;
      sound.node.port.postMessage({type: 'captured'});
    });
  }

  function state() {
    return {
      kind: sound.kind, silentBecause: sound.silentBecause,
      switchedAtFrames: sound.switchedAtFrames, switchedAtMs: sound.switchedAtMs,
      preparedAtMs: sound.preparedAtMs, resumedAtMs: sound.resumedAtMs,
      sampleRateHz: sound.sampleRateHz,
      renderedFrames: sound.renderedFrames, playedFrames: sound.playedFrames,
      outputFrames: sound.outputFrames, missingFrames: sound.missingFrames,
      silentFrames: sound.silentFrames, renderMs: sound.renderMs,
      firstReport: sound.firstReport, lastReport: sound.lastReport,
    };
  }

  return {makeAudio, prepare, start, stop, waitForChange, wake, captured, state};
}
