// The selection overlay in the real app, with real mouse input: a resize by
// a corner handle undone in one step, a rotation, and a drag of a selection
// whose result reaches the board file.
//
// A sticky is selected by clicking it (the item drag selects on press), two
// by a marquee dragged over the empty board or by Ctrl+A, and Ctrl+Z undoes,
// all with real input.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { App, KEY } from './harness.mjs';

const ITEMS = [
  { id: 'a', kind: 'sticky', x: 96, y: 96, w: 192, h: 144, text: 'A', bg: '#fef08a' },
  { id: 'b', kind: 'sticky', x: 384, y: 96, w: 144, h: 144, text: 'B', bg: '#93c5fd' },
];

const state = (app) =>
  app.execute(`const s = window.__nuvraStore.getState();
    return { items: s.items.map(({ id, x, y, w, h, rotation }) => ({ id, x, y, w, h, rotation: rotation ?? 0 })), past: s.past.length, selectedIds: s.selectedIds };`);

/** Centre of an element in viewport pixels. */
async function centreOf(app, selector) {
  const box = await app.waitFor(() =>
    app.execute('const r = document.querySelector(arguments[0])?.getBoundingClientRect(); return r ? { x: r.x + r.width / 2, y: r.y + r.height / 2, w: r.width } : null;', [selector]),
  );
  return box;
}

async function start() {
  const app = await App.start();
  await app.waitFor(() => app.execute('return !!window.__nuvraStore'));
  // Let the start-up load answer first, so it does not replace the board below.
  await new Promise((r) => setTimeout(r, 500));
  await app.execute('window.__nuvraStore.getState().importBoard({ title: "Selection", items: arguments[0], connections: [] }); return true;', [ITEMS]);
  await app.waitFor(() => app.execute('return document.querySelectorAll("#elements-container .board-item").length === 2'));
  return app;
}

test('a sticky clicked and resized by its handle is one undo step', async () => {
  const app = await start();
  try {
    await app.click(150, 150);
    await app.waitFor(async () => (await state(app)).selectedIds.join() === 'a');
    const se = await centreOf(app, '[data-selection-handle="se"]');
    assert.ok(Math.abs(se.x - 288) <= 1 && Math.abs(se.y - 240) <= 1, `handle at ${se.x}, ${se.y}`);
    // WebKit takes the handles' SVG cursors (an engine that refused one would fall back to nothing at all).
    const cursors = await app.execute(`return ['[data-selection-handle="se"]', '[data-selection-rotate="se"]']
      .map((s) => getComputedStyle(document.querySelector(s)).cursor)`);
    for (const cursor of cursors) assert.match(cursor, /^url\("data:image\/svg\+xml,.*(nwse-resize|grab)$/);
    const before = await state(app);
    await app.drag(se, { x: se.x + 96, y: se.y + 48 });
    const after = await app.waitFor(async () => {
      const s = await state(app);
      return s.past === before.past + 1 ? s : null;
    });
    assert.deepEqual(after.items[0], { id: 'a', x: 96, y: 96, w: 288, h: 192, rotation: 0 });
    await app.keys([KEY.ctrl, 'z']);
    await app.waitFor(async () => (await state(app)).past === before.past);
    assert.deepEqual((await state(app)).items, before.items);
  } finally {
    await app.stop();
  }
});

test('two items turned by a rotate zone, and moved by the drag surface to the board file', async () => {
  const app = await start();
  try {
    // A marquee from the empty board below, over the lower edges of both notes.
    await app.drag({ x: 600, y: 300 }, { x: 200, y: 200 });
    await app.waitFor(async () => (await state(app)).selectedIds.join() === 'a,b');
    const zone = await centreOf(app, '[data-selection-rotate="se"]');
    // Frame (96, 96)-(528, 240), centre (312, 168): go a quarter round it.
    const c = { x: 312, y: 168 };
    const r = Math.hypot(zone.x - c.x, zone.y - c.y);
    const a0 = Math.atan2(zone.y - c.y, zone.x - c.x);
    const steps = [{ x: zone.x, y: zone.y }, { down: 0 }];
    for (let i = 1; i <= 9; i++) {
      const t = a0 + ((i / 9) * Math.PI) / 2;
      steps.push({ x: c.x + r * Math.cos(t), y: c.y + r * Math.sin(t) });
    }
    steps.push({ up: 0 });
    const before = await state(app);
    await app.mouse(steps);
    const turned = await app.waitFor(async () => {
      const s = await state(app);
      return s.past === before.past + 1 ? s : null;
    });
    for (const item of turned.items) assert.ok(Math.abs(item.rotation - 90) < 2, `${item.id} turned ${item.rotation}`);
    await app.keys([KEY.ctrl, 'z']);
    await app.waitFor(async () => (await state(app)).past === before.past);
    assert.deepEqual((await state(app)).items, before.items);
    await app.keys([KEY.ctrl, 'a']);
    await app.waitFor(async () => (await state(app)).selectedIds.join() === 'a,b');

    const surface = await centreOf(app, '[data-selection-drag-surface]');
    await app.drag(surface, { x: surface.x + 96, y: surface.y + 50 });
    const moved = await app.waitFor(async () => {
      const s = await state(app);
      return s.past === before.past + 1 && s.items[0].x !== 96 ? s : null;
    });
    assert.deepEqual(moved.items.map((i) => [i.x, i.y]), [[192, 144], [480, 144]]);
    const file = join(app.home.dataDir, 'nuvra_board_v1.json');
    const saved = await app.waitFor(() => {
      if (!existsSync(file)) return null;
      const items = JSON.parse(readFileSync(file, 'utf8')).items;
      return items.find((i) => i.id === 'b')?.x === 480 ? items : null;
    });
    assert.equal(saved.find((i) => i.id === 'a').y, 144);
  } finally {
    await app.stop();
  }
});

test('notes show the picture cursors from the stylesheet in WebKit, the eraser one after X', async () => {
  const app = await start();
  try {
    const look = () =>
      app.execute(`return {
        inline: [...document.querySelectorAll('#elements-container [style]')].map((el) => el.style.cursor).filter((c) => /url\\(|var\\(/.test(c)),
        note: getComputedStyle(document.querySelector('[data-layer-type="sticky"]')).cursor,
      }`);
    const selecting = await look();
    assert.deepEqual(selecting.inline, [], "picture cursors written in elements' own styles");
    assert.match(selecting.note, /^url\("data:image\/svg\+xml,.+"\) 14 14, grab$/);
    await app.keys('x');
    await app.waitFor(() => app.execute('return window.__nuvraStore.getState().tool === "eraser"'));
    const erasing = await app.waitFor(async () => {
      const l = await look();
      return l.note !== selecting.note ? l : null;
    });
    assert.deepEqual(erasing.inline, []);
    assert.match(erasing.note, /^url\("data:image\/svg\+xml,.+"\) 5 23, cell$/);
  } finally {
    await app.stop();
  }
});
