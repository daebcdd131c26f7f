// A note hidden under an identical opaque note above it is left out of the
// page. The picture must stay what it was with the hidden note drawn, apart
// from the hidden note's own shadow adding to the top one's.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { browserPerFile, frames, automationContext, watchedPage, pixelDifference, showOnlyBoard } from './harness.mjs';

const VIEW = { width: 1280, height: 800 };
/** Both notes' box on the screen (the camera is at the origin, zoom 1). */
const BOX = { x: 400, y: 240, width: 220, height: 220 };
/** Past the notes' shadow (which reaches 22 px below and 12 px to the sides). */
const SHADOW_REACH = 40;
/** The top note's antialiased edge mixes with what is under it; compared nowhere. */
const EDGE = 3;
const RADIUS = 16;
/**
 * A note's shadow is black at 10 % at most: a second one under the first
 * darkens a pixel by at most a tenth of the board's own channel value more.
 */
const SHADOW_ACCUMULATION = 26;

const env = browserPerFile();

function note(id) {
  return { id, kind: 'sticky', x: BOX.x, y: BOX.y, w: BOX.width, h: BOX.height, text: id === 'top' ? 'on top' : 'under', bg: '#fef08a' };
}

function grown(r, by) {
  return { x: r.x - by, y: r.y - by, width: r.width + 2 * by, height: r.height + 2 * by };
}

/** The four rectangles of `outer` around `inner` (which lies inside it). */
function around(inner, outer) {
  const bottom = inner.y + inner.height;
  const right = inner.x + inner.width;
  return [
    { x: outer.x, y: outer.y, width: outer.width, height: inner.y - outer.y },
    { x: outer.x, y: bottom, width: outer.width, height: outer.y + outer.height - bottom },
    { x: outer.x, y: inner.y, width: inner.x - outer.x, height: inner.height },
    { x: right, y: inner.y, width: outer.x + outer.width - right, height: inner.height },
  ];
}

async function openPile(theme) {
  const context = await automationContext(env.browser, { viewport: VIEW, deviceScaleFactor: 1 });
  await context.addInitScript(
    ({ items, theme }) => {
      localStorage.setItem('nuvra_board_items', JSON.stringify(items));
      localStorage.setItem('nuvra_board_connections', '[]');
      localStorage.setItem('nuvra_board_title', 'Pile');
      localStorage.setItem('nuvra_theme', theme);
    },
    { items: [note('under'), note('top')], theme },
  );
  const { page, errors } = await watchedPage(context);
  await page.goto(env.server.url);
  await page.waitForSelector('#elements-container .board-item');
  // Only the board; and the selection's frame, which the comparison below
  // uses to keep the lower note in the page, is not part of the picture.
  await showOnlyBoard(page);
  await page.mouse.move(VIEW.width - 10, VIEW.height - 10);
  return { page, context, errors };
}

async function drawn(page) {
  await page.evaluate(() => document.fonts.ready);
  await frames(page, 4);
  return page.$$eval('#elements-container > .board-item', (els) => els.map((el) => el.querySelector('[data-item-id]')?.dataset.itemId));
}

const shots = (page, rects) => Promise.all(rects.map((clip) => page.screenshot({ clip })));

async function largestShare(page, a, b, tolerance) {
  let largest = 0;
  for (let i = 0; i < a.length; i++) {
    const result = await pixelDifference(page, a[i], b[i], tolerance);
    assert.equal(result.sizeMismatch, undefined);
    largest = Math.max(largest, result.share);
  }
  return largest;
}

describe('a note hidden under an identical note', () => {
  for (const theme of ['light', 'dark']) {
    it(`is left out and the ${theme} board looks the same but for its shadow`, async () => {
      const { page, context, errors } = await openPile(theme);
      try {
        // The inside of the top note but for its rounded corners (16 px), which are its edge too.
        const inside = [
          { x: BOX.x + EDGE, y: BOX.y + RADIUS, width: BOX.width - 2 * EDGE, height: BOX.height - 2 * RADIUS },
          { x: BOX.x + RADIUS, y: BOX.y + EDGE, width: BOX.width - 2 * RADIUS, height: BOX.height - 2 * EDGE },
        ];
        const shadow = around(grown(BOX, EDGE), grown(BOX, SHADOW_REACH));
        const beyond = around(grown(BOX, SHADOW_REACH), { x: 0, y: 0, ...VIEW });
        assert.deepEqual(await drawn(page), ['top']);
        const left = { inside: await shots(page, inside), shadow: await shots(page, shadow), beyond: await shots(page, beyond) };

        // A selected note stays in the page, hidden or not: drawn as before this change.
        await page.evaluate(() => window.__nuvraStore.getState().select(['under']));
        assert.deepEqual(await drawn(page), ['under', 'top']);
        const kept = { inside: await shots(page, inside), shadow: await shots(page, shadow), beyond: await shots(page, beyond) };

        assert.equal(await largestShare(page, left.inside, kept.inside, 0), 0, 'the top note covers the one under it');
        assert.equal(await largestShare(page, left.beyond, kept.beyond, 0), 0, 'nothing of the lower note shows past its shadow');
        if (theme === 'light') {
          // On the light board the lower note's shadow visibly adds to the top one's,
          assert.ok((await largestShare(page, left.shadow, kept.shadow, 0)) > 0, 'the lower note was drawn in the second picture');
        }
        // and by no more than one more such shadow can.
        assert.equal(await largestShare(page, left.shadow, kept.shadow, SHADOW_ACCUMULATION), 0);

        // Deselected, it goes again.
        await page.evaluate(() => window.__nuvraStore.getState().select([]));
        assert.deepEqual(await drawn(page), ['top']);
        assert.deepEqual(errors, []);
      } finally {
        await context.close();
      }
    });
  }
});
