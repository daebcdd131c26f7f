// Whatever a script in the page posts to the host, and whatever the host sends
// back as events, the host stays up and every call settles.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { App, curl, companionAddress, waitForCompanion } from './harness.mjs';

let app;
let addr;


before(async () => {
  addr = await companionAddress();
  app = await App.start({ env: { NUVRA_COMPANION_ADDR: addr } });
});
after(async () => {
  await app?.stop();
});

// Posts MESSAGE (built by the script text) straight to the host's channel,
// past the bridge, and reports how it settled.
const post = (messageScript) => app.executeAsync(`const done = arguments[0];
  const channel = window.webkit.messageHandlers.nuvra;
  Promise.resolve().then(() => channel.postMessage(${messageScript}))
    .then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e && e.message || e) }));`);

test('malformed messages posted past the bridge are answered and the host stays up', async () => {
  const cases = [
    [`{ cmd: 'load_board_state', bytes: 'yes' }`, 'invalid command message: `bytes` must be a boolean'],
    [`{ cmd: 'set_dock_icon', bytes: 1, args: { theme: 'x' } }`, 'invalid command message: `bytes` must be a boolean'],
    [`{ cmd: 7 }`, 'invalid command message: `cmd` must be a string'],
    [`['load_board_state']`, 'invalid command message: expected an object'],
    [`'load_board_state'`, 'invalid command message: expected an object'],
    // WebKit drops what JSON cannot hold; the decoder names the gap.
    [`{ cmd: 'set_dock_icon', args: { theme: 10n } }`,
      'invalid args `theme` for command `set_dock_icon`: command set_dock_icon missing required key theme'],
    [`{ cmd: 'set_dock_icon', args: 'dark' }`,
      'invalid args `theme` for command `set_dock_icon`: command set_dock_icon missing required key theme'],
    [`{ cmd: 'plugin:dialog|save', args: { options: { title: 5 } } }`,
      'invalid args `options` for command `plugin:dialog|save`: `title`: invalid type: integer `5`, expected a string'],
    [`{ cmd: 'plugin:dialog|save', args: { options: { filters: [{ name: 'PNG', extensions: [1] }] } } }`,
      'invalid args `options` for command `plugin:dialog|save`: `filters[0].extensions[0]`: invalid type: integer `1`, expected a string'],
  ];
  for (const [message, error] of cases) {
    assert.deepEqual(await post(message), { ok: false, e: error }, message);
  }
  assert.deepEqual(await app.invoke('plugin:app|version', {}), { ok: true, value: '1.2.1' });
});

test('non-finite numbers reach the decoder as null and are refused by name', async () => {
  const tile = { sessionId: 's', tileX: 0, tileY: 0, tileWidth: 1, tileHeight: 1, rgbaBase64: 'AAAA/w==' };
  for (const [key, value] of [['tileX', NaN], ['tileY', Infinity], ['tileWidth', -Infinity]]) {
    assert.deepEqual(await app.executeAsync(`const done = arguments[arguments.length - 1];
      const args = { ...arguments[0], [arguments[1]]: ${String(value)} };
      window.__NUVRA_HOST__.invoke('export_append_tile', args).then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e) }));`,
    [tile, key]), {
      ok: false,
      e: `invalid args \`${key}\` for command \`export_append_tile\`: invalid type: null, expected u32`,
    }, key);
  }
});

test('an argument that cannot be sent to the host rejects the call at once', async () => {
  // Each call either settles or, after a generous wait, counts as pending.
  const settle = (argsScript) => app.executeAsync(`const done = arguments[0];
    let args;
    try { args = ${argsScript}; } catch (e) { done({ setup: String(e) }); return; }
    const pending = new Promise((r) => setTimeout(() => r({ pending: true }), 5000));
    Promise.race([
      window.__NUVRA_HOST__.invoke('set_dock_icon', args).then((v) => ({ ok: true, v }), (e) => ({ ok: false, e: String(e) })),
      pending,
    ]).then(done);`);
  const cases = [
    [`{ theme: () => 'dark' }`, 'theme', 'a function'],
    [`{ theme: Symbol('dark') }`, 'theme', 'a symbol'],
    [`{ theme: 10n }`, 'theme', 'a bigint'],
    [`{ theme: document.body }`, 'theme', 'an object of type HTMLBodyElement'],
    [`{ theme: 'dark', nested: [{ deep: window }] }`, 'nested[0].deep', 'an object of type Window'],
  ];
  for (const [args, where, what] of cases) {
    assert.deepEqual(await settle(args), {
      ok: false,
      e: `invalid args for command \`set_dock_icon\`: \`${where}\` holds ${what}, which cannot be sent to the host`,
    }, args);
  }
  // Values that do cross still work, also after the refusals.
  assert.deepEqual(await settle(`{ theme: 'dark', when: new Date(0), list: [1, 'two', null] }`), { ok: true, v: null });
});

test('an event payload with a "__proto__" member reaches the page with it as its own member', async () => {
  await waitForCompanion(app, addr);
  await app.executeAsync(`const done = arguments[0];
    window.__clips = [];
    window.__NUVRA_HOST__.listen('chrome-extension-clip', (e) => window.__clips.push({
      own: Object.prototype.hasOwnProperty.call(e.payload, '__proto__'),
      plainPrototype: Object.getPrototypeOf(e.payload) === Object.prototype,
      text: JSON.stringify(e.payload),
    })).then(() => done(true));`);
  const body = '{"type":"text","text":"proto clip","__proto__":{"polluted":true}}';
  const reply = JSON.parse(curl('-X', 'POST', '-H', 'Origin: chrome-extension://abcdefghijklmnop',
    '-H', 'Content-Type: application/json', '--data', body, `http://${addr}/api/text`));
  assert.equal(reply.ok, true);
  const got = await app.waitFor(async () => (await app.execute('return window.__clips'))[0]);
  assert.deepEqual({ ...got, text: JSON.parse(got.text) }, { own: true, plainPrototype: true, text: JSON.parse(body) });
  assert.equal(await app.execute('return ({}).polluted === undefined'), true);
});

test('a page that reloads leaves no export session behind; a WebP session too wide is refused at its start', async () => {
  const target = `${app.home.home}/tiled.png`;
  const start = (sessionId, width, height, format) => app.invoke('export_start_session', {
    sessionId, width, height, format, targetPath: target, totalTiles: 1,
  });
  const append = (sessionId) => app.invoke('export_append_tile', {
    sessionId, tileX: 0, tileY: 0, tileWidth: 1, tileHeight: 1, rgbaBase64: 'AAAA/w==',
  });
  assert.deepEqual(await start('kept', 8192, 8192, 'png'), { ok: true, value: null });
  assert.equal((await append('kept')).ok, true);

  await app.execute('location.reload()');
  await app.waitFor(() => app.execute('return document.readyState === "complete" && !!document.getElementById("root")?.firstChild'));
  assert.deepEqual(await append('kept'), { ok: false, error: 'Export error: Export session not found: kept' });
  // The budget is whole again: two of the largest canvases fit, a third does not.
  assert.deepEqual(await start('a', 8192, 8192, 'png'), { ok: true, value: null });
  assert.deepEqual(await start('b', 16384, 4096, 'png'), { ok: true, value: null });
  assert.deepEqual(await start('c', 1, 1, 'png'), {
    ok: false,
    error: 'Export error: Export sessions would exceed their memory budget: this session needs 4 bytes, open sessions hold 536870912 of 536870912 bytes; finish or cancel them first',
  });
  for (const id of ['a', 'b']) assert.deepEqual(await app.invoke('export_cancel_session', { sessionId: id }), { ok: true, value: null });

  assert.deepEqual(await start('w', 16384, 16, 'webp'), {
    ok: false,
    error: 'Export error: WebP encode failed: picture dimension too large (at most 16383px per side)',
  });
});
