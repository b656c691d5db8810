// What the page's tests (tests/platform/web/runs/web_test.mjs) read of the page and the run, as
// `window.varntessPage`. Nothing of the run depends on it.

import {keyEventOf} from './keyboard.js';

export function installTestHooks({screen, files, sound, timings, turns, run, start, takenKeys}) {
  window.varntessPage = {
    transcript: () => screen.transcript(),
    screenText: () => screen.text(),
    // The printed lines as the log holds them, and what has been handed to a screen reader.
    lines: () => screen.lines(),
    said: () => screen.said(),
    // The screen's scale and where the bar is.
    fitting: () => screen.fitting(),
    resultFile: () => files.resultFile(),
    get finished() {
      return run.finished;
    },
    get atKeyWait() {
      return run.atKeyWait;
    },
    // The key event the page makes of a keydown event with `key` and the rest of `init` (`code`,
    // `shiftKey`, `ctrlKey`, `altKey`, `metaKey`, `modifierAltGraph`), as the number it hands the
    // run, or null for no key.
    keyEvent: (key, init = {}) => keyEventOf(new KeyboardEvent('keydown', {key, ...init})),
    // The key events the run has taken, in order.
    takenKeys: () => takenKeys.slice(),
    start,
    timings,
    turns,
    get sound() {
      return sound.state();
    },
    capturedSound: () => sound.captured(),
    // The page's audio context, which a test may suspend and resume; null without audio.
    audioContext: () => sound.audioContext(),
  };
}
