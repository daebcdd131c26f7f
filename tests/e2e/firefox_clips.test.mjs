// Clips made with the browser extension in Firefox, through Firefox's own
// context menu, land in the real app: on the board and in the queue. The
// extension only talks to port 48123, which other runs on the same machine
// may hold, so the app and Firefox run in a network namespace of their own
// when one can be made.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import net from 'node:net';
import { fileURLToPath } from 'node:url';
import { App } from './harness.mjs';
import { clipWithFirefox, firefoxPath } from '../cli/firefox_session.mjs';

const APP_ADDRESS = '127.0.0.1:48123';

async function appPortFree() {
  const probe = net.createServer();
  return new Promise((resolve) => {
    probe.once('error', () => resolve(false));
    probe.listen(48123, '127.0.0.1', () => probe.close(() => resolve(true)));
  });
}

// 'here' (inside the namespace, or with the port free on this machine),
// 'namespace' (start this file again inside a new one), or a reason to skip.
async function chooseWhere() {
  if (!existsSync(firefoxPath)) return { skip: `${firefoxPath} is missing` };
  if (process.env.NUVRA_OWN_NETWORK === '1') return 'here';
  const probe = spawnSync('unshare', ['--net', 'ip', 'link', 'set', 'lo', 'up'], { encoding: 'utf8' });
  if (probe.status === 0) return 'namespace';
  if (await appPortFree()) return 'here';
  return { skip: `port 48123 is taken and no network namespace can be made (${(probe.error?.message ?? probe.stderr).trim()})` };
}

const where = await chooseWhere();

if (where === 'namespace') {
  test('Firefox clips reach the app (run in a network namespace of its own)', async () => {
    const file = fileURLToPath(import.meta.url);
    const child = spawn('unshare', ['--net', 'sh', '-c', 'ip link set lo up && exec "$0" "$@"',
      process.execPath, '--test', '--test-reporter=tap', file], {
      // A fresh test run, not one nested in this file's.
      env: { ...process.env, NODE_TEST_CONTEXT: undefined, NUVRA_OWN_NETWORK: '1' },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    const limit = setTimeout(() => child.kill('SIGKILL'), 120000);
    const code = await new Promise((resolve) => child.on('close', resolve));
    clearTimeout(limit);
    assert.equal(code, 0, output);
    assert.match(output, /^# pass 1$/m, output);
    assert.match(output, /^# skipped 0$/m, output);
  });
} else if (where === 'here') {
  let app;
  const items = () => app.execute('return window.__nuvraStore.getState().items');
  const toast = () => app.execute(`return document.querySelector('[role="status"]')?.textContent ?? null`);
  const waitToast = (text) => app.waitFor(async () => (await toast()) === text, 20000);

  before(async () => {
    app = await App.start({ env: { NUVRA_COMPANION_ADDR: APP_ADDRESS } });
    await app.waitFor(async () => {
      try {
        return (await (await fetch(`http://${APP_ADDRESS}/api/status`)).json()).status === 'ok';
      } catch {
        return false;
      }
    });
  });
  after(async () => {
    await app?.stop();
  });

  test('an image and a text clipped in Firefox land on the board and in the queue', async () => {
    // Firefox loads the copy the app provisions for the user, as its dialog tells them to.
    const folder = await app.invoke('get_extension_folder_path');
    assert.deepEqual(folder, { ok: true, value: `${app.home.dataDir}/Nuvra-Browser-Extension` });
    const before = (await items()).length;
    const result = await clipWithFirefox({
      extensionDir: folder.value,
      waitForClip: (n) => waitToast(n === 1 ? 'Image placed at [Row 1, Col 1]' : 'Note added to Inspiration Queue'),
    });
    assert.equal(result.addon.temporary, true);
    assert.deepEqual(result.titles, ['Nuvra Clipper: Sent to board', 'Nuvra Clipper: Sent to Inspiration Queue']);

    const placed = await items();
    assert.equal(placed.length, before + 1, 'only the board clip is placed on the board');
    const picture = placed.at(-1);
    assert.deepEqual([picture.kind, picture.src, picture.w], ['image', result.pictureUrl, 320]);
    // The queue lives in IndexedDB (localStorage only where that is missing).
    const texts = await app.executeAsync(`const done = arguments[0];
      const open = indexedDB.open('nuvra-queue');
      open.onerror = () => done(JSON.parse(localStorage.getItem('moodboardTexts')));
      open.onsuccess = () => {
        const get = open.result.transaction('queue', 'readonly').objectStore('queue').get('moodboardTexts');
        get.onsuccess = () => done(get.result ?? JSON.parse(localStorage.getItem('moodboardTexts')));
        get.onerror = () => done(null);
      };`);
    assert.deepEqual([texts[0].text, texts[0].url], ['Clipped words from Firefox', result.pageUrl]);
  });
} else {
  test('Firefox clips reach the app', (t) => t.skip(where.skip));
}
