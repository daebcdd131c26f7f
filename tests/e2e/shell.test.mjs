import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { App, BINARY, makeHome } from './harness.mjs';

const PAGE = 'nuvra://localhost/index.html';
let app;

before(async () => {
  app = await App.start();
});
after(async () => {
  await app?.stop();
});

test('the window shows the page: not blank, themed, with the empty-board hint', async () => {
  assert.equal(await app.execute('return location.href'), PAGE);
  assert.equal(await app.execute('return document.title'), 'Nuvra - Visual Moodboard & Infinite Canvas');
  await app.waitFor(() => app.execute('return document.body.innerText.includes("Your canvas is ready")'));
  // A real screenshot of the X display, as a person would see it.
  const shot = join(app.home.home, 'shot.png');
  execFileSync('import', ['-window', 'root', shot]);
  const colours = Number(execFileSync('identify', ['-format', '%k', shot]).toString());
  assert.ok(colours > 8, `screenshot looks blank (${colours} colours)`);
  const bg = await app.execute('return getComputedStyle(document.querySelector("[data-testid=app-shell]")).backgroundColor');
  assert.equal(bg, 'rgb(9, 9, 11)');
});

test('commands round-trip through the bridge with their exact answers', async () => {
  const cases = [
    ['set_dock_icon', { theme: 'light' }, { ok: true, value: null }],
    ['plugin:app|version', {}, { ok: true, value: '1.2.1' }],
    ['plugin:app|name', {}, { ok: true, value: 'Nuvra' }],
    ['plugin:window|title', {}, { ok: true, value: 'Nuvra' }],
    ['nope', {}, { ok: false, error: 'Command nope not found' }],
    ['Set_Dock_Icon', { theme: 'dark' }, { ok: false, error: 'Command Set_Dock_Icon not found' }],
    ['plugin:dialog|message', { message: 'hi' }, { ok: false, error: 'Command plugin:dialog|message not allowed by ACL' }],
    ['plugin:window|set_title', { value: 'x' }, { ok: false, error: 'Command plugin:window|set_title not allowed by ACL' }],
    ['set_dock_icon', {}, {
      ok: false,
      error: 'invalid args `theme` for command `set_dock_icon`: command set_dock_icon missing required key theme',
    }],
    ['set_dock_icon', { theme: 42 }, {
      ok: false,
      error: 'invalid args `theme` for command `set_dock_icon`: invalid type: integer `42`, expected a string',
    }],
  ];
  for (const [command, args, want] of cases) {
    assert.deepEqual(await app.invoke(command, args), want, command);
  }
  const size = await app.invoke('plugin:window|inner_size', {});
  assert.ok(size.ok && size.value.width >= 900 && size.value.height >= 500, JSON.stringify(size));
});

test('a bytes payload is refused by the decoder and does not crash the host', async () => {
  const r = await app.executeAsync(`const done = arguments[0];
    window.__NUVRA_HOST__.invoke('set_dock_icon', new Uint8Array([1, 2, 3]))
      .then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e) }));`);
  assert.deepEqual(r, {
    ok: false,
    e: 'invalid args `theme` for command `set_dock_icon`: command set_dock_icon expected a value for key theme but the IPC call used a bytes payload',
  });
  assert.deepEqual(await app.invoke('plugin:app|version', {}), { ok: true, value: '1.2.1' });
});

test('navigation away from the app is refused by the host', async () => {
  for (const target of ['https://example.com/', 'http://127.0.0.1:48123/', 'file:///etc/passwd']) {
    await app.execute('location.href = arguments[0]', [target]);
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await app.execute('return location.href'), PAGE, target);
  }
  assert.equal(await app.execute('return window.open("https://example.com/")'), null);
});

test('each load gets a fresh style nonce; script-added styles do not apply, style attributes do', async () => {
  const nonceOf = () => app.execute('return document.querySelector("style").nonce');
  const first = await nonceOf();
  await app.execute('location.reload()');
  await app.waitFor(async () => (await nonceOf()) !== first && app.execute('return document.readyState === "complete"'));
  const second = await nonceOf();
  assert.ok(first.length >= 16 && second.length >= 16);
  assert.notEqual(first, second);

  const result = await app.execute(`
    const probe = document.createElement('div');
    probe.id = 'csp-probe';
    document.body.appendChild(probe);
    const style = document.createElement('style');
    style.textContent = '#csp-probe { color: rgb(255, 0, 0) !important; }';
    document.head.appendChild(style);
    const before = getComputedStyle(probe).color;
    probe.style.backgroundColor = 'rgb(0, 128, 0)';
    return [before, getComputedStyle(probe).backgroundColor];`);
  assert.notEqual(result[0], 'rgb(255, 0, 0)');
  assert.equal(result[1], 'rgb(0, 128, 0)');
});

test('closing the window writes the window state with its ten members', async () => {
  const home = makeHome();
  const second = await App.start({ home });
  await second.stop({ keepHome: true });
  const file = join(home.configDir, '.window-state.json');
  try {
    assert.ok(existsSync(file), 'window state file written');
    const state = JSON.parse(readFileSync(file, 'utf8'));
    assert.deepEqual(Object.keys(state.main).sort(),
      ['decorated', 'fullscreen', 'height', 'maximized', 'prev_x', 'prev_y', 'visible', 'width', 'x', 'y']);
    assert.ok(state.main.width >= 900 && state.main.height >= 600);
  } finally {
    home.remove();
  }
});

test('a start-up failure ends the process with code 101 and says why', () => {
  const home = makeHome();
  try {
    const env = { ...process.env, ...home.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const r = spawnSync(BINARY, [], { env, encoding: 'utf8', timeout: 20000 });
    assert.equal(r.status, 101);
    assert.match(r.stderr, /error while running Nuvra desktop application/);
  } finally {
    home.remove();
  }
});
