// The page's own save road: an edit in the store reaches the board file, a
// restart shows it again, and closing right after an edit loses nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { App, makeHome } from './harness.mjs';

const BOARD = 'nuvra_board_v1.json';

const addSticky = (app, id, text) =>
  app.execute(
    `return window.__nuvraStore.getState().addItem({ id: arguments[0], kind: 'sticky', x: 10, y: 20, w: 200, h: 160,
       text: arguments[1], color: '#fde68a' })`,
    [id, text],
  );

function readBoard(home) {
  const file = join(home.dataDir, BOARD);
  return existsSync(file) ? readFileSync(file, 'utf8') : null;
}

test('an edit is saved as the page writes it and shows again after a restart', async () => {
  const home = makeHome();
  try {
    let app = await App.start({ home });
    assert.equal(await addSticky(app, 'el-test-1', 'Remember the café'), 'el-test-1');
    const text = await app.waitFor(() => {
      const t = readBoard(home);
      return t && t.includes('Remember the café') ? t : null;
    });
    // The file is the page's JSON.stringify(project, null, 2), stored byte for byte.
    const project = JSON.parse(text);
    assert.equal(text, JSON.stringify(project, null, 2));
    assert.equal(project.schemaVersion, '1.0.0');
    assert.ok(project.items.some((i) => i.id === 'el-test-1' && i.kind === 'sticky'));
    await app.stop({ keepHome: true });

    app = await App.start({ home });
    const items = await app.waitFor(async () => {
      const list = await app.execute('return window.__nuvraStore.getState().items.map((i) => i.id)');
      return list.includes('el-test-1') ? list : null;
    });
    assert.ok(items.includes('el-test-1'));
    await app.stop({ keepHome: true });
  } finally {
    home.remove();
  }
});

test('closing the window right after an edit still writes it', async () => {
  const home = makeHome();
  try {
    const app = await App.start({ home });
    // Let the start-up load answer first: saves wait for it.
    await app.waitFor(() => app.execute('return window.__nuvraStore.getState().items !== undefined'));
    await new Promise((r) => setTimeout(r, 500));
    await addSticky(app, 'el-last-second', 'typed just before closing');
    await app.stop({ keepHome: true }); // well inside the 250 ms save delay
    assert.ok(readBoard(home)?.includes('typed just before closing'), 'the pending save reached the disk');
    assert.deepEqual(readdirSync(home.dataDir).filter((n) => n.includes('.tmp.')), []);
  } finally {
    home.remove();
  }
});

test('a file the page offers as a download lands in the Downloads folder', async () => {
  const home = makeHome();
  const app = await App.start({ home });
  try {
    await app.execute(`
      const url = URL.createObjectURL(new Blob(['{"title":"x"}'], { type: 'application/json' }));
      const a = document.createElement('a');
      a.href = url; a.download = 'my-board.json';
      document.body.appendChild(a); a.click(); a.remove();`);
    const file = join(home.home, 'Downloads', 'my-board.json');
    await app.waitFor(() => existsSync(file) && readFileSync(file, 'utf8') === '{"title":"x"}');
    assert.equal(await app.execute('return location.href'), 'nuvra://localhost/index.html');
  } finally {
    await app.stop();
  }
});
