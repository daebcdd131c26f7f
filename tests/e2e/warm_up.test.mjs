// The drawing rehearsal after the start (warmUp.tsx) in the real app: it
// runs, and the user's board is as it was: the board file byte for byte with
// no save and no backup, the store's items, connections, undo and redo
// stacks, selection and editor, and nothing of the sample left in the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { App, ROOT, makeHome } from './harness.mjs';

const FIXTURE = readFileSync(join(ROOT, 'tests/fixtures/board/project-v1.json'), 'utf8');
const BOARD = 'nuvra_board_v1.json';

// Well past the page's save delay (250 ms): a save the rehearsal had asked for would be written by then.
const AFTER_SAVE_DELAY_MS = 1500;

const STATE = `const s = window.__nuvraStore.getState();
  return JSON.stringify({
    items: s.items, connections: s.connections, title: s.title,
    past: s.past.length, future: s.future.length, pastConnections: s.pastConnections.length, futureConnections: s.futureConnections.length,
    selectedIds: s.selectedIds, selectedConnectionId: s.selectedConnectionId, editingTextId: s.editingTextId,
  });`;

test('the rehearsal after the start leaves the board file, the store and the page as they were', async () => {
  const home = makeHome();
  mkdirSync(home.dataDir, { recursive: true });
  writeFileSync(join(home.dataDir, BOARD), FIXTURE);
  const mtime = statSync(join(home.dataDir, BOARD)).mtimeMs;
  // The board file and its backups and copies.
  const boardFiles = () => readdirSync(home.dataDir).filter((name) => name.startsWith('nuvra_board')).sort();
  const files = boardFiles();
  const app = await App.start({ home });
  try {
    await app.waitFor(() => app.execute('return !!window.__nuvraStore && window.__nuvraStore.getState().items.length > 0'));
    // It ran, out of sight (the page's unit tests watch its box), right after the first frame.
    assert.equal(await app.executeAsync('window.__nuvraWarmUp.then(arguments[0])'), 'drawn');
    const loaded = await app.execute(STATE);
    assert.equal(JSON.parse(loaded).items.length, JSON.parse(FIXTURE).boards[0].items.length);
    await new Promise((r) => setTimeout(r, AFTER_SAVE_DELAY_MS));
    assert.equal(await app.execute(STATE), loaded);
    const parsed = JSON.parse(loaded);
    assert.equal(parsed.past + parsed.future + parsed.pastConnections + parsed.futureConnections, 0);
    assert.deepEqual(parsed.selectedIds, []);
    assert.equal(
      await app.execute(`return document.querySelectorAll('[data-warm-up]').length + document.querySelectorAll('[data-node-id*="warm-up"], [data-item-id*="warm-up"], [data-connection-id*="warm-up"]').length`),
      0,
    );
    assert.equal(readFileSync(join(home.dataDir, BOARD), 'utf8'), FIXTURE);
    assert.equal(statSync(join(home.dataDir, BOARD)).mtimeMs, mtime);
    assert.deepEqual(boardFiles(), files);
  } finally {
    await app.stop();
  }
});
