// Export in a real browser: the export dialog draws the board from its
// records (also the items the board has culled because they are far from
// the view) and the file arrives as the browser's download.
//
// The reference is tests/fixtures/page/export-reference.png. After a
// deliberate change of the exported look, write it again with
// NUVRA_UPDATE_REFERENCE=1 and look at it before committing it.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ROOT, automationContext, browserPerFile, frames, pixelDifference, watchedPage } from './harness.mjs';

const FIXTURES = join(ROOT, 'tests/fixtures/page');
const BOARD = JSON.parse(readFileSync(join(FIXTURES, 'items-board.json'), 'utf8'));
const CONNECTIONS = [
  { id: 'c1', fromId: 'node-lilac', fromSide: 'auto', toId: 'node-dark', toSide: 'auto', color: '#b289ef', label: 'leads to' },
  { id: 'c2', fromId: 'sticky-butter', fromSide: 'bottom', toId: 'shape-rect', toSide: 'top', color: '#22c55e' },
  // Its end is hidden: not drawn.
  { id: 'c3', fromId: 'node-dark', fromSide: 'auto', toId: 'hidden', toSide: 'auto', color: '#ef4444', label: 'never drawn' },
];
const REFERENCE = join(FIXTURES, 'export-reference.png');
const VIEW = { width: 1280, height: 800 };
const CHANNEL_TOLERANCE = 40;
/** Share of the picture that may differ (anti-aliasing, text rendering). */
const MAX_DIFFERING = 0.004;

const env = browserPerFile();

async function openBoard(board = BOARD, connections = CONNECTIONS) {
  const context = await automationContext(env.browser, { viewport: VIEW, deviceScaleFactor: 1, acceptDownloads: true });
  await context.addInitScript(
    ({ board, connections }) => {
      localStorage.setItem('nuvra_board_items', JSON.stringify(board.items));
      localStorage.setItem('nuvra_board_connections', JSON.stringify(connections));
      localStorage.setItem('nuvra_board_title', 'Trip: Paris / 2024!');
      localStorage.setItem('nuvra_theme', board.theme);
    },
    { board, connections },
  );
  const { page, errors } = await watchedPage(context);
  await page.goto(env.server.url);
  await page.waitForFunction(() => window.__nuvraStore);
  await page.evaluate(() => document.fonts.ready);
  return { page, context, errors };
}

/** Moves the camera far from every item, so the board mounts none of them. */
async function lookAway(page) {
  await page.evaluate(() => window.__nuvraStore.setState({ zoom: 1, panX: 90000, panY: 90000, targetZoom: 1, targetPanX: 90000, targetPanY: 90000 }));
  await frames(page, 4);
}

/** Exports through the dialog as a user does; the downloaded file's name and bytes. */
async function exportAs(page, format, { matchView = true, transparent = false } = {}) {
  // Opened as a user opens it: the top bar's Menu, then Export.
  await page.getByRole('button', { name: 'Menu', exact: true }).click();
  await page.locator('#mainMenu').getByRole('button', { name: 'Export', exact: true }).click();
  const viewBox = page.getByLabel('Match current viewport only');
  if ((await viewBox.isChecked()) !== matchView) await viewBox.click();
  const transparentBox = page.getByLabel('Transparent background');
  if ((await transparentBox.isChecked()) !== transparent) await transparentBox.click();
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: format, exact: true }).click()]);
  const path = await download.path();
  await page.waitForSelector('[role="dialog"][aria-label="Export Canvas"]', { state: 'detached' });
  return { name: download.suggestedFilename(), bytes: readFileSync(path) };
}

/** Decodes a picture in the page: size and the pixel at (x, y); negative counts from the far edge. */
function decode(page, bytes, mime, x = 0, y = 0) {
  return page.evaluate(
    async ({ base64, mime, x, y }) => {
      const blob = await (await fetch(`data:${mime};base64,${base64}`)).blob();
      const bitmap = await createImageBitmap(blob);
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const ctx = canvas.getContext('2d');
      ctx.drawImage(bitmap, 0, 0);
      const at = (v, size) => (v < 0 ? size + v : v);
      const pixel = ctx.getImageData(at(x, bitmap.width), at(y, bitmap.height), 1, 1).data;
      return { width: bitmap.width, height: bitmap.height, pixel: Array.from(pixel) };
    },
    { base64: bytes.toString('base64'), mime, x, y },
  );
}

async function differingShare(page, a, b) {
  const result = await pixelDifference(page, a, b, CHANNEL_TOLERANCE);
  return result.sizeMismatch ? 1 : result.share;
}

describe('export in Chromium', () => {
  it('draws every item of the board, also those the board culled, as the reference shows it', async () => {
    const { page, context, errors } = await openBoard();
    try {
      await lookAway(page);
      assert.equal(await page.locator('.board-item').count(), 0, 'the board mounts no item far from the view');
      const file = await exportAs(page, 'png', { matchView: false });
      assert.equal(file.name, 'Trip Paris  2024.png');
      // The visible items span 40..1200 x 60..660; with the margin of 60 that
      // is 1280 x 720 world units, drawn at 1600 / 1280.
      const picture = await decode(page, file.bytes, 'image/png');
      assert.deepEqual([picture.width, picture.height], [1600, 900]);
      if (process.env.NUVRA_UPDATE_REFERENCE) writeFileSync(REFERENCE, file.bytes);
      const share = await differingShare(page, file.bytes, readFileSync(REFERENCE));
      assert.ok(share <= MAX_DIFFERING, `${(share * 100).toFixed(3)} % of the pixels differ from the reference`);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });

  it('an empty board exports the view even when the bounding box is asked for', async () => {
    const { page, context } = await openBoard({ ...BOARD, items: [] }, []);
    try {
      const file = await exportAs(page, 'png', { matchView: false });
      const picture = await decode(page, file.bytes, 'image/png');
      // 1280 x 800 at 1600 / 1280.
      assert.deepEqual([picture.width, picture.height], [1600, 1000]);
      assert.deepEqual(picture.pixel, [9, 9, 11, 255], 'the dark theme background');
    } finally {
      await context.close();
    }
  });

  const BACKGROUND_CASES = [
    { format: 'png', mime: 'image/png', ext: 'png', transparent: true, alpha: 0 },
    { format: 'png', mime: 'image/png', ext: 'png', transparent: false, alpha: 255 },
    { format: 'jpeg', mime: 'image/jpeg', ext: 'jpg', transparent: true, alpha: 255 },
    { format: 'webp', mime: 'image/webp', ext: 'webp', transparent: true, alpha: 0 },
    { format: 'gif', mime: 'image/gif', ext: 'gif', transparent: true, alpha: 255 },
  ];
  it('transparency: PNG and WebP may go without a background, JPEG and GIF never do', async () => {
    const { page, context } = await openBoard();
    try {
      for (const c of BACKGROUND_CASES) {
        const file = await exportAs(page, c.format, { transparent: c.transparent });
        assert.equal(file.name, `Trip Paris  2024.${c.ext}`, c.format);
        // A corner of the view where no item lies.
        const picture = await decode(page, file.bytes, c.mime, -10, -10);
        assert.equal(picture.pixel[3], c.alpha, `${c.format} transparent=${c.transparent}`);
        if (c.format === 'webp') assert.equal(file.bytes.subarray(8, 12).toString('latin1'), 'WEBP');
        if (c.format === 'gif') assert.deepEqual([picture.width, picture.height], [1280, 800], 'a GIF is never enlarged');
      }
    } finally {
      await context.close();
    }
  });
});

describe('pictures that cannot be loaded', () => {
  it('are counted in an alert and left out; the export goes on', async () => {
    const broken = { id: 'gone', kind: 'image', x: 100, y: 100, w: 200, h: 100, src: 'https://nuvra.invalid/missing.png' };
    const { page, context } = await openBoard({ ...BOARD, items: [broken, ...BOARD.items] });
    try {
      const alerts = [];
      page.on('dialog', (dialog) => {
        alerts.push(dialog.message());
        void dialog.accept();
      });
      const file = await exportAs(page, 'png');
      assert.deepEqual(alerts, ['Exported (1 remote image(s) skipped due to CORS)']);
      assert.equal(file.name, 'Trip Paris  2024.png');
    } finally {
      await context.close();
    }
  });
});

describe('video export in Chromium', () => {
  it("records with the browser's own media recorder into a WebM file", async () => {
    const { page, context, errors } = await openBoard();
    try {
      const file = await exportAs(page, 'webm');
      assert.equal(file.name, 'Trip Paris  2024.webm');
      // The EBML header every WebM file starts with, and more than a header.
      assert.equal(file.bytes.subarray(0, 4).toString('hex'), '1a45dfa3');
      assert.ok(file.bytes.length > 1000, `${file.bytes.length} bytes`);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });
});
