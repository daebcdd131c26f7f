// The board's pointer tools and keys in a real browser with real mouse and
// keyboard input: panning with the middle button and its glide, the
// marquee, the eraser, the text tool with typing, the double-click node,
// and what the view keeps of a text box taller than its stored height.
import { afterEach, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { browserPerFile, frames, automationContext, watchedPage } from './harness.mjs';

const VIEW = { width: 1280, height: 800 };
const env = browserPerFile();
let session;

async function open() {
  const context = await automationContext(env.browser, { viewport: VIEW, deviceScaleFactor: 1 });
  const { page, errors } = await watchedPage(context);
  await page.goto(env.server.url);
  await page.waitForSelector('#world');
  return { page, context, errors };
}

beforeEach(async () => {
  session = await open();
});
afterEach(async () => {
  await session.context.close();
});

/** Replaces the board's content and puts the camera at rest at (zoom, panX, panY). */
function setBoard(page, items, camera = { zoom: 1, panX: 0, panY: 0 }, extra = {}) {
  return page.evaluate(
    ([items, camera, extra]) => {
      window.__nuvraStore.setState({
        items,
        connections: [],
        selectedIds: [],
        ...camera,
        targetZoom: camera.zoom,
        targetPanX: camera.panX,
        targetPanY: camera.panY,
        ...extra,
      });
    },
    [items, camera, extra],
  );
}

const state = (page, expr) => page.evaluate(`(() => { const s = window.__nuvraStore.getState(); return ${expr}; })()`);

async function waitUntil(page, expr, ms = 5000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await state(page, expr)) return;
    await frames(page, 2);
  }
  assert.fail(`not reached: ${expr}`);
}

const sticky = (id, x, y, extra = {}) => ({ id, kind: 'sticky', x, y, w: 200, h: 200, text: id, bg: '#b289ef', ...extra });

describe('pointer tools in Chromium', () => {
  it('a middle-button flick pans the camera and glides on after the release', async () => {
    const { page, errors } = session;
    await setBoard(page, [sticky('s', 100, 100)]);
    await page.mouse.move(600, 400);
    await page.mouse.down({ button: 'middle' });
    for (let i = 1; i <= 10; i++) await page.mouse.move(600 - 30 * i, 400);
    const cursorWhilePanning = await page.$eval('[data-testid="app-shell"]', (el) => el.style.cursor);
    await page.mouse.up({ button: 'middle' });
    // The hand went 300 px left; the flick's glide adds up to 500 more.
    await waitUntil(page, 's.panX === s.targetPanX && s.targetPanX < -300');
    const panX = await state(page, 's.panX');
    assert.ok(panX < -300 && panX >= -800, `panX ${panX}`);
    assert.equal(await state(page, 's.panY'), 0);
    assert.match(cursorWhilePanning, /grabbing/);
    assert.equal(await page.evaluate(() => document.body.classList.contains('nuvra-grabbing')), false);
    assert.deepEqual(errors, []);
  });

  it('with Space held a left drag pans instead of drawing a marquee, under the grab cursor', async () => {
    const { page } = session;
    await setBoard(page, [sticky('s', 100, 100)]);
    await page.mouse.move(600, 400);
    await page.keyboard.down('Space');
    await frames(page, 2);
    assert.match(await page.$eval('[data-testid="app-shell"]', (el) => el.style.cursor), /, grab$/);
    await page.mouse.down();
    for (let i = 1; i <= 5; i++) await page.mouse.move(600, 400 + 20 * i);
    await page.waitForTimeout(100);
    await page.mouse.up();
    await page.keyboard.up('Space');
    await waitUntil(page, 's.panY === s.targetPanY && s.panY > 0');
    assert.equal(await state(page, 's.panY'), 100, 'a release after a pause adds no glide');
    assert.deepEqual(await state(page, 's.selectedIds'), []);
    assert.equal(await page.$('[aria-label="Selection marquee"]'), null);
  });

  it('a marquee of 7 px selects, one of 6 px is a click that clears; Shift keeps the selection', async () => {
    const { page } = session;
    await setBoard(page, [sticky('a', 100, 100), sticky('b', 500, 100), sticky('c', 900, 100)]);
    // Presses start below the top bar's panels.
    await page.mouse.move(50, 80);
    await page.mouse.down();
    await page.mouse.move(350, 250, { steps: 5 });
    assert.ok(await page.$('[aria-label="Selection marquee"]'), 'the marquee is drawn');
    await page.mouse.up();
    assert.deepEqual(await state(page, 's.selectedIds'), ['a']);
    assert.equal(await page.$('[aria-label="Selection marquee"]'), null);

    await page.keyboard.down('Shift');
    await page.mouse.move(450, 80);
    await page.mouse.down();
    await page.mouse.move(456, 80);
    await page.mouse.up();
    assert.deepEqual(await state(page, 's.selectedIds'), ['a'], 'a 6 px Shift marquee keeps the selection');
    await page.mouse.move(450, 80);
    await page.mouse.down();
    await page.mouse.move(457, 80);
    await page.mouse.move(1150, 150, { steps: 3 });
    await page.mouse.up();
    await page.keyboard.up('Shift');
    assert.deepEqual(await state(page, 's.selectedIds'), ['a', 'b', 'c']);

    await page.mouse.move(50, 600);
    await page.mouse.down();
    await page.mouse.move(53, 603);
    await page.mouse.up();
    assert.deepEqual(await state(page, 's.selectedIds'), [], 'a 6 px marquee clears');
  });

  it('the eraser drag removes each item it passes, one undo step each', async () => {
    const { page } = session;
    await setBoard(page, [sticky('a', 100, 100), sticky('b', 400, 100), sticky('keep', 100, 500)], undefined, { past: [], future: [] });
    await page.keyboard.press('x');
    assert.equal(await state(page, 's.tool'), 'eraser');
    await page.mouse.move(50, 200);
    await page.mouse.down();
    await page.mouse.move(700, 200, { steps: 20 });
    await page.mouse.up();
    await page.mouse.move(200, 600);
    assert.deepEqual(await state(page, 's.items.map((i) => i.id)'), ['keep'], 'moving without the button erases nothing');
    await page.keyboard.press('Control+z');
    assert.deepEqual(await state(page, 's.items.map((i) => i.id)'), ['b', 'keep']);
  });

  it('the text tool places a text item at the press and types into it; a double-click adds a node', async () => {
    const { page, errors } = session;
    await setBoard(page, []);
    await page.keyboard.press('t');
    await page.mouse.click(300, 200);
    await page.waitForFunction(() => document.activeElement?.getAttribute('contenteditable') === 'true');
    await page.keyboard.type('Hello board');
    await page.mouse.click(900, 600);
    const text = await state(page, 's.items.find((i) => i.kind === "text")');
    assert.equal(text.text, 'Hello board');
    assert.deepEqual([text.x, text.y], [300, 200]);
    assert.equal(await state(page, 's.tool'), 'select');

    await page.mouse.dblclick(800, 500);
    const topic = await state(page, 's.items.find((i) => i.title === "New Topic")');
    assert.deepEqual([topic.x, topic.y, topic.w, topic.h], [700, 400, 200, 200]);
    assert.deepEqual(await state(page, 's.selectedIds'), [topic.id]);
    assert.deepEqual(errors, []);
  });
});

describe('a text box taller than its stored height', () => {
  const lines = Array.from({ length: 80 }, (_, i) => `line ${i + 1}`).join('\n');
  const tall = { id: 'tall', kind: 'text', x: 100, y: -1600, w: 400, h: 60, text: lines, fontSize: 24, color: '#09090b', highlight: '#b289ef' };

  async function lastLineOnScreen(page) {
    return page.evaluate(() => {
      const el = document.querySelector('[data-item-id="tall"]');
      if (!el) return null;
      const r = el.getBoundingClientRect();
      return { top: r.top, bottom: r.bottom };
    });
  }

  it('stays drawn at zoom 1 while its lower part is in view', async () => {
    const { page } = session;
    await setBoard(page, [tall]);
    await frames(page, 4);
    const box = await lastLineOnScreen(page);
    assert.ok(box, 'the text box is drawn');
    assert.ok(box.top < 0 && box.bottom > 100, `drawn from ${box.top} to ${box.bottom}`);
  });

  it('stays drawn when the view is moved down along it', async () => {
    const { page } = session;
    await setBoard(page, [tall], { zoom: 1, panX: 0, panY: 1700 });
    await frames(page, 4);
    assert.ok(await lastLineOnScreen(page));
    // Pan until only the last lines are in view.
    await page.mouse.move(640, 700);
    await page.mouse.down({ button: 'middle' });
    for (let i = 1; i <= 25; i++) await page.mouse.move(640, 700 - 100 * i);
    await page.mouse.move(640, 700 - 2500);
    await page.waitForTimeout(100);
    await page.mouse.up({ button: 'middle' });
    await waitUntil(page, 's.panX === s.targetPanX && s.panY === s.targetPanY');
    await page.waitForTimeout(400);
    const box = await lastLineOnScreen(page);
    assert.ok(box, 'the text box is still drawn');
    assert.ok(box.bottom > 0, `its bottom is at ${box.bottom}`);
  });
});
