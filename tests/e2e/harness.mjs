// Drives the real application through WebKitWebDriver (W3C WebDriver over
// HTTP). Every app gets its own HOME and XDG folders, so no test touches a
// real user's files.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import net from 'node:net';

export const ROOT = resolve(import.meta.dirname, '../..');
export const BINARY = process.env.NUVRA_BINARY ?? join(ROOT, 'build', 'nuvra');

/** A loopback port nothing listens on now. */
export async function freePort() {
  return new Promise((res, rej) => {
    const srv = net.createServer();
    srv.unref();
    srv.on('error', rej);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
  });
}

async function waitForPort(port, ms) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const ok = await new Promise((res) => {
      const s = net.connect(port, '127.0.0.1', () => { s.end(); res(true); });
      s.on('error', () => res(false));
    });
    if (ok) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`WebDriver did not listen on ${port}`);
}

/** A loopback address on a free port, for the app's companion server (NUVRA_COMPANION_ADDR). */
export async function companionAddress() {
  return `127.0.0.1:${await freePort()}`;
}

/** curl, quiet but for errors and giving up after ten seconds; what it printed. */
export const curl = (...args) => execFileSync('curl', ['-sS', '--max-time', '10', ...args], { encoding: 'utf8' });

/** Waits until the app's companion server at `addr` answers that its status is ok. */
export function waitForCompanion(app, addr) {
  return app.waitFor(() => {
    try {
      return JSON.parse(curl(`http://${addr}/api/status`)).status === 'ok';
    } catch {
      return false;
    }
  });
}

/** A folder tree standing in for one user's home. */
export function makeHome() {
  const home = mkdtempSync(join(tmpdir(), 'nuvra-e2e-'));
  return {
    home,
    env: {
      HOME: home,
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_CACHE_HOME: join(home, '.cache'),
      XDG_STATE_HOME: join(home, '.local/state'),
    },
    dataDir: join(home, '.local/share', 'app.nuvra.desktop'),
    configDir: join(home, '.config', 'app.nuvra.desktop'),
    remove: () => rmSync(home, { recursive: true, force: true }),
  };
}

export class App {
  constructor(driver, port, session, home) {
    this.driver = driver;
    this.port = port;
    this.session = session;
    this.home = home;
  }

  /** Starts the app under WebKitWebDriver and waits for its page to load. */
  static async start({ home = makeHome(), env = {}, args = [], binary = BINARY } = {}) {
    if (!existsSync(binary)) throw new Error(`${binary} is missing: build with make host`);
    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
      env: { ...process.env, ...home.env, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    driver.output = '';
    driver.stdout.on('data', (d) => (driver.output += d));
    driver.stderr.on('data', (d) => (driver.output += d));
    await waitForPort(port, 10000);
    const res = await fetch(`http://127.0.0.1:${port}/session`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({
        capabilities: {
          alwaysMatch: {
            pageLoadStrategy: 'normal',
            timeouts: { pageLoad: 15000, script: 15000 },
            'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] },
          },
        },
      }),
    });
    const body = await res.json();
    if (!res.ok) {
      driver.kill('SIGKILL');
      throw new Error(`session failed: ${JSON.stringify(body)}\n${driver.output}`);
    }
    const app = new App(driver, port, body.value.sessionId, home);
    await app.waitFor(() => app.execute('return document.readyState === "complete" && !!document.getElementById("root")?.firstChild'), 15000);
    return app;
  }

  async cmd(method, path, body) {
    const res = await fetch(`http://127.0.0.1:${this.port}/session/${this.session}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  execute(script, args = []) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }

  executeAsync(script, args = []) {
    return this.cmd('POST', '/execute/async', { script, args });
  }

  /** Calls a host command through the page's bridge: {ok, value} or {ok:false, error}. */
  invoke(command, args) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__NUVRA_HOST__.invoke(arguments[0], arguments[1])
         .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`,
      [command, args],
    );
  }

  /** Sends one W3C input-action sequence list and releases every input afterwards. */
  async actions(sources) {
    await this.cmd('POST', '/actions', { actions: sources });
    await this.cmd('DELETE', '/actions');
  }

  /**
   * A mouse gesture in page (viewport) pixels: `steps` is a list of
   * {x, y} moves, {down: button} and {up: button} (0 left, 1 middle, 2 right),
   * {pause: ms}. Moves take `moveMs` each so the page sees separate events.
   */
  mouse(steps, { moveMs = 16 } = {}) {
    const list = steps.map((s) => {
      if ('down' in s) return { type: 'pointerDown', button: s.down };
      if ('up' in s) return { type: 'pointerUp', button: s.up };
      if ('pause' in s) return { type: 'pause', duration: s.pause };
      return { type: 'pointerMove', x: Math.round(s.x), y: Math.round(s.y), duration: s.duration ?? moveMs, origin: 'viewport' };
    });
    return this.actions([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: list }]);
  }

  /** A left-button drag from one point to another through `n` intermediate moves. */
  drag(from, to, { n = 8, button = 0 } = {}) {
    const steps = [{ x: from.x, y: from.y }, { down: button }];
    for (let i = 1; i <= n; i++) steps.push({ x: from.x + ((to.x - from.x) * i) / n, y: from.y + ((to.y - from.y) * i) / n });
    steps.push({ up: button });
    return this.mouse(steps);
  }

  click(x, y, button = 0) {
    return this.mouse([{ x, y }, { down: button }, { up: button }]);
  }

  doubleClick(x, y) {
    return this.mouse([{ x, y }, { down: 0 }, { up: 0 }, { down: 0 }, { up: 0 }]);
  }

  /**
   * Presses keys as a user does: each entry is a WebDriver key value (a
   * character, or one of KEY below) or an array pressed together (modifiers
   * first, released in reverse).
   */
  keys(...entries) {
    const list = [];
    for (const e of entries) {
      const chord = Array.isArray(e) ? e : [e];
      for (const k of chord) list.push({ type: 'keyDown', value: k });
      for (const k of [...chord].reverse()) list.push({ type: 'keyUp', value: k });
    }
    return this.actions([{ type: 'key', id: 'keyboard', actions: list }]);
  }

  /** Types text into whatever has focus, key by key. */
  type(text) {
    return this.keys(...[...text]);
  }

  async screenshot() {
    return Buffer.from(await this.cmd('GET', '/screenshot'), 'base64');
  }

  async waitFor(fn, ms = 10000) {
    const end = Date.now() + ms;
    let last;
    while (Date.now() < end) {
      try {
        last = await fn();
        if (last) return last;
      } catch (e) {
        last = e;
      }
      await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error(`condition not met in ${ms} ms (last: ${last})`);
  }

  /** Ends the session (which closes the window and so the app) and the driver. */
  /** Process ids of the app (the driver's child) and its web processes. */
  appPid() {
    try {
      const out = execFileSync('pgrep', ['-P', String(this.driver.pid)]).toString().trim();
      return out ? Number(out.split('\n')[0]) : null;
    } catch {
      return null;
    }
  }

  /**
   * Ends the app the way a desktop session does (SIGTERM: the window closes
   * after the page has flushed its save), then the driver.
   */
  async stop({ keepHome = false } = {}) {
    const pid = this.appPid();
    if (pid) {
      try {
        process.kill(pid, 'SIGTERM');
      } catch {
        // already gone
      }
    }
    // Closing is asynchronous (the page flushes its save first): wait for the app to end.
    const end = Date.now() + 5000;
    const alive = () => {
      try {
        return !/^\d+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
      } catch {
        return false;
      }
    };
    while (pid && Date.now() < end && alive()) await new Promise((r) => setTimeout(r, 50));
    try {
      await fetch(`http://127.0.0.1:${this.port}/session/${this.session}`, { method: 'DELETE' });
    } catch {
      // The driver may already be gone.
    }
    this.driver.kill('SIGTERM');
    await new Promise((r) => (this.driver.exitCode !== null ? r() : this.driver.once('exit', r)));
    if (!keepHome) this.home.remove();
  }
}

/** WebDriver key values for keys without a printable character. */
export const KEY = {
  ctrl: '\uE009',
  shift: '\uE008',
  alt: '\uE00A',
  meta: '\uE03D',
  escape: '\uE00C',
  enter: '\uE007',
  tab: '\uE004',
  backspace: '\uE003',
  delete: '\uE017',
  space: '\uE00D',
  left: '\uE012',
  up: '\uE013',
  right: '\uE014',
  down: '\uE015',
};

/**
 * Runs xdotool on the test's X display, for what WebDriver cannot send
 * (a middle-button press, native GTK dialogs, another keyboard layout).
 */
export function xdotool(...args) {
  return execFileSync('xdotool', args.map(String), { encoding: 'utf8' }).trim();
}

/** Fills the X clipboard (selection "clipboard") with a file's bytes under a MIME type; returns the xclip process. */
export function fillClipboard(path, mime) {
  const child = spawn('xclip', ['-selection', 'clipboard', '-t', mime, '-i', path], { stdio: 'ignore' });
  return child;
}

/** Waits for a visible X window of exactly that title; its id. */
export async function waitForWindow(title, ms = 15000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    try {
      const id = xdotool('search', '--onlyvisible', '--name', `^${title}$`).split('\n')[0];
      if (id) return id;
    } catch {
      // xdotool exits 1 while nothing matches
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`no "${title}" window within ${ms} ms`);
}

/**
 * Answers the native save dialog as a user does: focus it, type in front of
 * the name it suggests (a folder ending in "/"), or replace the name with
 * `replace` (a whole path), then Return.
 */
export async function answerSaveDialog({ prefix, replace, ms = 15000 } = {}) {
  const id = await waitForWindow('Save File', ms);
  xdotool('windowfocus', '--sync', id);
  await new Promise((r) => setTimeout(r, 300));
  if (replace !== undefined) {
    xdotool('key', '--clearmodifiers', 'ctrl+a');
    xdotool('type', '--delay', '20', replace);
  } else {
    xdotool('key', '--clearmodifiers', 'Home');
    xdotool('type', '--delay', '20', prefix);
  }
  await new Promise((r) => setTimeout(r, 200));
  xdotool('key', '--clearmodifiers', 'Return');
}
