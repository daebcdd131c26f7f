// Board items in a real browser: a board holding every item kind is drawn
// as the reference picture shows it, a drag moves an item by the grid, and
// one undo puts the board back exactly as it was drawn before.
//
// The reference is tests/fixtures/page/items-reference.png. After a
// deliberate change of the items' look, write it again with
// NUVRA_UPDATE_REFERENCE=1 and look at it before committing it.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ROOT, browserPerFile, frames, automationContext, watchedPage, pixelDifference } from './harness.mjs';

const FIXTURES = join(ROOT, 'tests/fixtures/page');
const BOARD = JSON.parse(readFileSync(join(FIXTURES, 'items-board.json'), 'utf8'));
const REFERENCE = join(FIXTURES, 'items-reference.png');
const VIEW = { width: 1280, height: 800 };
/** A pixel counts as different when a channel is off by more than this. */
const CHANNEL_TOLERANCE = 40;
/** Share of the picture that may differ (anti-aliasing, text rendering). */
const MAX_DIFFERING = 0.002;

const env = browserPerFile();

/**
 * Opens the page with the board in browser storage, as a browser without the
 * desktop host keeps it. The automation flag makes the page publish its store
 * (as it does under WebDriver), which the undo step below needs: the page has
 * no undo control of its own yet.
 */
async function openBoard() {
  const context = await automationContext(env.browser, { viewport: VIEW, deviceScaleFactor: 1 });
  await context.addInitScript((board) => {
    localStorage.setItem('nuvra_board_items', JSON.stringify(board.items));
    localStorage.setItem('nuvra_board_connections', JSON.stringify(board.connections));
    localStorage.setItem('nuvra_board_title', board.title);
    localStorage.setItem('nuvra_theme', board.theme);
  }, BOARD);
  const { page, errors } = await watchedPage(context);
  await page.goto(env.server.url);
  await page.waitForSelector('#elements-container .board-item');
  // Only the board is compared: the frame's own chrome belongs to other tests.
  await page.addStyleTag({ content: '[data-testid="app-shell"] > :not(#board) { visibility: hidden !important; }' });
  await settle(page);
  return { page, context, errors };
}

/** Waits until pictures are decoded, fonts are in and the page has painted. */
async function settle(page) {
  await page.evaluate(async () => {
    await document.fonts.ready;
    await Promise.all(Array.from(document.images, (img) => img.decode().catch(() => undefined)));
  });
  await frames(page, 4);
}

const store = (page, script) => page.evaluate(script);
const itemAt = (page, id) =>
  page.evaluate((id) => {
    const item = window.__nuvraStore.getState().items.find((i) => i.id === id);
    return { x: item.x, y: item.y };
  }, id);

/** The share of pixels that differ between two PNG pictures of the same size (see pixelDifference). */
async function differingShare(page, a, b) {
  const result = await pixelDifference(page, a, b, CHANNEL_TOLERANCE);
  assert.equal(result.sizeMismatch, undefined, `picture sizes differ: ${result.sizeMismatch}`);
  return result.share;
}

async function shot(page) {
  return page.screenshot({ clip: { x: 0, y: 0, ...VIEW } });
}

async function centreOf(page, selector) {
  const box = await page.locator(selector).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

describe('board items in Chromium', () => {
  it('draws every item kind as the reference shows it, and never a hidden one', async () => {
    const { page, context, errors } = await openBoard();
    try {
      const kinds = await page.$$eval('#elements-container > .board-item', (els) => els.map((el) => el.dataset.layerType));
      assert.deepEqual(kinds.sort(), ['board', 'image', 'node', 'node', 'shape', 'shape', 'shape', 'shape', 'sticky', 'sticky', 'stroke', 'stroke', 'text', 'text', 'text']);
      assert.equal(await page.locator('text=never drawn').count(), 0);

      const picture = await shot(page);
      if (process.env.NUVRA_UPDATE_REFERENCE) writeFileSync(REFERENCE, picture);
      const share = await differingShare(page, picture, readFileSync(REFERENCE));
      assert.ok(share <= MAX_DIFFERING, `${(share * 100).toFixed(3)} % of the pixels differ from the reference`);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });

  it('a drag moves an item by the grid, a jitter does not, and one undo restores the picture', async () => {
    const { page, context, errors } = await openBoard();
    try {
      const before = await shot(page);
      const start = await centreOf(page, '.sticky-note >> nth=0');
      assert.deepEqual(await itemAt(page, 'sticky-butter'), { x: 620, y: 60 });

      // A click whose pointer wobbles by two pixels leaves the note where it is.
      await page.mouse.move(start.x, start.y);
      await page.mouse.down();
      await page.mouse.move(start.x + 1, start.y + 1);
      await frames(page, 2);
      await page.mouse.up();
      assert.deepEqual(await itemAt(page, 'sticky-butter'), { x: 620, y: 60 });
      assert.equal(await store(page, () => window.__nuvraStore.getState().past.length), 0);

      await page.mouse.down();
      await page.mouse.move(start.x + 50, start.y + 20, { steps: 5 });
      await page.mouse.move(start.x + 100, start.y + 50, { steps: 5 });
      await page.mouse.up();
      // (720, 110) on the 24-unit grid.
      assert.deepEqual(await itemAt(page, 'sticky-butter'), { x: 720, y: 120 });
      const drawn = await page.$eval('.sticky-note', (el) => [el.style.left, el.style.top]);
      assert.deepEqual(drawn, ['720px', '120px']);
      assert.equal(await store(page, () => window.__nuvraStore.getState().past.length), 1);
      await settle(page);
      assert.ok((await differingShare(page, await shot(page), before)) > MAX_DIFFERING, 'the moved note shows');

      await store(page, () => window.__nuvraStore.getState().undo());
      assert.deepEqual(await itemAt(page, 'sticky-butter'), { x: 620, y: 60 });
      await page.mouse.move(1260, 780); // away from the items, so no hover controls show
      await settle(page);
      const share = await differingShare(page, await shot(page), before);
      assert.ok(share <= MAX_DIFFERING, `${(share * 100).toFixed(3)} % differ after the undo`);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });
});
