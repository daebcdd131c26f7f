// The selection overlay in a real browser, driven by real mouse input: the
// resize handles, the rotate zones, the drag surface, and the point handles
// of lines and arrows. Each gesture must end as exactly one undo step that
// brings the board back as it was before the gesture.
//
// Items are selected by clicking them where a click selects (the item drag
// selects on press); a selection of several items is set through the store,
// so that each case names exactly the items it moves, locked ones included
// (the marquee and Ctrl+A are driven in the real app's selection test).
// Undo is Ctrl+Z.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { browserPerFile, frames, automationContext, watchedPage } from './harness.mjs';

const env = browserPerFile();

const line = { id: 'line', kind: 'shape', shape: 'line', x: 588, y: 488, w: 224, h: 24, svgW: 224, svgH: 24, d: 'M12 12 L212 12', stroke: '#ffffff', strokeWidth: 4, startPt: { x: 600, y: 500 }, endPt: { x: 800, y: 500 } };
const arrow = {
  id: 'arrow', kind: 'shape', shape: 'arrow', x: 576, y: 576, w: 248, h: 48, svgW: 248, svgH: 48,
  d: 'M24 24 L224 24', stroke: '#ffffff', strokeWidth: 4,
  startPt: { x: 600, y: 600 }, endPt: { x: 800, y: 600 }, controlPoints: [{ x: 700, y: 600 }], arrowCurveStyle: 'rounded',
};
const ITEMS = [
  { id: 'a', kind: 'sticky', x: 96, y: 96, w: 192, h: 144, text: 'A', bg: '#fef08a' },
  { id: 'b', kind: 'sticky', x: 384, y: 96, w: 144, h: 144, text: 'B', bg: '#93c5fd' },
  { id: 'locked', kind: 'sticky', x: 96, y: 384, w: 144, h: 144, text: 'L', bg: '#f9a8d4', locked: true },
  line,
  arrow,
];

async function openBoard(items = ITEMS) {
  const context = await automationContext(env.browser, { viewport: { width: 1280, height: 800 }, deviceScaleFactor: 1 });
  await context.addInitScript((list) => {
    localStorage.setItem('nuvra_board_items', JSON.stringify(list));
    localStorage.setItem('nuvra_board_title', 'Selection');
  }, items);
  const { page, errors } = await watchedPage(context, { consoleErrors: false });
  await page.goto(env.server.url);
  await page.waitForSelector('#elements-container .board-item');
  await frames(page, 2);
  return { page, context, errors };
}

const state = (page) =>
  page.evaluate(() => {
    const s = window.__nuvraStore.getState();
    return { items: s.items, past: s.past.length, selectedIds: s.selectedIds };
  });
const item = async (page, id) => (await state(page)).items.find((i) => i.id === id);
const select = (page, ids) => page.evaluate((list) => window.__nuvraStore.getState().select(list), ids);
const undo = (page) => page.keyboard.press('Control+z');

async function centreOf(page, selector) {
  const box = await page.locator(selector).boundingBox();
  assert.ok(box, `${selector} is on the page`);
  return { x: box.x + box.width / 2, y: box.y + box.height / 2, box };
}

/** A real drag: press at `from`, move in `steps` to `to`, release. */
async function drag(page, from, to, { steps = 8, shift = false } = {}) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  if (shift) await page.keyboard.down('Shift');
  await page.mouse.move(to.x, to.y, { steps });
  await frames(page, 2);
  await page.mouse.up();
  if (shift) await page.keyboard.up('Shift');
  await frames(page, 2);
}

describe('selection overlay', () => {
  it('resizes a clicked item by its corner handle as one undo step, handles constant on screen', async () => {
    const { page, context, errors } = await openBoard();
    try {
      await page.evaluate(() => window.__nuvraStore.setState({ zoom: 2, targetZoom: 2 }));
      await page.mouse.click(2 * 150, 2 * 150); // on sticky a, which the press selects
      await frames(page, 2);
      assert.deepEqual((await state(page)).selectedIds, ['a']);
      assert.equal(await page.locator('[data-selection-label]').textContent(), 'Sticky');
      const se = await centreOf(page, '[data-selection-handle="se"]');
      // 11 screen pixels at any zoom, centred on the frame's corner.
      assert.ok(Math.abs(se.box.width - 11) < 0.5, `handle is ${se.box.width} px`);
      assert.ok(Math.abs(se.x - 2 * 288) < 1 && Math.abs(se.y - 2 * 240) < 1, `handle at ${se.x}, ${se.y}`);

      const before = await state(page);
      await drag(page, se, { x: se.x + 2 * 96, y: se.y + 2 * 48 });
      const after = await item(page, 'a');
      assert.deepEqual([after.x, after.y, after.w, after.h], [96, 96, 288, 192]);
      assert.equal((await state(page)).past, before.past + 1);
      await undo(page);
      assert.deepEqual(await item(page, 'a'), before.items.find((i) => i.id === 'a'));
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });

  it('turns a selection in 15 degree steps with Shift, as one undo step', async () => {
    const { page, context } = await openBoard();
    try {
      await select(page, ['a', 'b']);
      await frames(page, 2);
      assert.equal(await page.locator('[data-selection-label]').textContent(), '2 selected');
      // Frame (96, 96)-(528, 240), centre (312, 168). The ne zone sits outside the corner.
      const zone = await centreOf(page, '[data-selection-rotate="ne"]');
      const c = { x: 312, y: 168 };
      const r = Math.hypot(zone.x - c.x, zone.y - c.y);
      const a0 = Math.atan2(zone.y - c.y, zone.x - c.x);
      const turned = a0 + (50 * Math.PI) / 180;
      const before = await state(page);
      await drag(page, zone, { x: c.x + r * Math.cos(turned), y: c.y + r * Math.sin(turned) }, { shift: true });
      const [a, b] = [await item(page, 'a'), await item(page, 'b')];
      assert.equal(a.rotation, 45);
      assert.equal(b.rotation, 45);
      // a's centre (192, 168) went round (312, 168) by 45 degrees.
      assert.ok(Math.abs(a.x + 96 - (312 - 120 * Math.SQRT1_2)) < 1e-6 && Math.abs(a.y + 72 - (168 - 120 * Math.SQRT1_2)) < 1e-6);
      assert.equal((await state(page)).past, before.past + 1);
      assert.ok(await page.locator('[data-selection-overlay]').evaluate((el) => el.style.transform.includes('rotate(45deg)')));
      await undo(page);
      assert.deepEqual((await state(page)).items, before.items);
    } finally {
      await context.close();
    }
  });

  it('moves a selection by its drag surface, leaves locked items, and a tiny wiggle records nothing', async () => {
    const { page, context } = await openBoard();
    try {
      await select(page, ['a', 'b', 'locked']);
      await frames(page, 2);
      const before = await state(page);
      const surface = await centreOf(page, '[data-selection-drag-surface]');
      await drag(page, surface, { x: surface.x + 2, y: surface.y + 1 }, { steps: 2 });
      assert.equal((await state(page)).past, before.past);
      assert.deepEqual((await state(page)).items, before.items);

      await drag(page, surface, { x: surface.x + 96, y: surface.y + 50 });
      const now = await state(page);
      const at = (id) => now.items.find((i) => i.id === id);
      assert.deepEqual([at('a').x, at('a').y, at('b').x, at('b').y], [192, 144, 480, 144]);
      assert.deepEqual([at('locked').x, at('locked').y], [96, 384]);
      assert.equal(now.past, before.past + 1);
      await undo(page);
      assert.deepEqual((await state(page)).items, before.items);
    } finally {
      await context.close();
    }
  });

  it('resizes one unlocked item beside a locked one about its own box', async () => {
    const { page, context } = await openBoard();
    try {
      await select(page, ['b', 'locked']);
      await frames(page, 2);
      // Frame (96, 96)-(528, 528); dragging nw outwards by 43.2 scales it by 1.1.
      const nw = await centreOf(page, '[data-selection-handle="nw"]');
      await drag(page, nw, { x: nw.x - 43.2, y: nw.y - 43.2 });
      const b = await item(page, 'b');
      assert.ok(Math.abs(b.x + b.w - 528) < 0.5 && Math.abs(b.y + b.h - 240) < 0.5, `b ends at ${b.x + b.w}, ${b.y + b.h}`);
      assert.ok(b.w > 144);
    } finally {
      await context.close();
    }
  });

  it('moves a line end, bends an arrow at a midpoint, and switches its curve style', async () => {
    const { page, context } = await openBoard();
    try {
      await select(page, ['line']);
      await frames(page, 2);
      assert.equal(await page.locator('[data-selection-handle]').count(), 0);
      assert.equal(await page.locator('[data-selection-border]').count(), 0);
      const end = await centreOf(page, '[data-line-endpoint="end"]');
      let before = await state(page);
      await drag(page, end, { x: end.x + 40, y: end.y + 60 });
      const moved = await item(page, 'line');
      assert.deepEqual([moved.endPt, moved.startPt], [{ x: 840, y: 560 }, { x: 600, y: 500 }]);
      assert.equal((await state(page)).past, before.past + 1);

      await select(page, ['arrow']);
      await frames(page, 2);
      assert.equal(await page.locator('[data-arrow-anchor]').count(), 3);
      const mid = await centreOf(page, '[data-arrow-midpoint="1"]');
      before = await state(page);
      await page.mouse.move(mid.x, mid.y);
      await page.mouse.down();
      await page.mouse.up();
      await frames(page, 2);
      const bent = await item(page, 'arrow');
      assert.deepEqual(bent.controlPoints, [{ x: 700, y: 600 }, { x: 750, y: 600 }]);
      assert.equal((await state(page)).past, before.past + 1);
      await undo(page);
      assert.deepEqual((await item(page, 'arrow')).controlPoints, [{ x: 700, y: 600 }]);

      await select(page, ['arrow']);
      await frames(page, 2);
      await page.click('[data-testid="arrow-style-sharp"]');
      assert.equal((await item(page, 'arrow')).arrowCurveStyle, 'sharp');
      assert.deepEqual((await state(page)).selectedIds, ['arrow']);
    } finally {
      await context.close();
    }
  });
});
