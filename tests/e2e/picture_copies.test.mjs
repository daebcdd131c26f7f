// Small copies of WebP pictures made by the host for the board seen from far
// away, in the real app: the command's answer read back with ImageMagick, the
// far-away canvas drawing the copies, and the copies kept for the next start
// even when the window closes right after they were made.
import { test, describe, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { App, makeHome } from './harness.mjs';

const scratch = mkdtempSync(join(tmpdir(), 'nuvra-copies-'));
after(() => rmSync(scratch, { recursive: true, force: true }));

/** A WebP data URL of W x H, its left half LEFT and its right half RIGHT (ImageMagick colours). */
function twoColourWebp(name, w, h, left, right) {
  const file = join(scratch, `${name}.webp`);
  execFileSync('convert', ['-size', `${w / 2}x${h}`, `xc:${left}`, '-size', `${w / 2}x${h}`, `xc:${right}`, '+append', '-quality', '90', file]);
  return `data:image/webp;base64,${readFileSync(file).toString('base64')}`;
}

/** The colour of one pixel of a picture file, as ImageMagick reads it. */
function pixel(file, x, y) {
  const text = execFileSync('convert', [file, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-']).toString();
  const m = /\((\d+),(\d+),(\d+)/.exec(text.split('\n')[1]);
  assert.ok(m, text);
  return m.slice(1, 4).map(Number);
}

const near = (got, want, tolerance = 24) => got.every((c, i) => Math.abs(c - want[i]) <= tolerance);

const PICTURES = [
  { name: 'red-blue', left: 'rgb(220,40,40)', right: 'rgb(40,40,220)', l: [220, 40, 40], r: [40, 40, 220] },
  { name: 'green-yellow', left: 'rgb(40,200,60)', right: 'rgb(230,210,40)', l: [40, 200, 60], r: [230, 210, 40] },
  { name: 'white-black', left: 'rgb(245,245,245)', right: 'rgb(20,20,20)', l: [245, 245, 245], r: [20, 20, 20] },
];
const W = 1600;
const H = 1000;
const ZOOM = 0.06;
const PAN = { x: 200, y: 300 };

/** Three pictures side by side, each 1600 x 1000 and made of two colours. */
const BOARD = PICTURES.map((p, i) => ({ id: `p${i}`, kind: 'image', x: i * (W + 200), y: 0, w: W, h: H, src: twoColourWebp(p.name, W, H, p.left, p.right) }));

/** Places the camera over the whole board and waits until the far-away canvas waits for no picture. */
async function seeWhole(app) {
  await app.execute(
    `const s = window.__nuvraStore; const z = arguments[0]; const p = arguments[1];
     s.setState({ zoom: z, targetZoom: z, panX: p.x, panY: p.y, targetPanX: p.x, targetPanY: p.y });`,
    [ZOOM, PAN],
  );
  await app.waitFor(() => app.execute('return document.querySelector(\'[data-testid="far-canvas"]\')?.dataset.pendingPictures === "0"'), 20000);
}

/** Each picture's left and right colour as the window shows them, checked against PICTURES. */
async function assertDrawn(app, when) {
  // A few frames after the last copy arrived, the canvas is on screen.
  await new Promise((r) => setTimeout(r, 300));
  const file = join(scratch, `view-${when}.png`);
  writeFileSync(file, await app.screenshot());
  BOARD.forEach((item, i) => {
    const y = Math.round(PAN.y + (item.y + H / 2) * ZOOM);
    const x0 = PAN.x + item.x * ZOOM;
    const left = pixel(file, Math.round(x0 + (W / 8) * ZOOM), y);
    const right = pixel(file, Math.round(x0 + ((7 * W) / 8) * ZOOM), y);
    assert.ok(near(left, PICTURES[i].l, 30) && near(right, PICTURES[i].r, 30), `${PICTURES[i].name} ${when}: ${left} / ${right}`);
  });
}

describe('picture copies made by the host', () => {
  test('make_picture_copy answers the size and a copy that keeps the picture', async () => {
    const app = await App.start();
    try {
      const src = twoColourWebp('answer', W, H, PICTURES[0].left, PICTURES[0].right);
      const cases = [
        { side: 64, copy: [64, 40] },
        { side: 256, copy: [256, 160] },
        { side: 2000, copy: null },
      ];
      for (const c of cases) {
        const a = await app.invoke('make_picture_copy', { dataUrl: src, side: c.side });
        assert.equal(a.ok, true, a.error);
        assert.equal(a.value.width, W);
        assert.equal(a.value.height, H);
        if (!c.copy) {
          assert.equal(a.value.copy, null);
          continue;
        }
        const file = join(scratch, `copy-${c.side}.webp`);
        writeFileSync(file, Buffer.from(a.value.copy, 'base64'));
        const [format, w, h] = execFileSync('identify', ['-format', '%m %w %h', file]).toString().trim().split(' ');
        assert.deepEqual([format, Number(w), Number(h)], ['WEBP', ...c.copy]);
        assert.ok(near(pixel(file, Math.floor(c.copy[0] / 8), Math.floor(c.copy[1] / 2)), PICTURES[0].l), `left of the ${c.side} copy`);
        assert.ok(near(pixel(file, c.copy[0] - 1 - Math.floor(c.copy[0] / 8), Math.floor(c.copy[1] / 2)), PICTURES[0].r), `right of the ${c.side} copy`);
      }
      const refused = [
        [{ dataUrl: 'data:image/png;base64,iVBORw0KGgo=', side: 64 }, 'Asset validation error: Picture copies are made of WebP data URLs only'],
        [{ dataUrl: src, side: 0 }, 'Asset validation error: Picture copy side must be between 1 and 2048, got 0'],
        [{ dataUrl: src }, 'invalid args `side` for command `make_picture_copy`: command make_picture_copy missing required key side'],
      ];
      for (const [args, error] of refused) assert.deepEqual(await app.invoke('make_picture_copy', args), { ok: false, error });

      await app.execute('window.__nuvraStore.getState().importBoard({ items: arguments[0], connections: [] });', [BOARD]);
      await seeWhole(app);
      await assertDrawn(app, 'as the copies are made');
    } finally {
      await app.stop();
    }
  });

  test('copies made just before the window closes are kept for the next start', async () => {
    const home = makeHome();
    try {
      let app = await App.start({ home });
      try {
        await app.execute('window.__nuvraStore.getState().importBoard({ items: arguments[0], connections: [] });', [BOARD]);
        await seeWhole(app);
      } finally {
        // At once: the copies were made moments ago.
        await app.stop({ keepHome: true });
      }
      app = await App.start({ home });
      try {
        await app.waitFor(() => app.execute('return window.__nuvraStore.getState().items.length === arguments[0]', [BOARD.length]), 15000);
        const keys = await app.executeAsync(
          `const done = arguments[arguments.length - 1];
           const open = indexedDB.open('nuvra-picture-copies');
           open.onerror = () => done('no store');
           open.onsuccess = () => {
             const db = open.result;
             if (!db.objectStoreNames.contains('copies')) return done([]);
             const read = db.transaction('copies').objectStore('copies').getAllKeys();
             read.onsuccess = () => done(read.result.map(String));
           };`,
        );
        assert.ok(Array.isArray(keys), String(keys));
        assert.ok(keys.filter((k) => /^\d+:[0-9a-f]{64}$/.test(k)).length >= BOARD.length, `kept copies: ${JSON.stringify(keys)}`);
        await seeWhole(app);
        await assertDrawn(app, 'from the kept copies');
      } finally {
        await app.stop();
      }
    } finally {
      home.remove();
    }
  });
});
