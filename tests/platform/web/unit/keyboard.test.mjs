// The page's key translation (keyboard.js of the built site, whose key values the build writes in
// from the core's key event), below the browser: keydown events as plain objects, the way each
// browser and layout reports them, against the key event the run must get.
//
//   VARNTESS_SITE=build-web/site node --test tests/platform/web/unit/

import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import path from 'node:path';
import process from 'node:process';
import {test} from 'node:test';
import {pathToFileURL} from 'node:url';

import {importSiteModule} from './site_module.mjs';

const site = process.env.VARNTESS_SITE || path.resolve('build-web/site');
const {Key, createKeyQueue, keyEventOf, kTapKeyEvent, movesFocus, packKeyEvent} =
    await importSiteModule(pathToFileURL(path.join(site, 'keyboard.js')));

const kShift = 1;
const kCtrl = 2;
const kAlt = 4;

// A keydown event: `key`, `code`, the modifier flags, and AltGr through getModifierState.
function keydown(key, {code = '', shift = false, ctrl = false, alt = false, meta = false,
                       altGraph = false, composing = false} = {}) {
  return {key, code, shiftKey: shift, ctrlKey: ctrl, altKey: alt, metaKey: meta,
          isComposing: composing, getModifierState: (name) => name === 'AltGraph' && altGraph};
}

const character = (text, bits = 0) => packKeyEvent(Key.Character, bits, text.codePointAt(0));

test('each browser key press comes to its key event', () => {
  const table = [
    ['a plain letter', keydown('a', {code: 'KeyA'}), character('a')],
    ['a shifted letter keeps its shift', keydown('A', {code: 'KeyA', shift: true}),
     character('A', kShift)],
    ['Enter is its character', keydown('Enter', {code: 'NumpadEnter'}), character('\r')],
    ['Escape', keydown('Escape', {code: 'Escape'}), character('\x1b')],
    ['Backspace', keydown('Backspace', {code: 'Backspace'}), character('\b')],
    ['Ctrl-Tab is a key of the run', keydown('Tab', {code: 'Tab', ctrl: true}),
     character('\t', kCtrl)],
    ['F1', keydown('F1', {code: 'F1'}), packKeyEvent(Key.F1, 0, 0)],
    ['Alt-F12', keydown('F12', {code: 'F12', alt: true}), packKeyEvent(Key.F12, kAlt, 0)],
    ['Ctrl-Left', keydown('ArrowLeft', {code: 'ArrowLeft', ctrl: true}),
     packKeyEvent(Key.Left, kCtrl, 0)],
    ['Shift-Delete', keydown('Delete', {code: 'Delete', shift: true}),
     packKeyEvent(Key.Delete, kShift, 0)],
    ['the keypad\'s 5 with Num Lock off', keydown('Clear', {code: 'Numpad5'}),
     packKeyEvent(Key.KeypadCentre, 0, 0)],
    ['a letter of another layout', keydown('é', {code: 'Digit2'}), character('é')],
    ['a character beyond 16 bits', keydown('😀', {code: 'KeyQ'}), character('😀')],
    // Windows reports AltGr as Ctrl and Alt held: the character is the layout's, unmodified.
    ['AltGr on Windows', keydown('@', {code: 'KeyQ', ctrl: true, alt: true, altGraph: true}),
     character('@')],
    // With Ctrl or Alt, a letter of another alphabet (or a Mac's Option sign) is its US key.
    ['Ctrl on a Russian layout', keydown('ф', {code: 'KeyA', ctrl: true}), character('a', kCtrl)],
    ['Option on a Mac', keydown('å', {code: 'KeyA', alt: true}), character('a', kAlt)],
    ['Ctrl on a sign key of another layout', keydown('ü', {code: 'BracketLeft', ctrl: true}),
     character('[', kCtrl)],
    ['Ctrl on a key with no US place keeps its character',
     keydown('ü', {code: 'IntlBackslash', ctrl: true}), character('ü', kCtrl)],
  ];
  for (const [what, event, expected] of table) {
    assert.equal(keyEventOf(event), expected, what);
  }
});

test('a press that is no key of the PC stays the browser\'s', () => {
  const table = [
    ['a modifier alone', keydown('Shift', {code: 'ShiftLeft', shift: true})],
    ['a dead key', keydown('Dead', {code: 'BracketLeft'})],
    ['a shortcut with Meta', keydown('c', {code: 'KeyC', meta: true})],
    ['a key still being composed', keydown('a', {code: 'KeyA', composing: true})],
    ['a key the browser cannot name', keydown('Unidentified')],
    ['a named key of no PC key', keydown('AudioVolumeUp', {code: 'AudioVolumeUp'})],
  ];
  for (const [what, event] of table) {
    assert.equal(keyEventOf(event), null, what);
  }
});

test('Tab and Shift-Tab move the focus; with Ctrl, Alt or Meta they do not', () => {
  assert.equal(movesFocus(keydown('Tab')), true);
  assert.equal(movesFocus(keydown('Tab', {shift: true})), true);
  for (const held of [{ctrl: true}, {alt: true}, {meta: true}]) {
    assert.equal(movesFocus(keydown('Tab', held)), false, JSON.stringify(held));
  }
  assert.equal(movesFocus(keydown('Enter')), false);
});

test('a tap hands the run Enter', () => {
  assert.equal(kTapKeyEvent, keyEventOf(keydown('Enter', {code: 'Enter'})));
});

test('the key queue gives its events in order and wakes a wait', async () => {
  const queue = createKeyQueue();
  assert.equal(queue.take(), -1);
  const waiting = queue.wait(60000);
  queue.push(5);
  queue.push(7);
  assert.equal(await waiting, 1);
  assert.equal(await queue.wait(60000), 1, 'an event already waiting answers at once');
  assert.equal(queue.take(), 5);
  assert.equal(queue.take(), 7);
  assert.equal(queue.take(), -1);
  queue.push(9);
  queue.drop();
  assert.equal(queue.take(), -1, 'dropped events are gone');
  assert.equal(await queue.wait(1), 0, 'a wait with no event ends with none');
});

// Through the core's own PC key table (the native build's key_texts helper, which the web stage
// names in VARNTESS_KEY_TEXTS): each key value the build wrote in is the core's key.
test('every key value is the core\'s: each key comes to its PC scan code',
     {skip: !process.env.VARNTESS_KEY_TEXTS && 'no key_texts helper named'}, () => {
  const scanCodes = {
    F1: '3b', F2: '3c', F3: '3d', F4: '3e', F5: '3f', F6: '40', F7: '41', F8: '42', F9: '43',
    F10: '44', F11: '85', F12: '86', Up: '48', Down: '50', Left: '4b', Right: '4d', Home: '47',
    End: '4f', PageUp: '49', PageDown: '51', Insert: '52', Delete: '53', KeypadCentre: '4c',
  };
  const names = Object.keys(Key).filter((name) => name !== 'Character');
  assert.deepEqual(names.sort(), Object.keys(scanCodes).sort());
  const events = names.map((name) => packKeyEvent(Key[name], 0, 0));
  events.push(character('a'));
  const texts = execFileSync(process.env.VARNTESS_KEY_TEXTS, events.map(String),
                             {encoding: 'utf8'}).split('\n');
  names.forEach((name, i) => assert.equal(texts[i], `00${scanCodes[name]}`, name));
  assert.equal(texts[names.length], '61', 'a character key');
});
