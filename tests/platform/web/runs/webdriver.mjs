// WebKitGTK (Safari's engine, as Debian ships it) through its WebDriver server, WebKitWebDriver,
// which starts the engine's MiniBrowser in automation mode: a small client of the W3C WebDriver
// protocol over HTTP, and a page with the calls the checks make of a Puppeteer page
// (web_test.mjs): goto, reload, evaluate, waitForFunction, click, keyboard.press, close. The
// clicks and keys are real input events of the engine, as a user's are.

import {spawn} from 'node:child_process';
import net from 'node:net';

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const {port} = server.address();
      server.close(() => resolve(port));
    });
  });
}

function sleepMs(durationMs) {
  return new Promise((resolve) => setTimeout(resolve, durationMs));
}

// WebDriver's codes of the named keys.
const kKeyCodes = {Enter: '\uE007', Tab: '\uE004', Shift: '\uE008', Escape: '\uE00C'};

class WebDriverPage {
  constructor(base) {
    this.base = base;
  }

  async command(method, path, body) {
    const response = await fetch(`${this.base}${path}`, {
      method,
      headers: {'Content-Type': 'application/json'},
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) {
      const {error, message} = answer.value || {};
      throw new Error(`WebDriver ${method} ${path}: ${error}: ${message}`);
    }
    return answer.value;
  }

  goto(url) {
    return this.command('POST', '/url', {url});
  }

  reload() {
    return this.command('POST', '/refresh', {});
  }

  // `fn(...args)` in the page; a promise it returns is awaited there. Its value comes back as
  // JSON, and an error it throws is thrown here.
  async evaluate(fn, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => (${fn}).apply(null, Array.from(arguments).slice(0, -1)))
          .then((value) => done({value: value === undefined ? null : value}),
                (error) => done({error: String(error && error.stack || error)}));`;
    const answer = await this.command('POST', '/execute/async', {script, args});
    if (answer.error) {
      throw new Error(answer.error);
    }
    return answer.value;
  }

  // Polls `condition(argument)` in the page every `polling` ms until it is true; rejects after
  // `timeout` ms, as Puppeteer's waitForFunction does.
  async waitForFunction(condition, {timeout = 30000, polling = 50} = {}, argument = null) {
    const endMs = Date.now() + timeout;
    for (;;) {
      if (await this.evaluate(condition, argument)) {
        return true;
      }
      if (Date.now() > endMs) {
        throw new Error(`waitForFunction: not true within ${timeout} ms`);
      }
      await sleepMs(polling);
    }
  }

  async click(selector) {
    const element = await this.command('POST', '/element', {using: 'css selector', value: selector});
    const id = Object.values(element)[0];
    await this.command('POST', `/element/${id}/click`, {});
  }

  get keyboard() {
    return {
      press: async (key) => {
        const value = kKeyCodes[key] || key;
        await this.command('POST', '/actions', {actions: [{type: 'key', id: 'keyboard', actions: [
          {type: 'keyDown', value}, {type: 'keyUp', value}]}]});
        await this.command('DELETE', '/actions');
      },
    };
  }

  async close() {
    await this.command('DELETE', '', undefined).catch(() => {});
  }
}

// Starts WebKitWebDriver (its environment `env`, which holds the X display and the sound server)
// and one session with MiniBrowser at `binary`. Returns {page, version, close()}.
export async function launchWebKit({driver, binary, env}) {
  const port = await freePort();
  const server = spawn(driver, [`--port=${port}`], {env, stdio: ['ignore', 'pipe', 'pipe']});
  let output = '';
  server.stdout.on('data', (data) => {
    output += data;
  });
  server.stderr.on('data', (data) => {
    output += data;
  });
  const root = `http://127.0.0.1:${port}`;
  let ready = false;
  for (let i = 0; i < 100 && !ready; i += 1) {
    ready = await fetch(`${root}/status`).then((response) => response.ok, () => false);
    if (!ready) {
      await sleepMs(100);
    }
  }
  if (!ready) {
    server.kill();
    throw new Error(`WebKitWebDriver did not answer: ${output}`);
  }
  const response = await fetch(`${root}/session`, {
    method: 'POST',
    headers: {'Content-Type': 'application/json'},
    body: JSON.stringify({capabilities: {alwaysMatch: {
      'webkitgtk:browserOptions': {binary, args: ['--automation']},
    }}}),
  });
  const answer = await response.json();
  if (!response.ok) {
    server.kill();
    throw new Error(`WebKitWebDriver gave no session: ${JSON.stringify(answer)} ${output}`);
  }
  const {sessionId, capabilities} = answer.value;
  const page = new WebDriverPage(`${root}/session/${sessionId}`);
  await page.command('POST', '/window/rect', {width: 960, height: 640}).catch(() => {});
  return {
    page,
    version: `${capabilities.browserName} ${capabilities.browserVersion}`,
    async close() {
      await page.close();
      server.kill();
    },
  };
}
