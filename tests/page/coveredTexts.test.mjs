// Text boxes piled exactly on one another, as an agent's cascade lays them:
// once the page has measured them, only the top of each stack stays in the
// page, and the window is what a page holding only the tops shows. A box
// that stops being hidden (the one above it dragged away, its own text grown
// by a store change as an agent's update makes, a font that came in later)
// comes back.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { browserPerFile, frames, automationContext, watchedPage, pixelDifference, defineDescriber, showOnlyBoard } from './harness.mjs';

const env = browserPerFile();
const VIEW = { width: 1280, height: 800 };
const PER_STACK = 4;
const STACKS = [
  { x: 200, y: 200 },
  { x: 640, y: 360 },
];
const box = (id, { x, y }, text) => ({ id, kind: 'text', x, y, w: 280, h: 70, text, fontSize: 24, color: '#09090b', highlight: '#b289ef' });
// In the cascade's order: one box on each stack, then the next round.
const PILE = [];
for (let level = 0; level < PER_STACK; level++) STACKS.forEach((at, s) => PILE.push(box(`s${s}-${level}`, at, `text ${level * STACKS.length + s}`)));
const TOPS = STACKS.map((_, s) => `s${s}-${PER_STACK - 1}`);

async function open(items) {
  const context = await automationContext(env.browser, { viewport: VIEW, deviceScaleFactor: 1 });
  await context.addInitScript((items) => {
    localStorage.setItem('nuvra_board_items', JSON.stringify(items));
    localStorage.setItem('nuvra_board_connections', '[]');
    localStorage.setItem('nuvra_board_title', 'Texts');
    localStorage.setItem('nuvra_theme', 'light');
  }, items);
  await context.addInitScript(defineDescriber);
  const { page, errors } = await watchedPage(context);
  await page.goto(env.server.url);
  await page.waitForSelector('#elements-container .board-item');
  await page.evaluate(() => {
    window.__nuvraStore.setState({ zoom: 1, panX: 0, panY: 0, targetZoom: 1, targetPanX: 0, targetPanY: 0 });
  });
  // Only the board: the selection's frame is not part of the picture either.
  await showOnlyBoard(page);
  await page.mouse.move(VIEW.width - 10, VIEW.height - 10);
  return { page, context, errors };
}

/** Runs `body` on a page drawn from `items`, which must log no error, and closes it. */
async function onBoard(items, body) {
  const { page, context, errors } = await open(items);
  try {
    await body(page);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
}

/** The ids of the items in the page, in paint order. */
const inPage = (page) =>
  page.$$eval('#elements-container > .board-item', (els) => els.map((el) => el.dataset.nodeId ?? el.querySelector('[data-item-id]')?.dataset.itemId));

/** Waits until the page holds exactly `ids`, then until it has drawn them. */
async function settled(page, ids) {
  await page.evaluate(() => document.fonts.ready);
  await page.waitForFunction(
    (ids) => JSON.stringify([...document.querySelectorAll('#elements-container > .board-item')].map((el) => el.querySelector('[data-item-id]')?.dataset.itemId)) === JSON.stringify(ids),
    ids,
    { polling: 'raf', timeout: 5000 },
  ).catch(async () => assert.deepEqual(await inPage(page), ids, 'the items in the page'));
  await frames(page, 4);
}

/** The elements layer as a text (harness.mjs, defineDescriber). */
function layer(page) {
  return page.evaluate(() => window.__describeNode(document.querySelector('#elements-container')));
}

/**
 * After a gesture or a change in place, Chromium's rasteriser antialiases a
 * few rounded corners some levels apart from a fresh page's (the same
 * whether the change left anything out or not); a box missing or drawn
 * elsewhere differs by far more.
 */
const REDRAWN_EDGE = 16;

/**
 * What `page` shows, against a fresh page drawn from `items` (with `selected`
 * selected) once it holds `ids`: the same layer, and the same pixels give or
 * take `tolerance` levels of any channel.
 */
async function assertLooksFresh(page, items, selected, ids, what, tolerance = 0) {
  await onBoard(items, async (fresh) => {
    if (selected.length > 0) await fresh.evaluate((ids) => window.__nuvraStore.getState().select(ids), selected);
    await settled(fresh, ids);
    assert.equal(await layer(page), await layer(fresh), `${what}: the layer`);
    const difference = await pixelDifference(page, await page.screenshot(), await fresh.screenshot(), tolerance);
    assert.deepEqual(difference, { share: 0 }, `${what}: the window`);
  });
}

const inPaintOrder = (items, ids) => items.filter((item) => ids.includes(item.id)).map((item) => item.id);

const records = (page) => page.evaluate(() => window.__nuvraStore.getState().items);

describe('text boxes piled exactly on one another', () => {
  it('leave only the tops in the page, which looks as a page of only the tops', async () => {
    await onBoard(PILE, async (page) => {
      await settled(page, TOPS);
      await assertLooksFresh(page, PILE.filter((item) => TOPS.includes(item.id)), [], TOPS, 'at rest');
    });
  });

  it('bring back the one under a top dragged away, drawn', async () => {
    await onBoard(PILE, async (page) => {
      await settled(page, TOPS);
      const top = page.locator(`[data-item-id="${TOPS[0]}"]`);
      const at = await top.boundingBox();
      assert.ok(at, 'the top is in the window');
      const from = { x: at.x + at.width / 2, y: at.y + at.height / 2 };
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      await page.mouse.move(from.x + 150, from.y + 300, { steps: 8 });
      await page.mouse.up();
      await page.mouse.move(VIEW.width - 10, VIEW.height - 10);
      const moved = (await records(page)).find((item) => item.id === TOPS[0]);
      assert.ok(moved.y > STACKS[0].y + 200, 'the top went away');
      const under = `s0-${PER_STACK - 2}`;
      const { items, selectedIds } = await page.evaluate(() => window.__nuvraStore.getState());
      const expected = inPaintOrder(items, [under, ...TOPS]);
      await settled(page, expected);
      await assertLooksFresh(page, items, selectedIds, expected, 'after the drag', REDRAWN_EDGE);
    });
  });

  it('bring back a hidden box whose text grows to two lines, and hide it again once it is one line', async () => {
    await onBoard(PILE, async (page) => {
      await settled(page, TOPS);
      const grown = 's1-1';
      // As an agent's update of an item changes it.
      await page.evaluate((id) => window.__nuvraStore.getState().updateItemStyle(id, { text: 'text 3\nand a second line' }), grown);
      const expected = inPaintOrder(await records(page), [grown, ...TOPS]);
      await settled(page, expected);
      const root = page.locator('#elements-container > .board-item', { has: page.locator(`[data-item-id="${grown}"]`) });
      assert.ok((await root.boundingBox()).height > 70, 'it is drawn two lines high');
      assert.equal(await page.locator(`[data-item-id="${grown}"]`).innerText(), 'text 3\nand a second line');
      await assertLooksFresh(page, await records(page), [], expected, 'grown', REDRAWN_EDGE);

      await page.evaluate((id) => window.__nuvraStore.getState().updateItemStyle(id, { text: 'text 3' }), grown);
      await settled(page, TOPS);
    });
  });

  it('leave out again a box whose text changed in place to another of the same size while it was selected', async () => {
    await onBoard(PILE, async (page) => {
      await settled(page, TOPS);
      const kept = 's0-1';
      await page.evaluate((id) => window.__nuvraStore.getState().select([id]), kept);
      await settled(page, inPaintOrder(PILE, [kept, ...TOPS]));
      // Its box keeps its size: nothing but its record tells the page to measure it again.
      await page.evaluate((id) => window.__nuvraStore.getState().updateItemStyle(id, { text: 'text 99' }), kept);
      await frames(page, 4);
      await page.evaluate(() => window.__nuvraStore.getState().select([]));
      await settled(page, TOPS);
    });
  });

  it('come back to be measured again when a font has loaded since', async () => {
    await onBoard(PILE, async (page) => {
      await settled(page, TOPS);
      const added = await page.evaluate(async () => {
        const ids = new Set();
        const watcher = new MutationObserver((changes) => {
          for (const change of changes) for (const node of change.addedNodes) ids.add(node.querySelector?.('[data-item-id]')?.dataset.itemId);
        });
        watcher.observe(document.getElementById('elements-container'), { childList: true });
        const face = new FontFace('Late face', 'local("DejaVu Sans")');
        document.fonts.add(face);
        await face.load();
        // The covered boxes come back in the frame after the fonts' news, and leave in the one after their measurement.
        await new Promise((done) => setTimeout(done, 300));
        watcher.disconnect();
        return [...ids].sort();
      });
      assert.deepEqual(added, PILE.filter((item) => !TOPS.includes(item.id)).map((item) => item.id).sort());
      await settled(page, TOPS);
    });
  });
});

// A lower box is left out only where the page proved that what it draws
// stays within the box above: its text must not run out of its box on
// either side, whichever way it is written.
const ARABIC = 'مرحبا';
const LOWER = [
  { name: 'one line', lower: { text: 'the lower one' }, hidden: true },
  { name: 'one line written right to left', lower: { text: `${ARABIC} ${ARABIC}` }, hidden: true },
  { name: 'a long word', lower: { text: 'w'.repeat(40) }, hidden: false },
  { name: 'a long word written right to left', lower: { text: ARABIC.repeat(12) }, hidden: false },
  // Without Arabic script the whole is written left to right, and the part runs out of its left side;
  // the upper one is as tall.
  { name: 'a right-to-left part holding a long word in left-to-right text', lower: { text: 'a', html: `<div>a</div><div dir="rtl">${'w'.repeat(40)}</div>` }, upper: { text: 'two\nlines' }, hidden: false },
  { name: 'a box narrower than its text', lower: { text: 'narrow', w: 140 }, upper: { w: 140 }, hidden: false },
  { name: 'a box of two lines', lower: { text: 'two\nlines' }, hidden: false },
];

describe('a text box under an equal one', () => {
  for (const c of LOWER) {
    it(`${c.name}: ${c.hidden ? 'left out' : 'stays'}`, async () => {
      const at = { x: 300, y: 260 };
      const items = [{ ...box('lower', at, ''), ...c.lower }, { ...box('upper', at, 'the upper one'), ...c.upper }];
      await onBoard(items, async (page) => {
        await settled(page, c.hidden ? ['upper'] : ['lower', 'upper']);
        // And it stays so: nothing measured later changes it.
        await frames(page, 6);
        assert.deepEqual(await inPage(page), c.hidden ? ['upper'] : ['lower', 'upper']);
      });
    });
  }
});
