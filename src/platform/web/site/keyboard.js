// The page's keyboard: each browser key press as one key event of the core (which key, the
// modifiers held, the character it gives; src/services/key_event.h), packed into one number for
// the web machine's key poll (src/platform/web/page_bridge.cpp and web_machine.cpp), which hands
// the event to the core's PC key table (src/services/pc_keys.h). The page decides no PC key text.

// The values of the core's `Key` enumerators, written in from src/services/key_event.h when the
// site is built (site.cmake).
export const Key = Object.freeze(@VARNTESS_KEY_VALUES@);

// One number per event: key + 256 * modifier bits + 2048 * character.
const kShiftBit = 1;
const kCtrlBit = 2;
const kAltBit = 4;
const kModifierFactor = 256;
const kCharacterFactor = 2048;

export function packKeyEvent(key, modifierBits, character) {
  return key + (kModifierFactor * modifierBits) + (kCharacterFactor * character);
}

// Keys without a character, by the browser's key names. "Clear" is the keypad's 5 with Num Lock
// off.
const namedKeys = {
  F1: Key.F1, F2: Key.F2, F3: Key.F3, F4: Key.F4, F5: Key.F5, F6: Key.F6, F7: Key.F7, F8: Key.F8,
  F9: Key.F9, F10: Key.F10, F11: Key.F11, F12: Key.F12, ArrowUp: Key.Up, ArrowDown: Key.Down,
  ArrowLeft: Key.Left, ArrowRight: Key.Right, Home: Key.Home, End: Key.End, PageUp: Key.PageUp,
  PageDown: Key.PageDown, Insert: Key.Insert, Delete: Key.Delete, Clear: Key.KeypadCentre,
};

// Keys the browser names but whose character the core knows by its code.
const namedCharacters = {Enter: 13, Tab: 9, Backspace: 8, Escape: 27};

// The key that a tap, a click or the page's key button hands the run at its key wait: Enter.
export const kTapKeyName = 'Enter';
export const kTapKeyEvent = packKeyEvent(Key.Character, 0, namedCharacters[kTapKeyName]);

// Tab and Shift-Tab move the focus, as on any page; the run never takes them.
export function movesFocus(event) {
  return event.key === 'Tab' && !event.ctrlKey && !event.altKey && !event.metaKey;
}

// The character of a key's place on the US layout, by the browser's key codes: what Ctrl and Alt
// combine with where the layout gives that place another character (a Cyrillic or Greek letter,
// or the sign the Option key of a Mac makes of it).
const placeCharacters = {
  Minus: '-', Equal: '=', BracketLeft: '[', BracketRight: ']', Backslash: '\\', Semicolon: ';',
  Quote: '\'', Backquote: '`', Comma: ',', Period: '.', Slash: '/', Space: ' ',
};

function placeCharacter(code) {
  if (/^Key[A-Z]$/.test(code)) {
    return code.slice(3).toLowerCase();
  }
  if (/^Digit[0-9]$/.test(code)) {
    return code.slice(5);
  }
  return placeCharacters[code] || null;
}

function isAscii(text) {
  return text.codePointAt(0) < 128;
}

// The key event of a browser keydown event (`key`, `code`, the modifier flags), packed; null for
// a press that is no key of the PC: a modifier alone, a dead key, a key still being composed, a
// key the browser cannot name, or one held with the Meta key, which the PC does not have (those
// stay the browser's).
export function keyEventOf(event) {
  if (event.isComposing || event.metaKey) {
    return null;
  }
  // AltGr makes a character of the layout; on Windows it also reports Ctrl and Alt held.
  const altGraph = typeof event.getModifierState === 'function' &&
                   event.getModifierState('AltGraph');
  const ctrl = Boolean(event.ctrlKey) && !altGraph;
  const alt = Boolean(event.altKey) && !altGraph;
  const modifierBits = (event.shiftKey ? kShiftBit : 0) | (ctrl ? kCtrlBit : 0) |
                       (alt ? kAltBit : 0);
  const {key} = event;
  if (key in namedKeys) {
    return packKeyEvent(namedKeys[key], modifierBits, 0);
  }
  if (key in namedCharacters) {
    return packKeyEvent(Key.Character, modifierBits, namedCharacters[key]);
  }
  if (typeof key !== 'string' || [...key].length !== 1) {
    return null;
  }
  let character = key;
  if ((ctrl || alt) && !isAscii(key)) {
    character = placeCharacter(event.code) || key;
  }
  return packKeyEvent(Key.Character, modifierBits, character.codePointAt(0));
}

// The key events typed and not yet taken by the run, in order, and the waits for the next one.
export function createKeyQueue() {
  let waiting = [];
  let wakers = [];

  function wakeAll() {
    const woken = wakers;
    wakers = [];
    for (const wake of woken) {
      wake();
    }
  }

  return {
    push(event) {
      waiting.push(event);
      wakeAll();
    },
    // The next key event, or -1 when none is waiting.
    take() {
      return waiting.length > 0 ? waiting.shift() : -1;
    },
    drop() {
      waiting = [];
    },
    // A promise of 1 once a key event is waiting (at once when one is), or 0 after `timeoutMs`.
    wait(timeoutMs) {
      if (waiting.length > 0) {
        return Promise.resolve(1);
      }
      return new Promise((resolve) => {
        let timer = null;
        const wake = () => {
          clearTimeout(timer);
          resolve(waiting.length > 0 ? 1 : 0);
        };
        wakers.push(wake);
        timer = setTimeout(() => {
          wakers = wakers.filter((other) => other !== wake);
          resolve(waiting.length > 0 ? 1 : 0);
        }, timeoutMs);
      });
    },
  };
}
