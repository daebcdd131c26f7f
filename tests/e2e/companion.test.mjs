// Agents, the command-line tool and the browser extension reach the running
// app through its loopback server (on a port of the test's own).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { App, ROOT, curl, companionAddress, waitForCompanion } from './harness.mjs';

const CLI = join(ROOT, 'resources/cli/nuvra-cli.mjs');
let app;
let addr;


before(async () => {
  addr = await companionAddress();
  app = await App.start({ env: { NUVRA_COMPANION_ADDR: addr } });
  await waitForCompanion(app, addr);
  // A listener in the page records what the host hands over.
  await app.executeAsync(`const done = arguments[0];
    window.__received = [];
    Promise.all(['nuvra-agent-command', 'chrome-extension-clip'].map((name) =>
      window.__NUVRA_HOST__.listen(name, (e) => window.__received.push({ name, payload: e.payload }))))
      .then(() => done(true));`);
});
after(async () => {
  await app?.stop();
});

const received = () => app.execute('return window.__received');

test('an agent batch posted with curl reaches the page with its payload', async () => {
  const batch = { commands: [{ action: 'add_sticky', text: 'from an agent' }, { action: 'center' }] };
  const reply = JSON.parse(curl('-X', 'POST', '-H', 'Content-Type: application/json', '--data', JSON.stringify(batch),
    `http://${addr}/api/agent/command`));
  assert.deepEqual(reply, { accepted: true, count: 2, ok: true });
  const got = await app.waitFor(async () => (await received()).find((r) => r.name === 'nuvra-agent-command'));
  assert.deepEqual(got.payload, batch);
});

test('a clip reaches the page as chrome-extension-clip; a web page is refused', async () => {
  const clip = { type: 'text', text: 'clipped words', target: 'board', pageUrl: 'https://example.com/' };
  const reply = JSON.parse(curl('-X', 'POST', '-H', 'Origin: chrome-extension://abcdefghijklmnop',
    '-H', 'Content-Type: application/json', '--data', JSON.stringify(clip), `http://${addr}/api/text`));
  assert.equal(reply.ok, true);
  const got = await app.waitFor(async () => (await received()).find((r) => r.name === 'chrome-extension-clip'));
  assert.deepEqual(got.payload, clip);

  const before = (await received()).length;
  const refused = spawnSync('curl', ['-sS', '-o', '/dev/null', '-w', '%{http_code}', '-X', 'POST',
    '-H', 'Origin: https://evil.example', '--data', JSON.stringify(clip), `http://${addr}/api/text`], { encoding: 'utf8' });
  assert.equal(refused.stdout, '403');
  await new Promise((r) => setTimeout(r, 300));
  assert.equal((await received()).length, before, 'nothing reached the page');
});

test('GET /api/board answers the board file the page saved', async () => {
  await app.execute(`window.__nuvraStore.getState().addItem({ id: 'el-served', kind: 'sticky', x: 0, y: 0, w: 200,
    h: 160, text: 'served to agents', color: '#fde68a' })`);
  const file = join(app.home.dataDir, 'nuvra_board_v1.json');
  await app.waitFor(() => existsSync(file) && readFileSync(file, 'utf8').includes('served to agents'));
  assert.equal(curl(`http://${addr}/api/board`), readFileSync(file, 'utf8'));
});

test('the command-line tool runs against the app, and the installed wrapper too', async () => {
  const env = { ...process.env, ...app.home.env, NUVRA_COMPANION_ADDR: addr };
  for (const args of [['status'], ['board'], ['sticky', 'hello from the CLI'], ['center']]) {
    const r = spawnSync('node', [CLI, ...args], { env, encoding: 'utf8', timeout: 20000 });
    assert.equal(r.status, 0, `${args.join(' ')}: ${r.stdout}${r.stderr}`);
  }
  const info = await app.invoke('install_cli_wrapper', {});
  assert.equal(info.ok, true, JSON.stringify(info));
  // Member order as the page sees it (WebDriver's own reply does not keep it).
  const keys = await app.executeAsync(`const done = arguments[0];
    window.__NUVRA_HOST__.invoke('get_cli_info', {}).then((v) => done(Object.keys(v)));`);
  assert.deepEqual(keys, ['endpoint', 'scriptPath', 'installedBinPath', 'isInstalled', 'platform']);
  assert.equal(info.value.isInstalled, true);
  assert.equal(info.value.platform, 'linux');
  const wrapper = join(app.home.home, '.local/bin/nuvra');
  assert.equal(info.value.installedBinPath, wrapper);
  assert.equal(statSync(wrapper).mode & 0o777, 0o755);
  const r = spawnSync(wrapper, ['status'], { env, encoding: 'utf8', timeout: 20000 });
  assert.equal(r.status, 0, r.stdout + r.stderr);
});
