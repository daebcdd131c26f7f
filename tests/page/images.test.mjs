// Pictures and text brought onto the board in a real browser: synthetic
// drops and pastes as the page receives them, real decoding and encoding,
// and the prepared pictures decoded again to check what was stored.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { browserPerFile, automationContext, watchedPage } from './harness.mjs';

const env = browserPerFile();

async function openPage() {
  const context = await automationContext(env.browser, { viewport: { width: 1280, height: 800 } });
  await context.addInitScript(() => {
    // A picture file of w x h drawn in the page (opaque unless `alpha`).
    window.__pictureFile = async (w, h, { type = 'image/png', alpha = false, name = 'p' } = {}) => {
      const canvas = document.createElement('canvas');
      canvas.width = w;
      canvas.height = h;
      const ctx = canvas.getContext('2d');
      ctx.fillStyle = alpha ? 'rgba(200, 30, 30, 0.5)' : 'rgb(200, 30, 30)';
      ctx.fillRect(0, 0, w, h);
      ctx.fillStyle = 'rgb(30, 30, 200)';
      ctx.fillRect(0, 0, w / 2, h / 2);
      const blob = await new Promise((done) => canvas.toBlob(done, type, 0.9));
      return new File([blob], `${name}.${type.slice(6)}`, { type });
    };
    window.__transfer = (files) => {
      const dt = new DataTransfer();
      for (const f of files) dt.items.add(f);
      return dt;
    };
    // What a data URL decodes to: format, size and whether any pixel is see-through.
    window.__decode = async (src) => {
      const blob = await (await fetch(src)).blob();
      const bitmap = await createImageBitmap(blob);
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const ctx = canvas.getContext('2d');
      ctx.drawImage(bitmap, 0, 0);
      const data = ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
      let alpha = false;
      for (let i = 3; i < data.length; i += 4 * 97) if (data[i] < 255) alpha = true;
      return { type: blob.type, w: bitmap.width, h: bitmap.height, alpha };
    };
    // Every toast text as it appears, with the number of items at that moment.
    window.__toasts = [];
    new MutationObserver(() => {
      const el = document.querySelector('[role=status]');
      const text = el?.textContent ?? null;
      const last = window.__toasts.at(-1);
      if (text && (!last || last.text !== text)) window.__toasts.push({ text, items: window.__nuvraStore?.getState().items.length });
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
  const { page, errors } = await watchedPage(context, { consoleErrors: false });
  await page.goto(env.server.url);
  await page.waitForSelector('#world');
  return { context, page, errors };
}

const items = (page) => page.evaluate(() => window.__nuvraStore.getState().items);
const waitItems = (page, n) => page.waitForFunction((n) => window.__nuvraStore.getState().items.length >= n, n, { timeout: 30000 });

describe('dropping pictures', () => {
  it('places at most ten picture files, centred on the drop point and stepped by 24 units; other files keep their number', async () => {
    const { context, page, errors } = await openPage();
    await page.evaluate(async () => {
      const text = new File(['hello'], 'a.txt', { type: 'text/plain' });
      const pictures = [];
      for (let i = 0; i < 11; i++) pictures.push(await window.__pictureFile(100, 60));
      const files = [text, text, ...pictures];
      document.querySelector('[data-testid=app-shell]').dispatchEvent(
        new DragEvent('drop', { dataTransfer: window.__transfer(files), clientX: 400, clientY: 300, bubbles: true, cancelable: true }),
      );
    });
    await waitItems(page, 8);
    await page.waitForTimeout(300);
    const placed = (await items(page)).map((i) => [i.x, i.y, i.w, i.h]).sort((a, b) => a[0] - b[0]);
    // Files 2..9 of the first ten are pictures: 8 items, the first at step 2.
    assert.deepEqual(placed, [2, 3, 4, 5, 6, 7, 8, 9].map((i) => [400 - 50 + 24 * i, 300 - 30 + 24 * i, 100, 60]));
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('prepares pictures: bounded to 2560 px as WebP, transparency kept, SVG untouched, small data URLs unchanged', async () => {
    const { context, page, errors } = await openPage();
    const result = await page.evaluate(async () => {
      const { prepareImage, measureImage } = window.__nuvraImages;
      const decode = window.__decode;
      const svgText = '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10"/></svg>';
      const svgFile = new File([svgText], 'a.svg', { type: 'image/svg+xml' });
      const small = await window.__pictureFile(100, 100);
      const smallUrl = await new Promise((done) => {
        const r = new FileReader();
        r.onload = () => done(r.result);
        r.readAsDataURL(small);
      });
      const tiny = await prepareImage(await window.__pictureFile(10, 5));
      // A small picture whose data URL is long (noise does not compress).
      const noisy = document.createElement('canvas');
      noisy.width = 400;
      noisy.height = 300;
      const px = noisy.getContext('2d').createImageData(400, 300);
      for (let i = 0; i < px.data.length; i++) px.data[i] = i % 4 === 3 ? 255 : Math.floor(Math.random() * 256);
      noisy.getContext('2d').putImageData(px, 0, 0);
      const longUrl = noisy.toDataURL('image/png');
      return {
        landscape: await decode(await prepareImage(await window.__pictureFile(4000, 3000, { type: 'image/jpeg' }))),
        portrait: await decode(await prepareImage(await window.__pictureFile(1000, 3000))),
        square: await decode(await prepareImage(await window.__pictureFile(3000, 3000))),
        seeThrough: await decode(await prepareImage(await window.__pictureFile(3000, 200, { alpha: true }))),
        smallFile: await decode(await prepareImage(small)),
        smallUrlKept: (await prepareImage(smallUrl)) === smallUrl,
        longUrl: [longUrl.length >= 400000, await decode(await prepareImage(longUrl))],
        svgFile: (await prepareImage(svgFile)).startsWith('data:image/svg+xml'),
        svgUrlKept: (await prepareImage(`data:image/svg+xml,${encodeURIComponent(svgText)}`)) === `data:image/svg+xml,${encodeURIComponent(svgText)}`,
        missingKept: await prepareImage('https://127.0.0.1:1/missing.png'),
        missingSize: await measureImage('https://127.0.0.1:1/missing.png'),
        tinySize: await measureImage(tiny),
      };
    });
    assert.deepEqual(result.landscape, { type: 'image/webp', w: 2560, h: 1920, alpha: false });
    assert.deepEqual(result.portrait, { type: 'image/webp', w: 853, h: 2560, alpha: false });
    assert.deepEqual(result.square, { type: 'image/webp', w: 2560, h: 2560, alpha: false });
    assert.deepEqual(result.seeThrough, { type: 'image/webp', w: 2560, h: 171, alpha: true });
    assert.deepEqual(result.smallFile, { type: 'image/webp', w: 100, h: 100, alpha: false });
    assert.equal(result.smallUrlKept, true);
    assert.deepEqual(result.longUrl, [true, { type: 'image/webp', w: 400, h: 300, alpha: false }]);
    assert.equal(result.svgFile, true);
    assert.equal(result.svgUrlKept, true);
    assert.equal(result.missingKept, 'https://127.0.0.1:1/missing.png');
    assert.deepEqual(result.missingSize, { w: 320, h: 220 });
    assert.deepEqual(result.tinySize, { w: 40, h: 40 });
    assert.deepEqual(errors, []);
    await context.close();
  });
});

describe('pasting', () => {
  const paste = (page, what) =>
    page.evaluate(async (what) => {
      const dt = new DataTransfer();
      if (what.text !== undefined) dt.setData('text/plain', what.text);
      if (what.uriList !== undefined) dt.setData('text/uri-list', what.uriList);
      if (what.file === 'picture') dt.items.add(await window.__pictureFile(300, 200));
      if (what.file === 'text') dt.items.add(new File(['not a picture'], 'a.txt', { type: 'text/plain' }));
      window.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
    }, what);

  it('says "Image pasted from clipboard" once the picture has landed, and says so when none does', async () => {
    const { context, page, errors } = await openPage();
    await paste(page, { file: 'text' });
    await page.waitForFunction(() => window.__toasts.length > 0);
    await paste(page, { file: 'picture' });
    await waitItems(page, 1);
    await page.waitForFunction(() => window.__toasts.length > 1);
    const toasts = await page.evaluate(() => window.__toasts);
    assert.deepEqual(toasts, [
      { text: 'No image could be pasted from the clipboard', items: 0 },
      { text: 'Image pasted from clipboard', items: 1 },
    ]);
    const [item] = await items(page);
    assert.deepEqual([item.kind, item.w, item.h, item.x, item.y], ['image', 300, 200, 640 - 150, 400 - 100]);
    assert.match(item.src, /^data:image\/webp;base64,/);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('turns text into a text item in the theme\'s text colour or a sticky note; a focused field keeps its paste', async () => {
    const { context, page, errors } = await openPage();
    const cases = [
      { theme: 'light', text: `  ${'a'.repeat(120)}  `, want: { kind: 'text', color: '#18181b', text: 'a'.repeat(120), x: 520, y: 370 }, toast: 'Text pasted' },
      { theme: 'dark', text: 'hello', want: { kind: 'text', color: '#e4e4e7', text: 'hello' }, toast: 'Text pasted' },
      { theme: 'dark', text: '   ', want: { kind: 'text', text: '' }, toast: 'Text pasted' },
      { theme: 'light', text: 'b'.repeat(121), want: { kind: 'sticky', bg: '#b289ef', x: 530, y: 290, w: 220 }, toast: 'Sticky note pasted' },
      { theme: 'light', text: 'one\ntwo', want: { kind: 'sticky', text: 'one\ntwo' }, toast: 'Sticky note pasted' },
      { theme: 'light', text: 'https://example.invalid/pic.png#frag', want: { kind: 'text' }, toast: 'Text pasted' },
    ];
    for (const c of cases) {
      await page.evaluate((theme) => {
        const store = window.__nuvraStore;
        if (store.getState().theme !== theme) store.getState().toggleTheme();
        store.getState().clearAll?.();
        store.setState({ items: [] });
      }, c.theme);
      await paste(page, { text: c.text });
      const [item] = await items(page);
      for (const [k, v] of Object.entries(c.want)) assert.equal(item?.[k], v, `${JSON.stringify(c.text)}: ${k}`);
      assert.equal(await page.evaluate(() => window.__toasts.at(-1).text), c.toast);
    }

    await page.evaluate(() => {
      window.__nuvraStore.setState({ items: [] });
      const input = document.createElement('input');
      document.body.append(input);
      input.focus();
    });
    await paste(page, { text: 'into the field' });
    assert.deepEqual(await items(page), []);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('a picture URL (copied as a link too) goes through the fetch and lands even when it cannot be loaded', async () => {
    const { context, page } = await openPage();
    const link = 'https://127.0.0.1:1/photo.JPG?size=large';
    await paste(page, { text: link, uriList: link });
    await waitItems(page, 1);
    const [item] = await items(page);
    assert.deepEqual([item.kind, item.src, item.w, item.h], ['image', 'https://127.0.0.1:1/photo.JPG?size=large', 320, 220]);
    await page.waitForFunction(() => window.__toasts.at(-1).text === 'Image URL added');
    assert.equal(await page.evaluate(() => window.__toasts.at(-2).text), 'Loading image...');
    await context.close();
  });
});

describe('the queue panel', () => {
  it('queues chosen pictures (last chosen first), places one on a click, and keeps them across a reload', async () => {
    const { context, page, errors } = await openPage();
    await page.getByRole('button', { name: 'Queue' }).click();
    await page.getByText('Queue is empty.').waitFor();
    const pictures = await page.evaluate(async () => {
      const out = [];
      for (const [w, h] of [[3000, 2000], [200, 100]]) {
        const f = await window.__pictureFile(w, h, { type: 'image/jpeg' });
        out.push({ name: `${w}.jpg`, mimeType: 'image/jpeg', buffer: Array.from(new Uint8Array(await f.arrayBuffer())) });
      }
      return out;
    });
    await page.setInputFiles('[data-testid=queue-file-input]', pictures.map((p) => ({ ...p, buffer: Buffer.from(p.buffer) })));
    await page.waitForFunction(() => window.__toasts.at(-1)?.text === 'Added images to queue');
    const thumbs = page.locator('aside[aria-label="Queue panel"] button[title="Click to add to board"] img');
    assert.equal(await thumbs.count(), 2);
    assert.deepEqual(
      await thumbs.evaluateAll((els) => Promise.all(els.map((el) => window.__decode(el.src)))),
      [
        { type: 'image/webp', w: 200, h: 100, alpha: false },
        { type: 'image/webp', w: 2560, h: 1707, alpha: false },
      ],
    );
    await thumbs.nth(1).click();
    await waitItems(page, 1);
    const [item] = await items(page);
    assert.deepEqual([item.kind, item.w, item.h], ['image', 2560, 1707]);
    await page.waitForFunction(() => window.__toasts.at(-1).text === 'Added image from queue');

    await page.reload();
    await page.getByRole('button', { name: 'Queue' }).click();
    await page.locator('aside[aria-label="Queue panel"] button[title="Click to add to board"]').nth(1).waitFor();
    assert.deepEqual(errors, []);
    await context.close();
  });
});
