// The canvas camera in a real browser: wheel zoom about the pointer, the zoom
// limits, and the wheel rules that leave panels and scrolling lists alone.
import { beforeEach, afterEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { browserPerFile, frames, openPage } from './harness.mjs';

const env = browserPerFile();
let session;
beforeEach(async () => {
  session = await openPage(env.browser, env.server.url, { width: 1280, height: 800 });
});
afterEach(async () => {
  await session.context.close();
});

/** The camera as the world element shows it: the settled matrix form. */
async function readCamera(page) {
  const { transform, willChange } = await page.$eval('#world', (w) => ({
    transform: w.style.transform,
    willChange: w.style.willChange,
  }));
  const m = /^matrix\(([^,]+), 0, 0, ([^,]+), ([^,]+), ([^)]+)\)$/.exec(transform);
  if (!m || willChange === 'transform') return { transform, settled: false };
  return { zoom: Number(m[1]), panX: Number(m[3]), panY: Number(m[4]), transform, settled: true };
}

/** Waits until the camera has come to rest on a transform other than `previous`. */
async function settledCamera(page, previous) {
  for (let i = 0; i < 400; i++) {
    const a = await readCamera(page);
    if (a.settled && a.transform !== previous) {
      await frames(page, 3);
      const b = await readCamera(page);
      if (b.settled && b.transform === a.transform) return b;
    }
    await frames(page, 2);
  }
  throw new Error('the camera did not come to rest');
}

function worldAt(camera, sx, sy) {
  return { x: (sx - camera.panX) / camera.zoom, y: (sy - camera.panY) / camera.zoom };
}

/** Inline CSS numbers keep six significant digits: allow for that rounding. */
function assertSamePoint(actual, expected) {
  assert.ok(Math.abs(actual.x - expected.x) < 0.01, `x ${actual.x} vs ${expected.x}`);
  assert.ok(Math.abs(actual.y - expected.y) < 0.01, `y ${actual.y} vs ${expected.y}`);
}

async function wheelAt(page, x, y, deltaY, times = 1) {
  await page.mouse.move(x, y);
  for (let i = 0; i < times; i++) await page.mouse.wheel(0, deltaY);
}

describe('canvas camera', () => {
  it('a wheel zoom keeps the world point under the pointer fixed', async () => {
    const { page, errors } = session;
    const start = await readCamera(page);
    assert.deepEqual([start.zoom, start.panX, start.panY], [1, 0, 0]);

    await wheelAt(page, 400, 300, 100);
    const out = await settledCamera(page, start.transform);
    assert.ok(Math.abs(out.zoom - Math.exp(-0.35)) < 1e-5, `zoom ${out.zoom}`);
    assertSamePoint(worldAt(out, 400, 300), { x: 400, y: 300 });

    const before = worldAt(out, 1000, 650);
    await wheelAt(page, 1000, 650, -40);
    const inAgain = await settledCamera(page, out.transform);
    assert.ok(inAgain.zoom > out.zoom);
    assertSamePoint(worldAt(inAgain, 1000, 650), before);
    assert.deepEqual(errors, []);
  });

  it('holds the zoom limits 5 and 0.02 without drifting the pointer', async () => {
    const { page } = session;
    const start = await readCamera(page);

    await wheelAt(page, 500, 400, -100, 12);
    const max = await settledCamera(page, start.transform);
    assert.equal(max.zoom, 5);
    assertSamePoint(worldAt(max, 500, 400), { x: 500, y: 400 });

    await wheelAt(page, 500, 400, -100, 3);
    await frames(page, 4);
    assert.equal((await readCamera(page)).transform, max.transform);

    await wheelAt(page, 500, 400, 100, 30);
    const min = await settledCamera(page, max.transform);
    assert.equal(min.zoom, 0.02);
    assertSamePoint(worldAt(min, 500, 400), { x: 500, y: 400 });
  });

  it('a wheel over a panel does not move the camera; beside it, it does', async () => {
    const { page } = session;
    await page.evaluate(() => {
      const frame = document.querySelector('[data-testid="app-shell"]');
      const panel = document.createElement('div');
      panel.className = 'nuvra-panel';
      panel.style.cssText = 'position:absolute;left:100px;top:100px;width:300px;height:300px;z-index:50;background:#222';
      panel.innerHTML = '<p style="margin:40px">Layers</p>';
      frame.appendChild(panel);
      window.__wheels = [];
      window.addEventListener('wheel', (e) => window.__wheels.push(e.defaultPrevented), { passive: true });
    });
    const start = await readCamera(page);

    await wheelAt(page, 150, 150, 100);
    await wheelAt(page, 250, 250, -100);
    await frames(page, 4);
    assert.equal((await readCamera(page)).transform, start.transform);

    await wheelAt(page, 700, 500, 100);
    await settledCamera(page, start.transform);
    assert.deepEqual(await page.evaluate(() => window.__wheels), [false, false, true]);
  });

  it('a wheel over a list that can scroll scrolls the list, not the camera', async () => {
    const { page } = session;
    await page.evaluate(() => {
      const frame = document.querySelector('[data-testid="app-shell"]');
      const list = document.createElement('div');
      list.id = 'list';
      list.style.cssText = 'position:absolute;left:600px;top:100px;width:200px;height:150px;overflow-y:auto;z-index:50';
      list.innerHTML = Array.from({ length: 60 }, (_, i) => `<div style="height:30px">row ${i}</div>`).join('');
      frame.appendChild(list);
    });
    const start = await readCamera(page);
    await wheelAt(page, 700, 170, 120);
    await page.waitForFunction(() => document.getElementById('list').scrollTop > 0);
    await frames(page, 4);
    assert.equal((await readCamera(page)).transform, start.transform);
  });
});
