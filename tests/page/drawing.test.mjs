// Drawing in a real browser with real mouse input: strokes, dots and shapes
// land on the board where they were drawn, the bars pick pens and shapes,
// and a camera zoomed in the middle of a stroke leaves every part of it
// where it was drawn. The draw tool and its shapes are picked with the D and
// S keys, and Ctrl+Z undoes, as a user does.
import { afterEach, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { browserPerFile, frames, automationContext, watchedPage } from './harness.mjs';

const env = browserPerFile();
let session;

beforeEach(async () => {
  const context = await automationContext(env.browser, { viewport: { width: 1280, height: 800 } });
  const { page, errors } = await watchedPage(context, { consoleErrors: false });
  await page.goto(env.server.url);
  await page.waitForSelector('#world');
  await page.keyboard.press('d');
  await page.waitForSelector('[data-testid="drawing-layer"]');
  session = { context, page, errors };
});
afterEach(async () => {
  await session.context.close();
});

const state = (page) =>
  page.evaluate(() => {
    const s = window.__nuvraStore.getState();
    return { items: s.items, zoom: s.zoom, panX: s.panX, panY: s.panY, selectedIds: s.selectedIds, tool: s.tool, past: s.past.length };
  });

/** First and last point of a path text, in board units. */
function ends(item) {
  const nums = item.d.match(/-?\d+(\.\d+)?/g).map(Number);
  return {
    first: { x: item.x + nums[0], y: item.y + nums[1] },
    last: { x: item.x + nums[nums.length - 2], y: item.y + nums[nums.length - 1] },
  };
}

function near(actual, expected, tolerance, what) {
  assert.ok(Math.abs(actual.x - expected.x) <= tolerance && Math.abs(actual.y - expected.y) <= tolerance, `${what}: ${JSON.stringify(actual)} vs ${JSON.stringify(expected)}`);
}

async function settledCamera(page) {
  let last = '';
  for (let i = 0; i < 300; i++) {
    const c = await page.evaluate(() => {
      const s = window.__nuvraStore.getState();
      return JSON.stringify([s.zoom, s.panX, s.panY, s.zoom === s.targetZoom && s.panX === s.targetPanX && s.panY === s.targetPanY]);
    });
    if (c === last && JSON.parse(c)[3]) return JSON.parse(c);
    last = c;
    await frames(page, 2);
  }
  throw new Error('the camera did not settle');
}

describe('drawing with the mouse', () => {
  it('a marker stroke shows a preview while drawing and lands where it was drawn', async () => {
    const { page, errors } = session;
    await page.click('button[aria-label="Marker (2)"]');
    await page.mouse.move(300, 300);
    await page.mouse.down();
    await page.mouse.move(400, 340, { steps: 10 });
    await page.mouse.move(500, 300, { steps: 10 });
    const shown = await page.$eval('[data-testid="draw-preview"]', (svg) => ({ display: svg.style.display, d: svg.querySelector('path').getAttribute('d') }));
    assert.equal(shown.display, 'block');
    assert.match(shown.d, /^M 300\.00 300\.00 Q /);
    await page.mouse.up();

    const s = await state(page);
    assert.equal(s.items.length, 1);
    const item = s.items[0];
    assert.equal(item.kind, 'stroke');
    assert.equal(item.strokeWidth, 8.4);
    assert.equal(item.strokeOpacity, 0.9);
    const e = ends(item);
    near(e.first, { x: 300, y: 300 }, 0.01, 'first point');
    near(e.last, { x: 500, y: 300 }, 0.01, 'last point');
    assert.deepEqual(s.selectedIds, []);
    assert.equal(s.tool, 'draw');
    assert.equal(await page.$eval('[data-testid="draw-preview"]', (svg) => svg.style.display), 'none');

    // The board draws it where the pointer went.
    await frames(page, 2);
    const box = await page.$eval(`[data-item-id="${item.id}"] svg.nuvra-stroke`, (el) => el.getBoundingClientRect().toJSON());
    near({ x: box.x, y: box.y }, { x: item.x, y: item.y }, 0.5, 'drawn box');
    assert.deepEqual(errors, []);
  });

  it('a click leaves a dot of half the brush size', async () => {
    const { page } = session;
    await page.mouse.click(640, 400);
    const [dot] = (await state(page)).items;
    assert.deepEqual([dot.x, dot.y, dot.w, dot.h, dot.fill], [638, 398, 4, 4, '#b289ef']);
  });

  it('a wheel zoom in the middle of a stroke leaves both parts where they were drawn', async () => {
    const { page } = session;
    await page.mouse.move(200, 200);
    await page.mouse.down();
    await page.mouse.move(400, 200, { steps: 8 });
    await page.mouse.wheel(0, -200);
    const [zoom, panX, panY] = await settledCamera(page);
    assert.ok(zoom > 1.2, `zoomed in to ${zoom}`);
    await page.mouse.move(400, 500, { steps: 8 });
    await page.mouse.up();

    const [item] = (await state(page)).items;
    const e = ends(item);
    // Before the zoom the camera was at rest: window point = board point.
    near(e.first, { x: 200, y: 200 }, 0.01, 'first point');
    near(e.last, { x: (400 - panX) / zoom, y: (500 - panY) / zoom }, 0.01, 'last point');
  });

  it('the shape bar draws a Shift-squared circle and an arrow; undo takes the last one away', async () => {
    const { page } = session;
    await page.keyboard.press('s');
    await page.waitForSelector('button[aria-label="Rectangle"][aria-pressed="true"]');
    await page.click('button[aria-label="Circle"]');
    await page.click('button[aria-label="Filled shape"]');
    await page.keyboard.down('Shift');
    await page.mouse.move(300, 300);
    await page.mouse.down();
    await page.mouse.move(420, 340, { steps: 6 });
    await page.mouse.up();
    await page.keyboard.up('Shift');

    await page.click('button[aria-label="Arrow"]');
    await page.mouse.move(600, 500);
    await page.mouse.down();
    await page.mouse.move(800, 400, { steps: 6 });
    await page.mouse.up();

    const s = await state(page);
    assert.equal(s.items.length, 2);
    const [circle, arrow] = s.items;
    assert.deepEqual([circle.shape, circle.x, circle.y, circle.w, circle.h, circle.fill], ['circle', 292, 292, 136, 136, '#b289ef']);
    assert.equal(circle.d, 'M 8 68 a 60 60 0 1 0 120 0 a 60 60 0 1 0 -120 0 Z');
    assert.equal(arrow.shape, 'arrow');
    assert.equal(arrow.fill, 'none');
    assert.deepEqual([arrow.startPt, arrow.endPt, arrow.controlPoints, arrow.arrowCurveStyle], [
      { x: 600, y: 500 },
      { x: 800, y: 400 },
      [{ x: 700, y: 450 }],
      'rounded',
    ]);
    await page.waitForSelector(`[data-item-id="${arrow.id}"] svg.nuvra-stroke`);

    await page.keyboard.press('Control+z');
    assert.deepEqual((await state(page)).items.map((i) => i.id), [circle.id]);
  });

  it('a 5 px shape drag makes nothing, a 6 px one makes the shape', async () => {
    const { page } = session;
    await page.keyboard.press('s');
    await page.click('button[aria-label="Line"]');
    for (const dx of [5, 6]) {
      await page.mouse.move(500, 500);
      await page.mouse.down();
      await page.mouse.move(500 + dx, 500);
      await page.mouse.up();
    }
    const { items } = await state(page);
    assert.deepEqual(items.map((i) => [i.shape, i.startPt, i.endPt]), [['line', { x: 500, y: 500 }, { x: 506, y: 500 }]]);
  });

  it('while Space is held a press does not draw', async () => {
    const { page } = session;
    await page.mouse.move(300, 300);
    await page.keyboard.down('Space');
    await page.waitForFunction(() => document.querySelector('[data-testid="drawing-layer"]').style.pointerEvents === 'none');
    await page.mouse.down();
    await page.mouse.move(400, 400, { steps: 5 });
    await page.mouse.up();
    await page.keyboard.up('Space');
    assert.equal((await state(page)).items.length, 0);
  });
});
