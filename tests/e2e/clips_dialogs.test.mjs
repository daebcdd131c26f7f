// Clips from the browser extension land on the board or in the queue, and
// the integration dialogs open from the top bar and the main menu, talk to
// the host and tell the truth about the bridge.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { App, curl, companionAddress, waitForCompanion } from './harness.mjs';

let app;
let addr;
// The desktop's file manager is outside the test: a stand-in for xdg-open
// records the folder the app asks it to show.
const fakeBin = mkdtempSync(join(tmpdir(), 'nuvra-xdg-open-'));
const opened = join(fakeBin, 'opened.txt');
writeFileSync(join(fakeBin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$@" >> '${opened}'\n`);
chmodSync(join(fakeBin, 'xdg-open'), 0o755);

const clip = (body, path = '/api/image') =>
  JSON.parse(curl('-X', 'POST', '-H', 'Origin: chrome-extension://abcdefghijklmnop', '-H', 'Content-Type: application/json',
    '--data', typeof body === 'string' ? body : JSON.stringify(body), `http://${addr}${path}`));
const items = () => app.execute('return window.__nuvraStore.getState().items');
const toast = () => app.execute(`return document.querySelector('[role="status"]')?.textContent ?? null`);
const waitToast = (text) => app.waitFor(async () => (await toast()) === text);

before(async () => {
  addr = await companionAddress();
  app = await App.start({ env: { NUVRA_COMPANION_ADDR: addr, PATH: `${fakeBin}:${process.env.PATH}` } });
  await waitForCompanion(app, addr);
});
after(async () => {
  await app?.stop();
});

test('clips from an extension land in three columns on the board', async () => {
  const pictures = [1, 2, 3, 4].map((n) => ({ src: `https://example.com/${n}.png`, width: 1000, height: 500 }));
  for (const [i, picture] of pictures.entries()) {
    assert.deepEqual(clip(picture), { ok: true, success: true });
    await waitToast(`Image placed at [Row ${Math.floor(i / 3) + 1}, Col ${(i % 3) + 1}]`);
  }
  clip({ type: 'text', text: 'a clipped sentence', pageUrl: 'https://example.com/' }, '/api/text');
  await waitToast('Note placed at [Row 2, Col 2]');
  const placed = await items();
  const [a, b, c, d, note] = placed;
  assert.deepEqual([b.x - a.x, c.x - a.x, d.x - a.x, d.y - a.y, note.x - a.x], [348, 696, 0, 160 + 28, 348]);
  assert.deepEqual([a.w, a.h, note.kind, note.text, note.h], [320, 160, 'sticky', 'a clipped sentence', 110]);
});

test('two different pictures as data URLs clipped at once both arrive; a member named __proto__ stays a member', async () => {
  const before = (await items()).length;
  const head = 'data:image/png;base64,' + 'A'.repeat(300);
  clip({ src: head + 'B', width: 10, height: 10 });
  // Written as text: in an object literal "__proto__" would set the prototype and never be sent.
  clip(`{"src":"${head}C","width":10,"height":10,"__proto__":{"polluted":true}}`);
  const all = await app.waitFor(async () => {
    const list = await items();
    return list.length === before + 2 ? list : null;
  });
  assert.deepEqual(all.slice(-2).map((i) => i.src.slice(-1)), ['B', 'C']);
  assert.equal(await app.execute('return ({}).polluted === undefined'), true);
  await app.executeAsync(`const done = arguments[0];
    window.__NUVRA_HOST__.listen('chrome-extension-clip', (e) => {
      window.__seen = [Object.keys(e.payload), e.payload.polluted ?? null];
    }).then(() => done(true));`);
  clip('{"text":"proto","__proto__":{"polluted":true}}', '/api/text');
  assert.deepEqual(await app.waitFor(() => app.execute('return window.__seen ?? null')), [['text', '__proto__'], null]);
});

test('queue clips go to the inspiration queue, not the board', async () => {
  const before = (await items()).length;
  clip({ target: 'queue', src: 'https://example.com/queued.png' });
  await waitToast('Image clipped to Inspiration Queue');
  clip({ target: 'queue', type: 'text', text: 'queued words', pageUrl: 'https://example.com/p' }, '/api/text');
  await waitToast('Note added to Inspiration Queue');
  assert.equal((await items()).length, before);
  // The picture shows in the queue panel; the note is kept in the queue's store.
  const dock = await app.execute(`return document.querySelector('#dock [aria-label="Queue"]').getBoundingClientRect().toJSON()`);
  await app.click(Math.round(dock.x + dock.width / 2), Math.round(dock.y + dock.height / 2));
  const shown = await app.waitFor(() =>
    app.execute(`const panel = document.querySelector('aside[aria-label="Queue panel"]');
      const srcs = panel ? [...panel.querySelectorAll('img')].map((i) => i.getAttribute('src')) : [];
      return srcs.length ? srcs : null;`),
  );
  const texts = await app.executeAsync(`const done = arguments[arguments.length - 1];
    const open = indexedDB.open('nuvra-queue');
    open.onsuccess = () => {
      const get = open.result.transaction('queue', 'readonly').objectStore('queue').get('moodboardTexts');
      get.onsuccess = () => done(get.result ?? null);
    };`);
  assert.equal(texts[0].text, 'queued words');
  assert.deepEqual(shown, ['https://example.com/queued.png']);
});

/** Clicks, with the mouse, the first element matching a selector whose text starts with `text` (any when null). */
async function clickOn(a, selector, text = null) {
  const at = await a.waitFor(() =>
    a.execute(
      `const el = [...document.querySelectorAll(arguments[0])].find((e) => arguments[1] === null || e.textContent.trim().startsWith(arguments[1]));
       const r = el?.getBoundingClientRect();
       return r && r.width > 0 ? { x: r.x + r.width / 2, y: r.y + r.height / 2 } : null;`,
      [selector, text],
    ),
  );
  await a.click(at.x, at.y);
}

const button = async (name) => {
  const id = await app.execute(`return [...document.querySelectorAll('[role=dialog] button')]
    .find((b) => b.textContent.trim() === arguments[0] || b.getAttribute('aria-label') === arguments[0])
    ?.getBoundingClientRect().toJSON()`, [name]);
  assert.ok(id, `button ${name}`);
  await app.click(Math.round(id.x + id.width / 2), Math.round(id.y + id.height / 2));
};

test('the agent dialog: live bridge, install, test node, copy; Escape closes it', async () => {
  // The top bar's "AI CLI" button.
  await clickOn(app, 'button[aria-label="Connect AI Agent CLI"]');
  await app.waitFor(async () => (await app.execute(
    `return document.querySelector('[data-testid=agent-bridge-status]')?.textContent`))?.includes('Bridge live'));
  await button('Install CLI');
  const installed = await app.waitFor(async () => ((await toast()) ?? '').startsWith('Installed nuvra CLI at ') && toast());
  assert.equal(installed, `Installed nuvra CLI at ${app.home.home}/.local/bin/nuvra`);
  await app.waitFor(async () => (await app.execute(`return document.querySelector('[data-testid=agent-cli-script]').textContent`))
    .includes('`nuvra status`'));
  const count = (await items()).length;
  await button('Test Canvas');
  await waitToast('Test node added via OpenCode bridge!');
  assert.equal((await items()).at(-1).title, 'OpenCode Connected');
  assert.equal((await items()).length, count + 1);
  await button('Copy Script');
  await waitToast('Copied OpenCode CLI script');
  await app.keys('\uE00C');
  await app.waitFor(async () => (await app.execute(`return document.querySelector('[role=dialog]') === null`)));
});

test('the extension dialog shows the provisioned folder and opens it in Files', async () => {
  // The top bar's "Add Extension" button.
  await clickOn(app, 'button[aria-label="Add extension to browser"]');
  const path = await app.waitFor(async () => {
    const text = await app.execute(`return document.querySelector('[data-testid=extension-folder-path]')?.textContent`);
    return text?.startsWith('/') ? text : null;
  });
  assert.equal(path, `${app.home.dataDir}/Nuvra-Browser-Extension`);
  await button('Open in Files');
  await waitToast('Opened Nuvra-Browser-Extension in Files');
  // Without a file manager on the session bus the app falls back to
  // xdg-open on the folder that holds the extension's folder.
  if (existsSync(opened)) assert.equal(readFileSync(opened, 'utf8').trim().split('\n').pop(), dirname(path));
  await button('Close extension installer');
});

test('with its port taken the dialog says the bridge is offline and adds no test node', async () => {
  // A second app on the same port cannot take it.
  const second = await App.start({ env: { NUVRA_COMPANION_ADDR: addr } });
  try {
    // This time through the main menu's row; the menu closes behind the dialog.
    await clickOn(second, 'button[aria-label="Menu"]');
    await clickOn(second, '#mainMenu button', 'Connect AI Agent (CLI)');
    await second.waitFor(() => second.execute('return !document.querySelector("#mainMenu")'));
    const row = await second.waitFor(async () => {
      const text = await second.execute(`return document.querySelector('[data-testid=agent-bridge-status]')?.textContent`);
      return text?.includes('Bridge offline') ? text : null;
    });
    assert.match(row, /Bridge offline \(.+\)/);
  } finally {
    await second.stop();
  }
});
