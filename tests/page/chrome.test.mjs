// The workspace chrome in a real browser with real mouse and keyboard input:
// the dock's buttons and zoom, the layers panel's wheel and rows, the menu's
// outside press, the title field, and Save Board and Open Board through the
// browser's own download and file field (no desktop host here).
import { afterEach, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { browserPerFile, frames, automationContext, watchedPage } from './harness.mjs';

const env = browserPerFile();
let session;

beforeEach(async () => {
  const context = await automationContext(env.browser, { viewport: { width: 1280, height: 800 }, deviceScaleFactor: 1, acceptDownloads: true });
  const { page, errors } = await watchedPage(context, { consoleErrors: false });
  await page.goto(env.server.url);
  await page.waitForSelector('#dock');
  session = { page, context, errors };
});
afterEach(async () => {
  assert.deepEqual(session.errors, []);
  await session.context.close();
});

const sticky = (id, x, y, text = id) => ({ id, kind: 'sticky', x, y, w: 160, h: 120, text, bg: '#fde68a' });
const state = (page, fn) => page.evaluate(`(() => { const s = window.__nuvraStore.getState(); return ${fn}; })()`);

function setBoard(page, items, extra = {}) {
  return page.evaluate(
    ([items, extra]) =>
      window.__nuvraStore.setState({
        items, connections: [], selectedIds: [], tool: 'select', past: [], future: [], pastConnections: [], futureConnections: [],
        zoom: 1, panX: 0, panY: 0, targetZoom: 1, targetPanX: 0, targetPanY: 0, ...extra,
      }),
    [items, extra],
  );
}

/** A real mouse click in the middle of the element. */
async function clickOn(page, selector) {
  const box = await page.locator(selector).first().boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
}

describe('dock', () => {
  it('picks tools, zooms about the window centre, and its clicks never reach the board', async () => {
    const { page } = session;
    await setBoard(page, [sticky('a', 560, 600)], { selectedIds: ['a'] });
    await clickOn(page, '#dock [aria-label="Zoom in"]');
    assert.equal(await page.locator('[data-testid=zoomReadout]').textContent(), '115%');
    assert.deepEqual(await state(page, 's.selectedIds'), ['a'], 'a zoom click is not a press on the board');
    await clickOn(page, '#dock [aria-label="Reset zoom and center view"]');
    await frames(page, 3);
    assert.equal(await state(page, 's.targetZoom'), 1);

    for (const [button, tool] of [['shapes', 'draw'], ['pan', 'hand'], ['select', 'select']]) {
      await clickOn(page, `#dock [data-tool="${button}"]`);
      assert.equal(await state(page, 's.tool'), tool, button);
    }
    // Sticky note and Mind Map place an item each; Undo in the dock takes them back.
    const kinds = () => state(page, 's.items.map((i) => i.kind)');
    await clickOn(page, '#dock [data-tool="sticky note"]');
    await clickOn(page, '#dock [data-tool="mind map"]');
    assert.deepEqual(await kinds(), ['sticky', 'sticky', 'node']);
    await clickOn(page, '#dock [data-tool="undo"]');
    await clickOn(page, '#dock [data-tool="undo"]');
    assert.deepEqual(await kinds(), ['sticky']);
  });
});

describe('layers panel', () => {
  it('a row click selects, and the wheel scrolls the list while the camera stays', async () => {
    const { page } = session;
    await setBoard(page, Array.from({ length: 40 }, (_, i) => sticky(`n${i}`, i * 10, 0, `note ${i}`)));
    await clickOn(page, '#dock [data-tool="layers"]');
    await clickOn(page, '#layersPanel [data-layer-id="n39"] button[title="n39"]');
    assert.deepEqual(await state(page, 's.selectedIds'), ['n39']);
    const list = page.locator('#layersPanel ul');
    const box = await list.boundingBox();
    await page.mouse.move(box.x + 60, box.y + 40);
    await page.mouse.wheel(0, 300);
    await page.waitForFunction(() => document.querySelector('#layersPanel ul').scrollTop > 0);
    await frames(page, 3);
    assert.deepEqual(await state(page, '[s.panX, s.panY, s.targetPanY]'), [0, 0, 0]);
  });
});

describe('top bar and main menu', () => {
  it('keeps a typed trailing blank while renaming and stores the trimmed name on Enter', async () => {
    const { page } = session;
    await clickOn(page, '#boardTitle');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('Trip notes ');
    assert.equal(await page.locator('input#boardTitle').inputValue(), 'Trip notes ');
    await page.keyboard.press('Enter');
    assert.equal(await state(page, 's.title'), 'Trip notes');
    assert.equal(await page.locator('button#boardTitle').textContent(), 'Trip notes');
  });

  it('a press inside the menu keeps it, a press on the canvas closes it', async () => {
    const { page } = session;
    await clickOn(page, '[aria-label="Menu"]');
    const menu = await page.locator('#mainMenu').boundingBox();
    await page.mouse.click(menu.x + menu.width / 2, menu.y + menu.height - 3); // its bottom padding
    assert.equal(await page.locator('#mainMenu').count(), 1);
    await page.mouse.click(700, 400);
    assert.equal(await page.locator('#mainMenu').count(), 0);
  });

  it('Save Board downloads the board file under a clean name, and Open Board brings it back as one undo step', async () => {
    const { page } = session;
    await setBoard(page, [sticky('a', 0, 0), sticky('b', 300, 0)], { title: 'Plans / Q3' });
    await clickOn(page, '[aria-label="Menu"]');
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByText('Save Board (.json)').click()]);
    assert.equal(download.suggestedFilename(), 'plans-q3-board.json');
    const file = join(mkdtempSync(join(tmpdir(), 'nuvra-page-')), 'board.json');
    await download.saveAs(file);
    const saved = JSON.parse(readFileSync(file, 'utf8'));
    assert.deepEqual(Object.keys(saved), ['title', 'items', 'connections', 'date']);
    assert.deepEqual(saved.items.map((i) => i.id), ['a', 'b']);
    assert.equal(await page.locator('[role=status]').textContent(), 'Could not save there: plans-q3-board.json went to your Downloads folder');

    await setBoard(page, [sticky('z', 0, 0)], { title: 'Other' });
    await clickOn(page, '[aria-label="Menu"]');
    writeFileSync(file, JSON.stringify({ ...saved, items: [...saved.items, null, 7, { ...sticky('c', 0, 0), text: { no: 1 } }] }));
    await page.locator('[data-testid=openBoardInput]').setInputFiles(file);
    await page.waitForFunction(() => window.__nuvraStore.getState().title === 'Plans / Q3');
    // Entries of the wrong shape never reach the board; the broken text is dropped.
    assert.deepEqual(await state(page, 's.items.map((i) => [i.id, typeof (i.text ?? "")])'), [['a', 'string'], ['b', 'string'], ['c', 'string']]);
    assert.equal(await page.locator('#mainMenu').count(), 0);
    await page.keyboard.press('Control+Z');
    assert.deepEqual(await state(page, 's.items.map((i) => i.id)'), ['z']);
  });
});
