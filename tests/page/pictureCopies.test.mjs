// Small copies of pictures for the board seen from far away are kept across
// starts: after a reload the far-away canvas draws the kept copy instead of
// decoding the picture again. The test proves it by changing the kept copy
// between the two starts: the second start draws what was kept.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { browserPerFile, frames, automationContext } from './harness.mjs';

const env = browserPerFile();
const VIEW = { width: 1280, height: 800 };
// Below the top bar, which covers the top of the view.
const ITEM = { x: 1000, y: 1000, w: 400, h: 300 };
const ZOOM = 0.15;

async function showBoard(page, src) {
  await page.evaluate(
    ({ item, zoom, src }) => {
      const store = window.__nuvraStore;
      store.getState().importBoard({ items: [{ id: 'photo', kind: 'image', ...item, src }], connections: [] });
      store.setState({ zoom, targetZoom: zoom, panX: 0, panY: 0, targetPanX: 0, targetPanY: 0 });
    },
    { item: ITEM, zoom: ZOOM, src },
  );
  await page.locator('[data-testid="far-canvas"]').waitFor();
  await page.waitForFunction(() => document.querySelector('[data-testid="far-canvas"]').dataset.pendingPictures === '0', null, { timeout: 20000 });
  await frames(page, 3);
}

async function colourAtItemCentre(page) {
  const shot = await page.screenshot({ clip: { x: 0, y: 0, ...VIEW } });
  return page.evaluate(
    async ({ png, x, y }) => {
      const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${png}`)).blob());
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const ctx = canvas.getContext('2d');
      ctx.drawImage(bitmap, 0, 0);
      return Array.from(ctx.getImageData(x, y, 1, 1).data.slice(0, 3));
    },
    { png: shot.toString('base64'), x: Math.round((ITEM.x + ITEM.w / 2) * ZOOM), y: Math.round((ITEM.y + ITEM.h / 2) * ZOOM) },
  );
}

describe('kept copies of pictures', () => {
  it('a later start draws the far-away copy kept from the first start', async () => {
    const context = await automationContext(env.browser, { viewport: VIEW, deviceScaleFactor: 1 });
    const page = await context.newPage();
    await page.goto(env.server.url);
    await page.waitForSelector('#world');
    // A red 1600 x 1200 picture.
    const src = await page.evaluate(() => {
      const canvas = document.createElement('canvas');
      canvas.width = 1600;
      canvas.height = 1200;
      const ctx = canvas.getContext('2d');
      ctx.fillStyle = 'rgb(220, 40, 40)';
      ctx.fillRect(0, 0, 1600, 1200);
      return canvas.toDataURL('image/png');
    });
    await showBoard(page, src);
    assert.ok((await colourAtItemCentre(page)).every((c, i) => Math.abs(c - [220, 40, 40][i]) <= 6));

    // Between the starts, every kept copy becomes green (copies are written shortly after they are made).
    const kept = await page.evaluate(async () => {
      const db = await new Promise((ok, fail) => {
        const open = indexedDB.open('nuvra-picture-copies');
        open.onsuccess = () => ok(open.result);
        open.onerror = () => fail(open.error);
      });
      let keys = [];
      for (let i = 0; i < 50 && keys.length === 0; i++) {
        const read = db.transaction('copies').objectStore('copies');
        keys = await new Promise((ok) => (read.getAllKeys().onsuccess = (e) => ok(e.target.result)));
        if (keys.length === 0) await new Promise((ok) => setTimeout(ok, 100));
      }
      const canvas = new OffscreenCanvas(256, 192);
      const ctx = canvas.getContext('2d');
      ctx.fillStyle = 'rgb(40, 200, 60)';
      ctx.fillRect(0, 0, 256, 192);
      const blob = await canvas.convertToBlob({ type: 'image/png' });
      const write = db.transaction('copies', 'readwrite');
      for (const key of keys) write.objectStore('copies').put({ blob, pixels: 256 * 192 }, key);
      await new Promise((ok) => (write.oncomplete = ok));
      db.close();
      return keys;
    });
    assert.equal(kept.length, 1);

    await page.reload();
    await page.waitForSelector('#world');
    await showBoard(page, src);
    const drawn = await colourAtItemCentre(page);
    assert.ok(drawn.every((c, i) => Math.abs(c - [40, 200, 60][i]) <= 6), `drew ${drawn}, not the kept copy`);
    await context.close();
  });

  it('a dropped picture gets its far-away copy with its preparation, kept before the board is ever seen from far away', async () => {
    const context = await automationContext(env.browser, { viewport: VIEW, deviceScaleFactor: 1 });
    const page = await context.newPage();
    await page.goto(env.server.url);
    await page.waitForSelector('#world');
    // A 3000 x 2000 picture, blue on its left half and red on its right, dropped at zoom 1.
    await page.evaluate(async () => {
      const canvas = document.createElement('canvas');
      canvas.width = 3000;
      canvas.height = 2000;
      const ctx = canvas.getContext('2d');
      ctx.fillStyle = 'rgb(30, 30, 200)';
      ctx.fillRect(0, 0, 1500, 2000);
      ctx.fillStyle = 'rgb(200, 30, 30)';
      ctx.fillRect(1500, 0, 1500, 2000);
      const blob = await new Promise((done) => canvas.toBlob(done, 'image/png'));
      const dt = new DataTransfer();
      dt.items.add(new File([blob], 'wide.png', { type: 'image/png' }));
      document.querySelector('[data-testid=app-shell]').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, clientX: 600, clientY: 400, bubbles: true, cancelable: true }));
    });
    await page.waitForFunction(() => window.__nuvraStore.getState().items.length === 1, null, { timeout: 30000 });
    const item = await page.evaluate(() => {
      const { w, h, src } = window.__nuvraStore.getState().items[0];
      return { w, h, src };
    });
    assert.deepEqual([item.w, item.h], [2560, 1707]);

    // Kept under the picture's digest at the far-away canvas's size (512
    // for a picture of 2560 px), though nothing has asked for it yet.
    const kept = await page.evaluate(async (src) => {
      const bytes = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(src)));
      const key = `512:${Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('')}`;
      const db = await new Promise((ok, fail) => {
        const open = indexedDB.open('nuvra-picture-copies');
        open.onsuccess = () => ok(open.result);
        open.onerror = () => fail(open.error);
      });
      let value;
      for (let i = 0; i < 50 && !value; i++) {
        value = await new Promise((ok) => (db.transaction('copies').objectStore('copies').get(key).onsuccess = (e) => ok(e.target.result)));
        if (!value) await new Promise((ok) => setTimeout(ok, 100));
      }
      const keys = await new Promise((ok) => (db.transaction('copies').objectStore('copies').getAllKeys().onsuccess = (e) => ok(e.target.result)));
      db.close();
      if (!value) return { keys };
      const bitmap = await createImageBitmap(new Blob([value.bytes], { type: value.type }));
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const ctx = canvas.getContext('2d');
      ctx.drawImage(bitmap, 0, 0);
      const at = (x) => Array.from(ctx.getImageData(x, bitmap.height / 2, 1, 1).data.slice(0, 3));
      return { keys, w: bitmap.width, h: bitmap.height, pixels: value.pixels, left: at(bitmap.width / 4), right: at((3 * bitmap.width) / 4) };
    }, item.src);
    assert.equal(kept.keys.length, 1, `kept ${kept.keys}`);
    assert.deepEqual([kept.w, kept.h, kept.pixels], [512, 341, 512 * 341]);
    const near = (a, b) => a.every((c, i) => Math.abs(c - b[i]) <= 8);
    assert.ok(near(kept.left, [30, 30, 200]) && near(kept.right, [200, 30, 30]), `kept copy shows ${kept.left} / ${kept.right}`);

    // Seen from far away, the board draws it.
    await page.evaluate(() => {
      const z = 0.06;
      window.__nuvraStore.setState({ zoom: z, targetZoom: z, panX: 200, panY: 200, targetPanX: 200, targetPanY: 200 });
    });
    await page.locator('[data-testid="far-canvas"]').waitFor();
    await page.waitForFunction(() => document.querySelector('[data-testid="far-canvas"]').dataset.pendingPictures === '0', null, { timeout: 20000 });
    await context.close();
  });
});
