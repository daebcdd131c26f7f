// The board from far away in a real browser: a large picture is drawn from
// a small copy made by the page (real decoding, scaling and encoding), and
// the copy shows what the picture shows.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { frames, launchBrowser, startStaticServer } from './harness.mjs';

const VIEW = { width: 1280, height: 800 };
const QUADRANTS = [
  { colour: [220, 40, 40], at: [0.25, 0.25] },
  { colour: [40, 200, 60], at: [0.75, 0.25] },
  { colour: [40, 80, 230], at: [0.25, 0.75] },
  { colour: [240, 220, 30], at: [0.75, 0.75] },
];

let server;
let browser;

before(async () => {
  server = await startStaticServer();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

describe('the board from far away in Chromium', () => {
  it('draws a large picture from a small copy that shows the same picture', async () => {
    const context = await browser.newContext({ viewport: VIEW, deviceScaleFactor: 1 });
    await context.addInitScript(() => {
      window.__NUVRA_AUTOMATION__ = true;
    });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(server.url);
    await page.waitForSelector('#world');

    const zoom = 0.3;
    const item = { x: 100, y: 100, w: 800, h: 600 };
    await page.evaluate(
      ({ quadrants, item, zoom }) => {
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
        store.setState({ zoom, targetZoom: zoom, panX: 0, panY: 0, targetPanX: 0, targetPanY: 0 });
      },
      { quadrants: QUADRANTS, item, zoom },
    );

    const img = page.locator('#elements-container > .is-lite[data-layer-type="image"] img');
    await img.waitFor({ timeout: 20000 });
    const drawn = await img.evaluate(async (el) => {
      await el.decode();
      return { src: el.src.slice(0, 5), width: el.naturalWidth, height: el.naturalHeight };
    });
    // Shown at most 400 px wide (its width at the largest far-away zoom): a copy of 512 px.
    assert.deepEqual(drawn, { src: 'blob:', width: 512, height: 384 });

    await frames(page, 3);
    const shot = await page.screenshot({ clip: { x: 0, y: 0, ...VIEW } });
    const colours = await page.evaluate(
      async ({ png, points }) => {
        const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${png}`)).blob());
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
        const ctx = canvas.getContext('2d');
        ctx.drawImage(bitmap, 0, 0);
        return points.map(([x, y]) => Array.from(ctx.getImageData(Math.round(x), Math.round(y), 1, 1).data.slice(0, 3)));
      },
      {
        png: shot.toString('base64'),
        points: QUADRANTS.map(({ at }) => [(item.x + item.w * at[0]) * zoom, (item.y + item.h * at[1]) * zoom]),
      },
    );
    colours.forEach((rgb, i) => {
      const want = QUADRANTS[i].colour;
      assert.ok(
        rgb.every((c, k) => Math.abs(c - want[k]) <= 6),
        `quadrant ${i}: drew ${rgb}, the picture has ${want}`,
      );
    });
    assert.deepEqual(errors, []);
    await context.close();
  });
});
