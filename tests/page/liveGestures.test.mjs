// Moving, resizing and turning a selection of every kind of item, driven by
// the real mouse through the overlay's handles. In the middle of the gesture
// and again after the release, the items' layer and the connections' layer
// must be what a fresh page renders for the same records, camera and
// selection: what the user sees during a gesture is the items' real boxes,
// and nothing jumps or stays behind once it ends.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { browserPerFile, frames, automationContext, watchedPage, defineDescriber } from './harness.mjs';

const env = browserPerFile();
const VIEW = { width: 1280, height: 800 };

/** A 4 x 3 picture, red and blue halves. */
const PICTURE =
  'data:image/svg+xml;base64,' +
  Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" width="4" height="3"><rect width="2" height="3" fill="red"/><rect x="2" width="2" height="3" fill="blue"/></svg>').toString('base64');

const ITEMS = [
  { id: 'note', kind: 'sticky', x: 200, y: 160, w: 160, h: 140, text: 'plain', bg: '#fef08a' },
  { id: 'turned', kind: 'sticky', x: 420, y: 170, w: 150, h: 150, text: 'turned', bg: '#93c5fd', rotation: 12 },
  { id: 'words', kind: 'text', x: 620, y: 180, w: 200, h: 60, text: 'words', fontSize: 24, color: '#09090b', highlight: '#b289ef' },
  { id: 'photo', kind: 'image', x: 860, y: 170, w: 120, h: 90, src: PICTURE },
  { id: 'scribble', kind: 'stroke', x: 220, y: 380, w: 160, h: 100, svgW: 160, svgH: 100, d: 'M 10 10 C 60 90 100 0 150 90', stroke: '#22c55e', strokeWidth: 4, strokeOpacity: 1 },
  { id: 'box', kind: 'shape', shape: 'rect', x: 440, y: 380, w: 150, h: 100, svgW: 150, svgH: 100, d: 'M 4 4 H 146 V 96 H 4 Z', stroke: '#ec4899', strokeWidth: 4, fill: '#1e1b4b', text: 'label' },
  { id: 'ring', kind: 'shape', shape: 'circle', x: 650, y: 380, w: 100, h: 100, svgW: 100, svgH: 100, d: 'M 50 4 A 46 46 0 1 1 49.9 4 Z', stroke: '#06b6d4', strokeWidth: 4, fill: 'none' },
  {
    id: 'line', kind: 'shape', shape: 'line', x: 788, y: 388, w: 224, h: 24, svgW: 224, svgH: 24, d: 'M12 12 L212 12', stroke: '#f97316', strokeWidth: 4,
    startPt: { x: 800, y: 400 }, endPt: { x: 1000, y: 400 },
  },
  {
    id: 'arrow', kind: 'shape', shape: 'arrow', x: 776, y: 456, w: 248, h: 48, svgW: 248, svgH: 48, d: 'M24 24 L224 24', stroke: '#eab308', strokeWidth: 4,
    startPt: { x: 800, y: 480 }, endPt: { x: 1000, y: 480 }, controlPoints: [{ x: 900, y: 480 }], arrowCurveStyle: 'rounded',
  },
  // Not selected: it stays where it is while the connection to it follows the note.
  { id: 'card', kind: 'node', x: 200, y: 560, w: 200, h: 150, title: 'Card', text: 'stays', color: '#22c55e' },
];
const CONNECTIONS = [
  { id: 'link', fromId: 'note', fromSide: 'auto', toId: 'card', toSide: 'auto', color: '#b289ef' },
  { id: 'named', fromId: 'turned', fromSide: 'auto', toId: 'card', toSide: 'auto', color: '#b289ef', label: 'both' },
  { id: 'inside', fromId: 'note', fromSide: 'auto', toId: 'turned', toSide: 'auto', color: '#b289ef' },
];
const SELECTED = ITEMS.filter((i) => i.kind !== 'node').map((i) => i.id);

async function openBoard(board = { items: ITEMS, connections: CONNECTIONS }) {
  const context = await automationContext(env.browser, { viewport: VIEW, deviceScaleFactor: 1 });
  await context.addInitScript(
    ({ items, connections }) => {
      localStorage.setItem('nuvra_board_items', JSON.stringify(items));
      localStorage.setItem('nuvra_board_connections', JSON.stringify(connections));
      localStorage.setItem('nuvra_board_title', 'Live');
    },
    board,
  );
  await context.addInitScript(defineDescriber);
  const { page, errors } = await watchedPage(context, { consoleErrors: false });
  await page.goto(env.server.url);
  await page.waitForSelector('#elements-container .board-item');
  await page.evaluate(() => {
    const camera = { zoom: 1, panX: 0, panY: 0 };
    window.__nuvraStore.setState({ ...camera, targetZoom: 1, targetPanX: 0, targetPanY: 0 });
  });
  await frames(page, 2);
  return { page, context, errors };
}

/**
 * What the page draws, each element as a text (harness.mjs,
 * defineDescriber). `layers`
 * gives the two layers whole; `seen` only the items and connections that meet
 * the window, by id: what can be seen. Out of the view, a gesture may leave
 * items drawn as they were until it ends.
 */
function drawn(page, what) {
  return page.evaluate((what) => {
    const describe = window.__describeNode;
    if (what === 'layers') {
      return ['#elements-container', '#connections-layer'].map((selector) => describe(document.querySelector(selector)));
    }
    const inWindow = (el) => {
      const r = el.getBoundingClientRect();
      return r.right > 0 && r.bottom > 0 && r.left < innerWidth && r.top < innerHeight && r.width > 0;
    };
    const shown = {};
    for (const el of document.querySelectorAll('#elements-container > *, #connections-layer > g')) {
      if (!inWindow(el)) continue;
      const id = el.dataset.itemId ?? el.dataset.nodeId ?? el.dataset.connectionId ?? el.querySelector('[data-item-id]')?.dataset.itemId;
      shown[id ?? el.tagName] = describe(el);
    }
    return shown;
  }, what);
}

const layers = (page) => drawn(page, 'layers');
const seen = (page) => drawn(page, 'seen');

/** What `read` finds on a fresh page drawn from `board` (records and selection), camera at the origin. */
async function fresh(board, read) {
  const { page, context } = await openBoard();
  try {
    await page.evaluate(({ items, connections, selectedIds }) => {
      window.__nuvraStore.setState({ items, connections });
      window.__nuvraStore.getState().select(selectedIds);
    }, board);
    await frames(page, 3);
    return await read(page);
  } finally {
    await context.close();
  }
}

/** What a fresh page shows in the window for `board`. */
const freshSeen = (board) => fresh(board, seen);

/** The layers a fresh page draws for `board`. */
const freshLayers = (board) => fresh(board, layers);

/** The store's records and selection on `page`. */
function records(page) {
  return page.evaluate(() => {
    const s = window.__nuvraStore.getState();
    return { items: s.items, connections: s.connections, selectedIds: s.selectedIds };
  });
}

/** Where each gesture presses and where it lets go, from the handle's centre. */
const GESTURES = [
  { name: 'move', handle: '[data-selection-drag-surface]', to: (p) => ({ x: p.x + 90, y: p.y + 40 }) },
  { name: 'resize', handle: '[data-selection-handle="se"]', to: (p) => ({ x: p.x - 160, y: p.y - 90 }) },
  { name: 'rotate', handle: '[data-selection-rotate="se"]', to: (p) => ({ x: p.x - 260, y: p.y + 120 }) },
];

/** Presses `gesture`'s handle and moves the pointer halfway, then all the way, holding the button. */
async function pressAndMove(page, gesture) {
  const box = await page.locator(gesture.handle).boundingBox();
  assert.ok(box, `${gesture.handle} is on the page`);
  const from = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  const to = gesture.to(from);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2, { steps: 6 });
  await page.mouse.move(to.x, to.y, { steps: 6 });
  await frames(page, 3);
}

const byName = Object.fromEntries(GESTURES.map((g) => [g.name, g]));

describe('a gesture on a selection of every kind of item', () => {
  for (const gesture of GESTURES) {
    it(`${gesture.name}: the page shows the records mid-gesture and after the release`, async () => {
      const { page, context, errors } = await openBoard();
      try {
        const before = await layers(page);
        await page.evaluate((ids) => window.__nuvraStore.getState().select(ids), SELECTED);
        await frames(page, 2);
        await pressAndMove(page, gesture);

        const during = await records(page);
        const moved = during.items.filter((item, i) => JSON.stringify(item) !== JSON.stringify(ITEMS[i])).map((item) => item.id);
        assert.deepEqual(moved, SELECTED, 'the gesture changed every selected item and nothing else');
        const midway = await layers(page);
        assert.notEqual(midway[0], before[0]);
        assert.deepEqual(midway, await freshLayers(during), 'mid-gesture');

        await page.mouse.up();
        // The items are rendered from their own records again when the page is idle.
        await page.waitForTimeout(700);
        await frames(page, 2);
        const after = await records(page);
        assert.deepEqual(after.items, during.items, 'the release where the pointer was changes nothing more');
        assert.deepEqual(await layers(page), await freshLayers(after), 'after the release');

        await page.keyboard.press('Control+z');
        await page.waitForTimeout(700);
        await frames(page, 2);
        assert.deepEqual((await records(page)).items, ITEMS, 'one undo step');
        await page.evaluate(() => window.__nuvraStore.getState().select([]));
        await frames(page, 2);
        assert.deepEqual(await layers(page), before, 'undone');
        assert.deepEqual(errors, []);
      } finally {
        await context.close();
      }
    });
  }

  // Undone before the page is idle, a gesture leaves the items' records as
  // they were before it, which the layers drew all through it: the page must
  // still show them where they are, then and in the next gesture.
  for (const [first, second] of [
    ['resize', 'rotate'],
    ['rotate', 'move'],
    ['move', 'resize'],
  ]) {
    it(`${first} undone at once, then ${second}: the page shows the records`, async () => {
      const { page, context, errors } = await openBoard();
      try {
        await page.evaluate((ids) => window.__nuvraStore.getState().select(ids), SELECTED);
        await frames(page, 2);
        await pressAndMove(page, byName[first]);
        await page.mouse.up();
        await page.keyboard.press('Control+z');
        await frames(page, 2);
        const undone = await records(page);
        assert.deepEqual(undone.items, ITEMS, 'one undo step');
        assert.deepEqual(await layers(page), await freshLayers(undone), 'undone');
        await page.evaluate((ids) => window.__nuvraStore.getState().select(ids), SELECTED);
        await frames(page, 2);

        await pressAndMove(page, byName[second]);
        assert.deepEqual(await layers(page), await freshLayers(await records(page)), 'mid-gesture');
        await page.mouse.up();
        await page.waitForTimeout(700);
        await frames(page, 2);
        assert.deepEqual(await layers(page), await freshLayers(await records(page)), 'after the release');
        assert.deepEqual(errors, []);
      } finally {
        await context.close();
      }
    });
  }
});

// A gesture on a selection that only moves boxes is shown without rendering
// the layers, as long as nothing comes into or leaves the page and no opaque
// item comes to hide another or stops hiding it. Each case here breaks one
// of those: what the window shows must still be what a fresh page shows.
const note = (id, x, y, size, bg) => ({ id, kind: 'sticky', x, y, w: size, h: size, text: id, bg });
// Two items at least: the selection's frame is what the pointer drags.
const PASSING = [
  {
    name: 'a note dragged from beyond the page into the view appears',
    items: [note('near', 300, 300, 160, '#fef08a'), note('far', 2300, 320, 160, '#93c5fd')],
    selected: ['near', 'far'],
    by: { x: -1500, y: 0 },
    expect: (shown) => assert.ok(shown.far, 'the far note is in the window'),
  },
  {
    name: 'a note dragged out of the view leaves it',
    items: [note('near', 300, 300, 160, '#fef08a'), note('stays', 700, 300, 160, '#86efac'), note('mate', 300, 550, 100, '#f9a8d4')],
    selected: ['near', 'mate'],
    by: { x: -700, y: 0 },
    expect: (shown) => assert.equal(shown.near, undefined, 'the dragged note is out of the window'),
  },
  {
    name: 'notes and their connection dragged through the view from one side of the page to the other leave nothing behind',
    items: [note('left', -420, 250, 160, '#fef08a'), note('lower', -420, 500, 160, '#93c5fd'), note('mate', 300, 100, 100, '#f9a8d4')],
    connections: [{ id: 'across', fromId: 'left', fromSide: 'auto', toId: 'lower', toSide: 'auto', color: '#b289ef', label: 'across' }],
    selected: ['left', 'lower', 'mate'],
    // Steps wider than what a note or a connection may paint outside its box.
    by: { x: 12000, y: 0 },
    expect: (shown) => assert.deepEqual([shown.left, shown.lower, shown.across], [undefined, undefined, undefined], 'out of the window again'),
  },
  {
    name: 'a connection dragged from beyond the page into the view appears',
    items: [note('near', 300, 300, 160, '#fef08a'), note('a', 2300, 200, 120, '#93c5fd'), note('b', 2600, 500, 120, '#fdba74')],
    connections: [{ id: 'far-link', fromId: 'a', fromSide: 'auto', toId: 'b', toSide: 'auto', color: '#b289ef', label: 'far' }],
    selected: ['near', 'a', 'b'],
    by: { x: -1700, y: 0 },
    expect: (shown) => assert.ok(shown['far-link'], 'the connection is in the window'),
  },
  {
    name: 'a connection to an item that stays follows the dragged one',
    items: [note('near', 300, 300, 160, '#fef08a'), note('mate', 300, 550, 100, '#f9a8d4'), { id: 'card', kind: 'node', x: 800, y: 300, w: 200, h: 150, title: 'Card', text: 'stays', color: '#22c55e' }],
    connections: [{ id: 'link', fromId: 'near', fromSide: 'auto', toId: 'card', toSide: 'auto', color: '#b289ef', label: 'both' }],
    selected: ['near', 'mate'],
    by: { x: 120, y: 200 },
    expect: (shown) => assert.ok(shown.link, 'the connection is in the window'),
  },
  {
    name: 'an opaque note dragged over a smaller one hides it',
    items: [note('under', 700, 330, 100, '#86efac'), note('over', 200, 250, 300, '#fef08a'), note('mate', 200, 600, 80, '#f9a8d4')],
    selected: ['over', 'mate'],
    by: { x: 450, y: 20 },
    expect: (shown) => assert.equal(shown.under, undefined, 'the note under it is left out'),
  },
  {
    name: 'an opaque note dragged off a smaller one shows it again',
    items: [note('under', 300, 330, 100, '#86efac'), note('over', 200, 250, 300, '#fef08a'), note('mate', 200, 600, 80, '#f9a8d4')],
    selected: ['over', 'mate'],
    by: { x: 500, y: 20 },
    expect: (shown) => assert.ok(shown.under, 'the note under it is drawn again'),
  },
];

describe('a gesture shown without rendering the layers', () => {
  for (const c of PASSING) {
    it(c.name, async () => {
      const { page, context, errors } = await openBoard({ items: c.items, connections: c.connections ?? [] });
      try {
        await page.evaluate((ids) => window.__nuvraStore.getState().select(ids), c.selected);
        await frames(page, 2);
        const box = await page.locator('[data-selection-drag-surface]').boundingBox();
        assert.ok(box, 'the selection can be dragged');
        // On the frame where it is in the window.
        const from = { x: Math.max(box.x, 0) + 40, y: Math.max(box.y, 0) + 40 };
        await page.mouse.move(from.x, from.y);
        await page.mouse.down();
        // Small steps, one a frame: most of them pass the layers by.
        for (let i = 1; i <= 30; i++) {
          await page.mouse.move(from.x + (c.by.x * i) / 30, from.y + (c.by.y * i) / 30);
          await frames(page, 1);
        }
        await frames(page, 2);
        const dragged = (await records(page)).items.find((item) => item.id === c.selected[0]);
        const start = c.items.find((item) => item.id === c.selected[0]);
        // All the way, give or take the grid it snaps to.
        const off = Math.max(Math.abs(dragged.x - start.x - c.by.x), Math.abs(dragged.y - start.y - c.by.y));
        assert.ok(off <= 24, `the selection went all the way (${off} px off)`);
        const shown = await seen(page);
        c.expect(shown);
        assert.deepEqual(shown, await freshSeen(await records(page)), 'mid-gesture');
        await page.mouse.up();
        await page.waitForTimeout(700);
        await frames(page, 2);
        assert.deepEqual(await seen(page), await freshSeen(await records(page)), 'after the release');
        assert.deepEqual(errors, []);
      } finally {
        await context.close();
      }
    });
  }
});
