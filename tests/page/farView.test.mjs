// The board from far away in a real browser: a large picture is drawn from
// a small copy made by the page (real decoding, scaling and encoding), and
// the copy shows what the picture shows.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { browserPerFile, frames, automationContext, watchedPage } from './harness.mjs';

const VIEW = { width: 1280, height: 800 };
const QUADRANTS = [
  { colour: [220, 40, 40], at: [0.25, 0.25] },
  { colour: [40, 200, 60], at: [0.75, 0.25] },
  { colour: [40, 80, 230], at: [0.25, 0.75] },
  { colour: [240, 220, 30], at: [0.75, 0.75] },
];

const env = browserPerFile();

/** The screenshot's colours at the given page points. */
async function coloursAt(page, points) {
  const shot = await page.screenshot({ clip: { x: 0, y: 0, ...VIEW } });
  return page.evaluate(
    async ({ png, points }) => {
      const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${png}`)).blob());
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const ctx = canvas.getContext('2d');
      ctx.drawImage(bitmap, 0, 0);
      return points.map(([x, y]) => Array.from(ctx.getImageData(Math.round(x), Math.round(y), 1, 1).data.slice(0, 3)));
    },
    { png: shot.toString('base64'), points },
  );
}

function assertColours(drawn, wanted, what) {
  drawn.forEach((rgb, i) => {
    assert.ok(
      rgb.every((c, k) => Math.abs(c - wanted[i][k]) <= 6),
      `${what[i]}: drew ${rgb}, expected ${wanted[i]}`,
    );
  });
}

async function openPage() {
  const context = await automationContext(env.browser, { viewport: VIEW, deviceScaleFactor: 1 });
  const { page, errors } = await watchedPage(context, { consoleErrors: false });
  await page.goto(env.server.url);
  await page.waitForSelector('#world');
  return { context, page, errors };
}

/** The camera's pan in these views: it keeps what is sampled clear of the top bar and its shadow. */
const PAN = { x: 300, y: 200 };

describe('the board from far away in Chromium', () => {
  const pictureCases = [
    { zoom: 0.3, form: 'light items' },
    { zoom: 0.15, form: 'one canvas' },
  ];
  for (const { zoom, form } of pictureCases) it(`draws a large picture from a small copy that shows the same picture (${form})`, async () => {
    const { context, page, errors } = await openPage();
    const item = { x: 100, y: 100, w: 800, h: 600 };
    await page.evaluate(
      ({ quadrants, item, zoom, pan }) => {
        // A 1600 x 1200 picture of four coloured quadrants.
        const canvas = document.createElement('canvas');
        canvas.width = 1600;
        canvas.height = 1200;
        const ctx = canvas.getContext('2d');
        quadrants.forEach(({ colour }, i) => {
          ctx.fillStyle = `rgb(${colour.join(',')})`;
          ctx.fillRect((i % 2) * 800, Math.floor(i / 2) * 600, 800, 600);
        });
        const store = window.__nuvraStore;
        store.getState().importBoard({ items: [{ id: 'photo', kind: 'image', ...item, src: canvas.toDataURL('image/png') }], connections: [] });
        store.setState({ zoom, targetZoom: zoom, panX: pan.x, panY: pan.y, targetPanX: pan.x, targetPanY: pan.y });
      },
      { quadrants: QUADRANTS, item, zoom, pan: PAN },
    );

    if (zoom < 0.2) {
      const canvas = page.locator('[data-testid="far-canvas"]');
      await canvas.waitFor();
      await page.waitForFunction(() => document.querySelector('[data-testid="far-canvas"]').dataset.pendingPictures === '0', null, { timeout: 20000 });
    } else {
      const img = page.locator('#elements-container > .is-lite[data-layer-type="image"] img');
      await img.waitFor({ timeout: 20000 });
      const drawn = await img.evaluate(async (el) => {
        await el.decode();
        return { src: el.src.slice(0, 5), width: el.naturalWidth, height: el.naturalHeight };
      });
      // Shown at most 400 px wide (its width at the largest far-away zoom): a copy of 512 px.
      assert.deepEqual(drawn, { src: 'blob:', width: 512, height: 384 });
    }

    await frames(page, 3);
    const points = QUADRANTS.map(({ at }) => [(item.x + item.w * at[0]) * zoom + PAN.x, (item.y + item.h * at[1]) * zoom + PAN.y]);
    assertColours(await coloursAt(page, points), QUADRANTS.map((q) => q.colour), QUADRANTS.map((_, i) => `quadrant ${i}`));
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('draws notes, cards, text and their connection into one canvas, and a press on the canvas drags what it shows', async () => {
    const { context, page, errors } = await openPage();
    const zoom = 0.15;
    const board = {
      items: [
        { id: 'note', kind: 'sticky', x: 400, y: 400, w: 400, h: 400, bg: '#fef08a', text: 'far' },
        { id: 'card', kind: 'node', x: 1600, y: 400, w: 400, h: 400, color: '#ef4444', title: 'Card' },
        { id: 'words', kind: 'text', x: 400, y: 1200, w: 600, h: 200, text: 'hello', highlight: '#22c55e' },
      ],
      connections: [{ id: 'link', fromId: 'note', fromSide: 'right', toId: 'card', toSide: 'left', color: '#06b6d4' }],
    };
    await page.evaluate(
      ({ board, zoom, pan }) => {
        const store = window.__nuvraStore;
        store.getState().importBoard(board);
        store.setState({ zoom, targetZoom: zoom, panX: pan.x, panY: pan.y, targetPanX: pan.x, targetPanY: pan.y });
      },
      { board, zoom, pan: PAN },
    );
    await page.locator('[data-testid="far-canvas"]').waitFor();
    assert.equal(await page.locator('#elements-container > .board-item').count(), 0);
    await frames(page, 3);
    const centre = (id) => {
      const it = board.items.find((i) => i.id === id);
      return [(it.x + it.w / 2) * zoom + PAN.x, (it.y + it.h / 2) * zoom + PAN.y];
    };
    const [note, card, words, onLine, offLine] = await coloursAt(page, [centre('note'), centre('card'), centre('words'), [1200 * zoom + PAN.x, 600 * zoom + PAN.y], [1200 * zoom + PAN.x, 640 * zoom + PAN.y]]);
    assertColours([note, card, words], [[254, 240, 138], [239, 68, 68], [34, 197, 94]], ['note', 'card', 'text']);
    // The connection runs level at y = 600 between the two; at this zoom its line is a
    // fraction of a pixel wide, so it shows as a cyan tint over the background.
    assert.ok(onLine[1] - offLine[1] >= 10 && onLine[2] - offLine[2] >= 10 && onLine[0] - offLine[0] < 5, `line ${onLine} over background ${offLine}`);

    // A real drag on the canvas: the note is picked, becomes a page element of its own and moves.
    const [x, y] = centre('note');
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 30, y + 15, { steps: 5 });
    await page.mouse.up();
    const moved = await page.evaluate(() => window.__nuvraStore.getState().items.find((i) => i.id === 'note'));
    // 30 and 15 screen pixels are 200 and 100 world pixels, snapped to the 24 px grid.
    assert.deepEqual([moved.x, moved.y], [600, 504]);
    assert.equal(await page.locator('#elements-container > .board-item').count(), 1);
    assert.deepEqual(errors, []);
    await context.close();
  });
});
