// The workspace chrome in the real app, with real input: the dock's tool
// buttons, the layers panel with undo, the main menu's Save Board and Open
// Board through the native GTK dialogs (answered with xdotool), the title and
// the theme.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { App, KEY, xdotool } from './harness.mjs';

let app;
before(async () => {
  app = await App.start();
  await app.waitFor(() => app.execute('return !!window.__nuvraStore && !!document.querySelector("#world")'));
});
after(async () => {
  await app?.stop();
});

const store = (expr, args = []) => app.execute(`const s = window.__nuvraStore.getState(); return ${expr};`, args);
const sticky = (id, x, y, text = id) => ({ id, kind: 'sticky', x, y, w: 160, h: 120, text, bg: '#fde68a' });

function setBoard(items, extra = {}) {
  return app.execute(
    `window.__nuvraStore.setState({ items: arguments[0], connections: [], selectedIds: [], tool: 'select', past: [], future: [],
       pastConnections: [], futureConnections: [], zoom: 1, panX: 0, panY: 0, targetZoom: 1, targetPanX: 0, targetPanY: 0, ...arguments[1] });
     return true;`,
    [items, extra],
  );
}

/** Clicks the middle of the first element matching `selector`, as a user's mouse does. */
async function clickOn(selector) {
  const r = await app.waitFor(() =>
    app.execute(
      `const el = document.querySelector(arguments[0]); if (!el) return null;
       const r = el.getBoundingClientRect(); return r.width > 0 ? { x: r.x + r.width / 2, y: r.y + r.height / 2 } : null;`,
      [selector],
    ),
  );
  await app.click(r.x, r.y);
}

const toastText = () => app.execute('return document.querySelector("[role=status]")?.textContent ?? null');

/** xdotool without its complaints about windows that closed in the meantime. */
const quietXdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();

/** Visible X windows other than the main one (the native dialogs), by name. */
function dialogWindows() {
  let ids = [];
  try {
    ids = quietXdotool('search', '--onlyvisible', '--name', '.').split('\n').filter(Boolean);
  } catch {
    return [];
  }
  const out = [];
  for (const id of ids) {
    try {
      const name = quietXdotool('getwindowname', id);
      if (name && name !== 'Nuvra') out.push({ id, name });
    } catch {
      // gone in the meantime
    }
  }
  return out;
}

/** Waits for the native save dialog, types the path into its name field and presses Return. */
async function answerSaveDialog(path) {
  const dialog = await app.waitFor(() => dialogWindows().find((w) => w.name === 'Save File'), 15000);
  xdotool('windowfocus', '--sync', dialog.id);
  await new Promise((r) => setTimeout(r, 300));
  xdotool('key', '--clearmodifiers', 'ctrl+a');
  xdotool('type', '--delay', '5', path);
  await new Promise((r) => setTimeout(r, 200));
  xdotool('key', '--clearmodifiers', 'Return');
  await app.waitFor(() => !dialogWindows().some((w) => w.id === dialog.id), 10000);
}

/**
 * Chooses a file in a file field. Under WebDriver, WebKit answers the page's
 * file chooser itself instead of showing the GTK dialog, so the choice goes
 * through WebDriver's own way of picking a file (Element Send Keys).
 */
async function chooseFile(selector, path) {
  const found = await app.cmd('POST', '/element', { using: 'css selector', value: selector });
  await app.cmd('POST', `/element/${Object.values(found)[0]}/value`, { text: path });
}

describe('the page reads the blob URLs it makes', () => {
  it('fetch of a blob URL is allowed by the content security policy (the save reads the board file through it)', async () => {
    const read = await app.executeAsync(`const done = arguments[0];
      const url = URL.createObjectURL(new Blob(['{"a":1}'], { type: 'application/json' }));
      fetch(url).then((r) => r.text()).then((t) => done({ ok: true, t }), (e) => done({ ok: false, e: String(e) }));`);
    assert.deepEqual(read, { ok: true, t: '{"a":1}' });
  });
});

describe('dock', () => {
  it('tool buttons pick their tools, Shapes brings back the last shape, Layers toggles its panel', async () => {
    await setBoard([]);
    const cases = [
      ['pan', { tool: 'hand' }],
      ['eraser', { tool: 'eraser' }],
      ['shapes', { tool: 'draw', drawShape: 'rect' }],
      ['pen', { tool: 'draw', drawShape: 'pen' }],
      ['text', { tool: 'text' }],
      ['select', { tool: 'select' }],
    ];
    for (const [button, want] of cases) {
      await clickOn(`#dock [data-tool="${button}"]`);
      assert.equal(await store('s.tool'), want.tool, button);
      if (want.drawShape) assert.equal(await store('s.drawShape'), want.drawShape, button);
      assert.equal(await app.execute('return document.querySelector(`#dock [data-tool="${arguments[0]}"]`).classList.contains("active")', [button]), true, button);
    }
    await clickOn('#dock [aria-label="Zoom in"]');
    assert.equal(await app.execute('return document.querySelector("[data-testid=zoomReadout]").textContent'), '115%');
    await clickOn('#dock [data-tool="layers"]');
    await app.waitFor(() => app.execute('return !!document.querySelector("#layersPanel")'));
    await clickOn('#dock [data-tool="layers"]');
    await app.waitFor(() => app.execute('return !document.querySelector("#layersPanel")'));
  });
});

describe('layers panel', () => {
  it('hides, locks and reorders items, each an undo step of its own', async () => {
    await setBoard([sticky('a', 100, 200), sticky('b', 300, 200)]);
    await clickOn('#dock [data-tool="layers"]');
    await app.waitFor(() => app.execute('return document.querySelectorAll("#layersPanel [data-layer-id]").length === 2'));
    const rows = () => app.execute('return [...document.querySelectorAll("#layersPanel [data-layer-id]")].map((r) => r.dataset.layerId)');
    assert.deepEqual(await rows(), ['b', 'a']);

    await clickOn('#layersPanel [data-layer-id="a"] [aria-label="Bring forward"]');
    assert.deepEqual(await rows(), ['a', 'b']);
    await clickOn('#layersPanel [data-layer-id="b"] [aria-label="Hide layer"]');
    assert.equal(await store('s.items.find((i) => i.id === "b").hidden'), true);
    await clickOn('#layersPanel [data-layer-id="a"] [aria-label="Lock layer"]');
    assert.equal(await store('s.items.find((i) => i.id === "a").locked'), true);

    // Undo from the keyboard takes the three steps back one at a time.
    await clickOn('#dock [data-tool="undo"]');
    assert.deepEqual(await store('s.items.map((i) => [i.id, !!i.hidden, !!i.locked])'), [['b', true, false], ['a', false, false]]);
    await app.keys([KEY.ctrl, 'z']);
    assert.deepEqual(await store('s.items.map((i) => [i.id, !!i.hidden, !!i.locked])'), [['b', false, false], ['a', false, false]]);
    await app.keys([KEY.ctrl, 'z']);
    assert.deepEqual(await rows(), ['b', 'a']);
    await clickOn('#layersPanel [aria-label="Close layers"]');
  });
});

describe('board file through the native dialogs', () => {
  it('renames the board, switches the theme, saves the board file and opens it again', async () => {
    await setBoard([sticky('s1', 0, 0, 'first'), sticky('s2', 300, 0, 'second')], { theme: 'dark' });
    await app.execute(`window.__nuvraStore.getState().addConnection({ id: 'c1', fromId: 's1', fromSide: 'right', toId: 's2', toSide: 'left', color: '#b289ef' }); return true;`);

    // Rename by typing into the title, then switch to the light theme.
    await clickOn('#boardTitle');
    await app.waitFor(() => app.execute('return document.activeElement?.id === "boardTitle"'));
    await app.keys([KEY.ctrl, 'a']);
    await app.type('Plans / Q3');
    await app.keys(KEY.enter);
    assert.equal(await store('s.title'), 'Plans / Q3');
    await clickOn('[aria-label="Toggle theme"]');
    assert.equal(await store('s.theme'), 'light');
    assert.equal(await app.execute('return document.body.classList.contains("theme-light")'), true);

    // Both reach the board file on disk.
    const boardFile = join(app.home.dataDir, 'nuvra_board_v1.json');
    await app.waitFor(() => {
      if (!existsSync(boardFile)) return false;
      const text = readFileSync(boardFile, 'utf8');
      return text.includes('"Plans / Q3"') && text.includes('"light"');
    });

    await clickOn('[aria-label="Menu"]');
    // Present enters presentation mode and closes the menu; from a new menu it leaves again.
    await clickOn('#mainMenu [aria-label="Presentation Mode"]');
    assert.equal(await store('s.previewMode'), true);
    assert.equal(await app.execute('return !document.querySelector("#mainMenu") && !document.querySelector("#dock")'), true);
    await clickOn('[aria-label="Menu"]');
    await clickOn('#mainMenu [aria-label="Presentation Mode"]');
    assert.equal(await store('s.previewMode'), false);

    const target = join(app.home.home, 'saved-board.json');
    const rowButton = async (label) =>
      app.execute(
        `const b = [...document.querySelectorAll('#mainMenu button')].find((x) => x.textContent.startsWith(arguments[0]));
         const r = b.getBoundingClientRect(); return { x: r.x + 20, y: r.y + r.height / 2 };`,
        [label],
      );
    const at = await rowButton('Save Board');
    await app.click(at.x, at.y);
    await answerSaveDialog(target);
    await app.waitFor(() => existsSync(target));
    await app.waitFor(async () => (await toastText()) === 'Exported board file');
    const saved = JSON.parse(readFileSync(target, 'utf8'));
    assert.deepEqual(Object.keys(saved), ['title', 'items', 'connections', 'date']);
    assert.equal(saved.title, 'Plans / Q3');
    assert.deepEqual(saved.items.map((i) => i.id), ['s1', 's2']);
    assert.deepEqual(saved.connections.map((c) => c.id), ['c1']);
    assert.match(saved.date, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.deepEqual(readdirSync(app.home.home).filter((n) => n === 'Downloads'), [], 'nothing fell back to a download');

    // Change the board, then open the saved file: the board comes back as one undo step.
    await setBoard([sticky('other', 0, 0)], { title: 'Other', theme: 'dark' });
    await clickOn('[aria-label="Menu"]');
    await chooseFile('[data-testid=openBoardInput]', target);
    await app.waitFor(async () => (await store('s.items.map((i) => i.id).join()')) === 's1,s2');
    assert.equal(await store('s.title'), 'Plans / Q3');
    assert.deepEqual(await store('s.connections.map((c) => c.id)'), ['c1']);
    assert.equal(await toastText(), 'Imported board file');
    await app.waitFor(() => readFileSync(boardFile, 'utf8').includes('"s2"'));
    await app.keys([KEY.ctrl, 'z']);
    assert.deepEqual(await store('s.items.map((i) => i.id)'), ['other']);
  });

  it('tells where the file went when the chosen path cannot be written', async () => {
    await setBoard([sticky('s1', 0, 0)], { title: 'Fallback' });
    await clickOn('[aria-label="Menu"]');
    const at = await app.execute(
      `const b = [...document.querySelectorAll('#mainMenu button')].find((x) => x.textContent.startsWith('Save Board'));
       const r = b.getBoundingClientRect(); return { x: r.x + 20, y: r.y + r.height / 2 };`,
    );
    await app.click(at.x, at.y);
    // An extension the host refuses to write: the save falls back to a download.
    await answerSaveDialog(join(app.home.home, 'refused.exe'));
    const notice = await app.waitFor(async () => {
      const t = await toastText();
      return t && t.includes('Downloads') ? t : null;
    });
    assert.equal(notice, 'Could not save there: fallback-board.json went to your Downloads folder');
    const downloaded = join(app.home.home, 'Downloads', 'fallback-board.json');
    await app.waitFor(() => existsSync(downloaded) && readFileSync(downloaded, 'utf8').includes('"Fallback"'));
    assert.equal(JSON.parse(readFileSync(downloaded, 'utf8')).title, 'Fallback');
  });
});
