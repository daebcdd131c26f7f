// The board file through the real app: saved by the host, read back at the
// next start, recovered from backups when damaged.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, readdirSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { App, ROOT, makeHome } from './harness.mjs';

const FIXTURE = readFileSync(join(ROOT, 'tests/fixtures/board/project-v1.json'), 'utf8');
const BOARD = 'nuvra_board_v1.json';

test('a saved board is on disk byte for byte and loads again after a restart', async () => {
  const home = makeHome();
  try {
    let app = await App.start({ home });
    assert.deepEqual(await app.invoke('load_board_state', {}), { ok: true, value: null });
    const saved = await app.invoke('save_board_state', { jsonContent: FIXTURE });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    assert.equal(saved.value.success, true);
    assert.ok(Math.abs(saved.value.revision - Date.now() / 1000) < 60);
    assert.equal(readFileSync(join(home.dataDir, BOARD), 'utf8'), FIXTURE);
    await app.stop({ keepHome: true });

    app = await App.start({ home });
    const loaded = await app.invoke('load_board_state', {});
    assert.deepEqual(loaded, { ok: true, value: { content: FIXTURE, isRecovered: false, revision: 0 } });
    await app.stop({ keepHome: true });
  } finally {
    home.remove();
  }
});

test('bad content is refused with its text and touches no file', async () => {
  const home = makeHome();
  const app = await App.start({ home });
  try {
    assert.equal((await app.invoke('save_board_state', { jsonContent: FIXTURE })).ok, true);
    const before = readdirSync(home.dataDir).sort();
    const cases = [
      [{}, 'invalid args `jsonContent` for command `save_board_state`: command save_board_state missing required key jsonContent'],
      [{ jsonContent: '' }, 'Storage error: Board schema validation failed: '],
      [{ jsonContent: FIXTURE.replace('"1.0.0"', '"2.0.0"') }, "Storage error: Unsupported schema version: '2.0.0' (expected '1.0.0')"],
      [{ jsonContent: FIXTURE.slice(0, FIXTURE.length / 2) }, 'Storage error: Board schema validation failed: '],
    ];
    for (const [args, want] of cases) {
      const r = await app.invoke('save_board_state', args);
      assert.equal(r.ok, false);
      assert.ok(r.error.startsWith(want), `${r.error}\nwant: ${want}`);
    }
    assert.deepEqual(readdirSync(home.dataDir).sort(), before);
    assert.equal(readFileSync(join(home.dataDir, BOARD), 'utf8'), FIXTURE);
  } finally {
    await app.stop();
  }
});

test('a corrupted board file is quarantined and the newest valid backup restored', async () => {
  const home = makeHome();
  try {
    let app = await App.start({ home });
    const older = FIXTURE.replace('"title": ', '"title": "older", "x-was-title": ');
    assert.equal((await app.invoke('save_board_state', { jsonContent: older })).ok, true);
    assert.equal((await app.invoke('save_board_state', { jsonContent: FIXTURE })).ok, true);
    await app.stop({ keepHome: true });
    assert.ok(existsSync(join(home.dataDir, 'nuvra_board_v1.bak.1')));

    writeFileSync(join(home.dataDir, BOARD), FIXTURE.slice(0, 100));
    // The page loads the board file at start; that load finds it damaged.
    app = await App.start({ home });
    await app.waitFor(() => readdirSync(home.dataDir).some((n) => n.startsWith('nuvra_board_v1.corrupt.')));
    const r = await app.invoke('load_board_state', {});
    assert.equal(r.ok, true, JSON.stringify(r));
    assert.equal(JSON.parse(r.value.content).title, 'older');
    assert.equal(readFileSync(join(home.dataDir, 'nuvra_board_v1.corrupt.' + readdirSync(home.dataDir)
      .find((n) => n.startsWith('nuvra_board_v1.corrupt.')).split('.corrupt.')[1]), 'utf8'), FIXTURE.slice(0, 100));
    await app.stop({ keepHome: true });
  } finally {
    home.remove();
  }
});
