// Hostile board content and failed saves, in the real app.
// - A board file whose members have the wrong type opens without the error
//   screen; its good content is drawn and kept, and the next save writes it
//   back without the broken members.
// - A save that fails for real shows the host's cause until a later save
//   succeeds.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync, writeFileSync, existsSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { App, makeHome } from './harness.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

function projectFile(items, connections = []) {
  return JSON.stringify(
    {
      schemaVersion: '1.0.0',
      id: 'nuvra-board-current',
      title: 'Hostile',
      theme: 'dark',
      projectName: 'P',
      boards: [{ id: 'board-1', name: 'Hostile', items, connections, panX: 0, panY: 0, zoom: 1, createdAt: 1, updatedAt: 2 }],
      activeBoardId: 'board-1',
      createdAt: 3,
      updatedAt: 3,
      items,
      connections,
      viewport: { panX: 0, panY: 0, zoom: 1 },
      queue: [],
    },
    null,
    2,
  );
}

const note = (id, x, text, extra = {}) => ({ id, kind: 'sticky', x, y: 120, w: 220, h: 220, text, bg: '#b289ef', ...extra });

/** Double-clicks a sticky note, puts the caret at its end and types, as a user does. */
async function typeIntoNote(app, id, text) {
  const el = (await app.cmd('POST', '/element', { using: 'css selector', value: `[data-item-id="${id}"]` }))[ELEMENT];
  const press = (type) => ({ type, button: 0 });
  await app.actions([
    {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', origin: { [ELEMENT]: el }, x: 0, y: 0 }, press('pointerDown'), press('pointerUp'), press('pointerDown'), press('pointerUp')],
    },
  ]);
  await app.waitFor(() => app.execute('return window.__nuvraStore.getState().editingTextId === arguments[0]', [id]));
  await app.execute(
    `const t = document.querySelector('[data-item-id="' + arguments[0] + '"]');
     const r = document.createRange(); r.selectNodeContents(t); r.collapse(false);
     const s = getSelection(); s.removeAllRanges(); s.addRange(r);`,
    [id],
  );
  await app.type(text);
}

async function loaded(app, count) {
  await app.waitFor(() => app.execute('return window.__nuvraStore.getState().items.length === arguments[0]', [count]));
}

test('a board file with members of the wrong type opens, draws its good content, and saves it back mended', async () => {
  const home = makeHome();
  mkdirSync(home.dataDir, { recursive: true });
  const items = [
    { id: 'n-color', kind: 'node', x: 0, y: 0, w: 200, h: 200, title: 'Colour is a number', text: '', color: 5 },
    { id: 'n-title', kind: 'node', x: 260, y: 0, w: 200, h: 200, title: { bold: true }, text: 'body kept', color: '#b289ef' },
    note('s-bg', 520, 'note with a numeric colour', { bg: 5 }),
    { id: 'shape-fill', kind: 'shape', shape: 'rect', x: 0, y: 300, w: 120, h: 80, d: 'M0 0 L120 0 L120 80 L0 80 Z', svgW: 120, svgH: 80, stroke: '#b289ef', strokeWidth: 3, fill: 5 },
    note('s-good', 780, 'Good note stays'),
  ];
  const connections = [{ id: 'c1', fromId: 'n-color', fromSide: 'right', toId: 's-good', toSide: 'left', color: '#b289ef', label: { x: 1 } }];
  const file = join(home.dataDir, 'nuvra_board_v1.json');
  const original = projectFile(items, connections);
  writeFileSync(file, original);
  const app = await App.start({ home });
  try {
    await loaded(app, items.length);
    await app.waitFor(() => app.execute(`return document.querySelector('[data-item-id="s-good"]')?.textContent === 'Good note stays'`));
    const page = await app.execute(`return {
      recovered: document.body.innerText.includes('Canvas Recovered'),
      drawn: document.querySelectorAll('#world .board-item').length,
      undrawable: document.querySelectorAll('.item-undrawable').length,
      text: document.body.innerText,
    }`);
    assert.equal(page.recovered, false);
    assert.equal(page.undrawable, 0);
    assert.equal(page.drawn, items.length);
    for (const kept of ['Colour is a number', 'body kept', 'note with a numeric colour', 'Good note stays']) assert.ok(page.text.includes(kept), kept);
    // Opening does not write: the file on disk is as it was.
    assert.equal(readFileSync(file, 'utf8'), original);

    await typeIntoNote(app, 's-good', ' and more');
    await app.waitFor(() => readFileSync(file, 'utf8').includes('Good note stays and more'));
    const saved = JSON.parse(readFileSync(file, 'utf8'));
    const byId = Object.fromEntries(saved.items.map((i) => [i.id, i]));
    assert.deepEqual(Object.keys(byId), items.map((i) => i.id));
    assert.equal(byId['n-color'].color, undefined);
    assert.equal(byId['n-color'].title, 'Colour is a number');
    assert.equal(byId['n-title'].title, undefined);
    assert.equal(byId['n-title'].text, 'body kept');
    assert.equal(byId['s-bg'].bg, undefined);
    assert.equal(byId['s-bg'].text, 'note with a numeric colour');
    assert.equal(byId['shape-fill'].fill, undefined);
    assert.equal(byId['shape-fill'].d, items[3].d);
    assert.deepEqual(saved.connections.map((c) => [c.id, c.fromId, c.toId, c.label]), [['c1', 'n-color', 's-good', undefined]]);
  } finally {
    await app.stop();
  }
});

test('a failing save shows the host\'s cause until a later save succeeds', async (t) => {
  const home = makeHome();
  mkdirSync(home.dataDir, { recursive: true });
  const file = join(home.dataDir, 'nuvra_board_v1.json');
  writeFileSync(file, projectFile([note('s', 200, 'Start')]));
  const app = await App.start({ home });
  try {
    await loaded(app, 1);
    // A folder that is not empty where the board file must go: every save
    // fails in the host, whoever runs the app.
    rmSync(file);
    mkdirSync(join(file, 'blocker'), { recursive: true });
    const probe = await app.invoke('save_board_state', { jsonContent: projectFile([note('s', 200, 'probe')]) });
    assert.equal(probe.ok, false);
    assert.match(probe.error, /^Filesystem I\/O error: .+/);
    t.diagnostic(`host answers: ${probe.error}`);

    await typeIntoNote(app, 's', ' one');
    const notice = await app.waitFor(() => app.execute(`return document.querySelector('[role="alert"]')?.textContent ?? null`));
    assert.ok(notice.includes(probe.error), notice);
    assert.ok(statSync(file).isDirectory());

    // The cause goes away; the next change is saved and the notice goes.
    rmSync(file, { recursive: true });
    await app.type(' two');
    await app.waitFor(() => app.execute(`return document.querySelector('[role="alert"]') === null`));
    assert.ok(existsSync(file) && statSync(file).isFile());
    const saved = JSON.parse(readFileSync(file, 'utf8'));
    assert.equal(saved.items[0].text, 'Start one two');
  } finally {
    await app.stop();
  }
});
