// A board file with every item kind loads and renders in the real app, and a
// sticky note edited by typing is saved to disk.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, copyFileSync } from 'node:fs';
import { join } from 'node:path';
import { App, ROOT, makeHome } from './harness.mjs';

const FIXTURE = join(ROOT, 'tests/fixtures/board/project-v1.json');
const STICKY = 'el-lx2k9f4c-2-q8w1e';
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

test('every item kind renders, and typing into a sticky note reaches the board file', async () => {
  const home = makeHome();
  mkdirSync(home.dataDir, { recursive: true });
  copyFileSync(FIXTURE, join(home.dataDir, 'nuvra_board_v1.json'));
  const project = JSON.parse(readFileSync(FIXTURE, 'utf8'));
  const app = await App.start({ home });
  try {
    const kinds = await app.waitFor(async () => {
      const items = await app.execute('return window.__nuvraStore.getState().items.map((i) => i.kind)');
      return items.length === project.items.length ? items : null;
    });
    assert.deepEqual([...new Set(kinds)].sort(), ['board', 'image', 'node', 'shape', 'sticky', 'stroke', 'text']);
    // Items far outside the view are not drawn; those in it are, and nothing failed to render.
    const drawn = await app.waitFor(() => app.execute(`return document.querySelectorAll('#world .board-item').length`));
    assert.ok(drawn >= project.items.length - 2, `${drawn} of ${project.items.length} drawn`);
    assert.equal(await app.execute('return document.body.innerText.includes("Canvas Recovered")'), false);

    const el = (await app.cmd('POST', '/element', { using: 'css selector', value: `[data-item-id="${STICKY}"]` }))[ELEMENT];
    const pointer = (type) => ({ type });
    await app.cmd('POST', '/actions', {
      actions: [{
        type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [{ type: 'pointerMove', origin: { [ELEMENT]: el }, x: 0, y: 0 },
          { ...pointer('pointerDown'), button: 0 }, { ...pointer('pointerUp'), button: 0 },
          { ...pointer('pointerDown'), button: 0 }, { ...pointer('pointerUp'), button: 0 }],
      }],
    });
    await app.waitFor(() => app.execute('return window.__nuvraStore.getState().editingTextId === arguments[0]', [STICKY]));
    await app.execute(`const t = document.querySelector('[data-item-id="${STICKY}"]');
      const r = document.createRange(); r.selectNodeContents(t); r.collapse(false);
      const s = getSelection(); s.removeAllRanges(); s.addRange(r);`);
    await app.cmd('POST', '/actions', {
      actions: [{ type: 'key', id: 'kbd', actions: [...' typed in WebKit'].flatMap((c) => [{ type: 'keyDown', value: c }, { type: 'keyUp', value: c }]) }],
    });
    const file = join(home.dataDir, 'nuvra_board_v1.json');
    await app.waitFor(() => readFileSync(file, 'utf8').includes('typed in WebKit'));
    const saved = JSON.parse(readFileSync(file, 'utf8')).items.find((i) => i.id === STICKY);
    assert.match(saved.text, /typed in WebKit/);
  } finally {
    await app.stop();
  }
});
