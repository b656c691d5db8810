// The page's sound output. Its counterpart is the web machine's sound (src/platform/web/
// web_sound.cpp: the speaker renderer behind `_varntess_render_block`, and page_bridge.cpp's
// startSound, stopSound, waitForSoundChange and wakeSoundWait); the audio thread's half is
// speaker_worklet.js. The rendered samples set the player's tick, and the page's own clock sets
// when they are rendered, so the run keeps the same time whether its samples are heard or not:
// they go to the worklet once the audio output really runs, and nowhere before (the silent clock).

// Samples rendered ahead of the clock: enough to ride out a busy moment of the page, short enough
// that the tick runs close to what is heard.
const kLeadFrames = 3072;
const kBlockFrames = 256;
const kSilentRateHz = 48000;
const kClockPeriodMs = 4;
// How long the run waits for the audio output to show that it runs before it starts on the silent
// clock; an output that comes up later takes the sound from then on.
export const kAudioWaitMs = 1500;
// The output runs once it has taken this many samples from the worklet: a context whose resume
// has settled (or not) says nothing of that.
const kRunningProofFrames = 512;

function sleepMs(durationMs) {
  return new Promise((resolve) => setTimeout(resolve, durationMs));
}

// `render(frames, sampleRateHz)` renders the next block and returns its samples (a Float32Array
// the sound may keep). `capture`: the worklet keeps a copy of what it plays, for the page's tests.
// `audioWaitMs`: how long the start waits for the audio output.
export function createSound({render, capture, audioWaitMs}) {
  const sound = {
    kind: 'none',         // 'worklet' once the audio output runs, 'silent' before
    silentBecause: null,  // why the run started without the audio output
    switchedAtFrames: null,  // the first sample that went to the worklet, if not the run's first
    sampleRateHz: kSilentRateHz,
    renderedFrames: 0,
    playedFrames: 0,      // the rendered samples the worklet has played
    playedBaseFrames: 0,  // the sample of the run that the worklet's first block began with
    clockOffsetFrames: 0,  // how far the audio output is behind the page's clock by its late start
    // While an output that is late may still come up: the last blocks rendered on the silent clock,
    // kLeadFrames of them, which it plays first.
    recentBlocks: null,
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

  // Resolves once the worklet's output has taken kRunningProofFrames samples; rejects where the
  // worklet cannot be made or the context refuses to resume.
  async function startWorklet(context, resumed) {
    await context.audioWorklet.addModule('speaker_worklet.js');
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
    await Promise.race([running, resumed.then(() => running)]);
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

  // The output has come up while the run goes on silently. It starts with the last kLeadFrames
  // rendered, which then stand for the lead, and is that much behind the page's clock from then
  // on: the tick goes on at the same time, and what the run rendered before them is not heard.
  function switchToWorklet(context) {
    const recent = sound.recentBlocks || [];
    sound.recentBlocks = null;
    if (!sound.rendering) {
      closeAudio(context);
      return;
    }
    const replayedFrames = recent.reduce((sum, block) => sum + block.length, 0);
    sound.context = context;
    sound.kind = 'worklet';
    sound.switchedAtFrames = sound.renderedFrames - replayedFrames;
    sound.playedBaseFrames = sound.switchedAtFrames - sound.playedFrames;
    sound.clockOffsetFrames = -replayedFrames;
    for (const block of recent) {
      sound.node.port.postMessage(block, [block.buffer]);
    }
    renderAhead();
  }

  // Called in the start gesture, where the browser lets the audio start, and resolves within
  // `audioWaitMs` whatever the audio does (a resume that never settles or fails, a context
  // left suspended, no output device, no audio at all): with the worklet once its output runs,
  // else with the silent clock.
  async function prepare() {
    const AudioContextKind = window.AudioContext || window.webkitAudioContext;
    if (!AudioContextKind || !window.AudioWorkletNode) {
      useSilentClock('this browser has no audio', kSilentRateHz);
      return;
    }
    let context = null;
    try {
      context = new AudioContextKind({latencyHint: 'interactive'});
    } catch (error) {
      useSilentClock(`the audio cannot start: ${error}`, kSilentRateHz);
      return;
    }
    // Asked for inside the gesture; whether and when it settles is the browser's.
    const resumed = context.resume();
    resumed.catch(() => {});
    const attempt = startWorklet(context, resumed);
    const outcome = await Promise.race([
      attempt.then(() => 'runs', (error) => `the audio cannot start: ${error}`),
      sleepMs(audioWaitMs).then(() => 'late'),
    ]);
    if (outcome === 'runs') {
      sound.context = context;
      sound.sampleRateHz = context.sampleRate;
      sound.kind = 'worklet';
    } else if (outcome === 'late') {
      useSilentClock(`the audio output did not run within ${audioWaitMs} ms`,
                     context.sampleRate);
      sound.recentBlocks = [];
      attempt.then(() => switchToWorklet(context), () => {
        sound.recentBlocks = null;
        closeAudio(context);
      });
    } else {
      closeAudio(context);
      useSilentClock(outcome, kSilentRateHz);
    }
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
      while (keptFrames - recent[0].length >= kLeadFrames) {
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
      switchedAtFrames: sound.switchedAtFrames, sampleRateHz: sound.sampleRateHz,
      renderedFrames: sound.renderedFrames, playedFrames: sound.playedFrames,
      outputFrames: sound.outputFrames, missingFrames: sound.missingFrames,
      silentFrames: sound.silentFrames, renderMs: sound.renderMs,
      firstReport: sound.firstReport, lastReport: sound.lastReport,
    };
  }

  return {prepare, start, stop, waitForChange, wake, captured, state};
}
