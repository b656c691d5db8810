// The page's half of the sound output: the audio context and its worklet (speaker_worklet.js, the
// audio thread's half), made as the page loads, resumed after the start gesture. The sound itself
// never passes through this side's code: the program's worker renders it (sound_clock.js,
// beside the run) and, once the output runs, posts its blocks to the worklet through a port of
// their own, which this side makes and hands to both. The run starts on the worker's clock
// (silent) at the gesture, whatever the audio does; once the audio output really runs, the samples
// go to the worklet from then on.

const kSilentRateHz = 48000;
// The output runs once it has taken this many samples from the worklet: a context whose resume
// has settled (or not) says nothing of that.
const kRunningProofFrames = 512;
// WebKit (Safari and WebKitGTK name this vendor) hands the messages between a worker and a
// worklet over through the page's main thread: with the page held, the blocks wait as long on
// their way (sound_clock.js renders further ahead there). Chromium and Firefox pass them straight
// across.
const kBlocksThroughPage = navigator.vendor === 'Apple Computer, Inc.';

// `capture`: the worklet keeps a copy of what it plays, for the page's tests. `workletUrl()`: where
// the worklet's module is (the page fetches it as it loads, so that the audio needs no network at
// the gesture). `outputRuns(port)`: the output runs, and `port` takes the blocks to its worklet;
// `outputLost(why)`: the output cannot start.
export function createSound({capture, workletUrl, outputRuns, outputLost}) {
  const sound = {
    preparedAtMs: null,  // when the gesture set the run's rate
    resumedAtMs: null,   // when the page resumed the audio
    output: {outputFrames: 0, missingFrames: 0, silentFrames: 0, queuedFrames: 0},
    program: {kind: 'none'},  // the worker's clock, as it last told it
    node: null,
    runEnded: false,
    capturedWaiter: null,
    outputWaiter: null,  // told of each report while the start waits for the output to run
  };

  function receiveFromWorklet(message) {
    if (message.type === 'output') {
      sound.output = message;
      if (sound.outputWaiter) {
        sound.outputWaiter();
      }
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
        if (sound.output.outputFrames >= kRunningProofFrames) {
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

  // The worklet gets one end of a channel of its own, the worker the other.
  function connectOutput(context) {
    if (sound.runEnded) {
      closeAudio(context);
      return;
    }
    const channel = new MessageChannel();
    sound.node.port.postMessage({type: 'connect', port: channel.port1}, [channel.port1]);
    outputRuns(channel.port2);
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

  // Called in the start gesture, before the run starts: {clock, resume}. `clock` is what the run's
  // clock starts with (sound_clock.js's configure): the context's rate where there is one, so that
  // its output can take the samples over. `resume` resumes the audio: the page calls it once the
  // run's first screen is drawn (a resume held up WebKit's next frame by 0.3 to 0.45 s), while the
  // browser still lets the audio start. Whatever the audio then does (a resume that never settles
  // or fails, a context left suspended, no output device), the run goes on, and the worklet takes
  // over once its output runs.
  function prepare() {
    sound.preparedAtMs = performance.now();
    const {context, running, why} = makeAudio();
    if (!context) {
      return {clock: {sampleRateHz: kSilentRateHz, why, awaitingOutput: false}, resume: () => {}};
    }
    let connected = false;
    const giveUp = (error) => {
      if (!connected) {
        outputLost(`the audio cannot start: ${error}`);
        closeAudio(context);
      }
    };
    running.then(() => {
      connected = true;
      connectOutput(context);
    }, giveUp);
    return {
      clock: {sampleRateHz: context.sampleRate, why: 'the audio output had not run yet',
              awaitingOutput: true, blocksThroughPage: kBlocksThroughPage},
      resume: () => {
        sound.resumedAtMs = performance.now();
        // Whether and when it settles is the browser's.
        context.resume().catch(giveUp);
      },
    };
  }

  // The worker's clock as it reports it.
  function programSays(state) {
    sound.program = state;
  }

  // The run has ended: an output that comes up from now on is closed.
  function ended() {
    sound.runEnded = true;
  }

  // What the worklet has played from its first block on, or null without a capturing worklet.
  function captured() {
    if (!sound.node || !capture) {
      return Promise.resolve(null);
    }
    return new Promise((resolve) => {
      sound.capturedWaiter = resolve;
      sound.node.port.postMessage({type: 'captured'});
    });
  }

  // The worker's clock, with the worklet's latest counts and the page's own times.
  function state() {
    const {outputFrames, missingFrames, silentFrames, queuedFrames} = sound.output;
    return {
      ...sound.program, outputFrames, missingFrames, silentFrames, queuedFrames,
      preparedAtMs: sound.preparedAtMs, resumedAtMs: sound.resumedAtMs,
    };
  }

  return {makeAudio, audioContext: () => audio && audio.context, prepare, programSays, ended,
          captured, state};
}
