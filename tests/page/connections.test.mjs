// Connections in a real browser: drawn between the items of a seeded board,
// hovered and selected through their thin paths, relabelled in place and
// deleted, all with the real pointer.
import { afterEach, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { automationContext, browserPerFile, frames, watchedPage } from './harness.mjs';

const ITEMS = [
  { id: 'idea', kind: 'node', x: 100, y: 150, w: 200, h: 200, title: 'Idea', text: '', color: '#b289ef' },
  { id: 'note', kind: 'sticky', x: 700, y: 150, w: 220, h: 220, text: 'Note', bg: '#FFF7AE' },
  { id: 'task', kind: 'node', x: 100, y: 520, w: 200, h: 120, title: 'Task', text: '', color: '#ef4444' },
];
const CONNECTIONS = [
  { id: 'c-idea-note', fromId: 'idea', fromSide: 'right', toId: 'note', toSide: 'left', color: '#b289ef', label: 'leads to' },
  { id: 'c-task-note', fromId: 'task', fromSide: 'right', toId: 'note', toSide: 'auto', color: '#ef4444' },
];

const env = browserPerFile();
let session;
/** Opens the page with browser storage seeded once, before the page reads it; a reload keeps what the page saved. */
async function openSeeded() {
  const context = await automationContext(env.browser, { viewport: { width: 1280, height: 800 } });
  await context.addInitScript(
    ({ items, connections }) => {
      if (localStorage.getItem('nuvra_board_items') === null) {
        localStorage.setItem('nuvra_board_items', JSON.stringify(items));
        localStorage.setItem('nuvra_board_connections', JSON.stringify(connections));
      }
    },
    { items: ITEMS, connections: CONNECTIONS },
  );
  const { page, errors } = await watchedPage(context);
  await page.goto(env.server.url);
  await page.waitForSelector('#connections-layer');
  return { page, context, errors };
}

beforeEach(async () => {
  session = await openSeeded();
});
afterEach(async () => {
  await session.context.close();
});

const state = (page) =>
  page.evaluate(() => {
    const s = window.__nuvraStore.getState();
    return { connections: s.connections, selectedConnectionId: s.selectedConnectionId, selectedIds: s.selectedIds };
  });

/** A point on a connection's line in window pixels, `offset` pixels off it along the normal. */
function pointOnLine(page, id, fraction, offset = 0) {
  return page.$eval(
    `g.connection-group[data-connection-id="${id}"] path[data-part="line"]`,
    (path, [t, off]) => {
      const len = path.getTotalLength();
      const a = path.getPointAtLength(len * t);
      const b = path.getPointAtLength(Math.min(len, len * t + 1));
      const m = path.getScreenCTM();
      const toScreen = (p) => ({ x: m.a * p.x + m.c * p.y + m.e, y: m.b * p.x + m.d * p.y + m.f });
      const sa = toScreen(a);
      const sb = toScreen(b);
      const n = Math.hypot(sb.x - sa.x, sb.y - sa.y) || 1;
      return { x: sa.x - ((sb.y - sa.y) / n) * off, y: sa.y + ((sb.x - sa.x) / n) * off };
    },
    [fraction, offset],
  );
}

const pill = (page, id) => page.$(`[data-connection-label="${id}"]`);

describe('connections on a seeded board', () => {
  it('draws each connection from anchor to anchor inside the world, under the camera', async () => {
    const { page, errors } = session;
    const layer = await page.$eval('#connections-layer', (svg) => ({
      parent: svg.parentElement.id,
      groups: [...svg.querySelectorAll('g.connection-group')].map((g) => g.dataset.connectionId),
    }));
    assert.equal(layer.parent, 'world');
    assert.deepEqual(layer.groups, ['c-idea-note', 'c-task-note']);

    // The node's right anchor sits 12 units outside the card; the sticky's left one on its edge.
    const ends = async (id) => [await pointOnLine(page, id, 0), await pointOnLine(page, id, 1)];
    const [start, end] = await ends('c-idea-note');
    assert.deepEqual([start, end].map((p) => [Math.round(p.x), Math.round(p.y)]), [
      [312, 250],
      [700, 260],
    ]);
    assert.equal(await page.textContent('[data-connection-label="c-idea-note"]'), 'leads to');

    // Zoomed out to half, the lines scale with the world: a 2-unit line is 1 px wide on screen.
    await page.evaluate(() => {
      const s = window.__nuvraStore;
      s.setState({ zoom: 0.5, targetZoom: 0.5, panX: 40, panY: 20, targetPanX: 40, targetPanY: 20 });
    });
    await frames(page, 3);
    const [zs, ze] = await ends('c-idea-note');
    assert.deepEqual([zs, ze].map((p) => [Math.round(p.x), Math.round(p.y)]), [
      [196, 145],
      [390, 150],
    ]);
    const onScreen = await page.$eval('g.connection-group[data-connection-id="c-task-note"] path[data-part="line"]', (p) => ({
      width: parseFloat(getComputedStyle(p).strokeWidth) * p.getScreenCTM().a,
      stroke: getComputedStyle(p).stroke,
      opacity: getComputedStyle(p).opacity,
    }));
    assert.deepEqual(onScreen, { width: 1, stroke: 'rgb(239, 68, 68)', opacity: '0.85' });
    assert.deepEqual(errors, []);
  });

  it('follows an item while it is dragged, frame by frame', async () => {
    const { page } = session;
    const startOf = () => pointOnLine(page, 'c-idea-note', 0);
    const idea = () => page.evaluate(() => window.__nuvraStore.getState().items.find((i) => i.id === 'idea'));
    const rightAnchor = (item) => [item.x + item.w + 12, item.y + item.h / 2];

    await page.mouse.move(200, 300);
    await page.mouse.down();
    await page.mouse.move(330, 380, { steps: 4 });
    await frames(page, 2);
    const during = await idea();
    assert.notDeepEqual([during.x, during.y], [100, 150], 'the item moved');
    const mid = await startOf();
    assert.deepEqual([Math.round(mid.x), Math.round(mid.y)], rightAnchor(during));

    await page.mouse.up();
    await frames(page, 2);
    const end = await startOf();
    assert.deepEqual([Math.round(end.x), Math.round(end.y)], rightAnchor(await idea()));
  });

  it('a thin line answers the pointer within its 20-unit hit band, and a click selects it', async () => {
    const { page } = session;
    assert.equal(await pill(page, 'c-task-note'), null);

    const far = await pointOnLine(page, 'c-task-note', 0.3, 14);
    await page.mouse.move(far.x, far.y);
    await frames(page);
    assert.equal(await pill(page, 'c-task-note'), null, '14 px off the line is outside the hit band');

    const near = await pointOnLine(page, 'c-task-note', 0.3, 8);
    await page.mouse.move(near.x, near.y);
    await page.waitForSelector('[data-connection-label="c-task-note"]');
    assert.equal(await page.textContent('[data-connection-label="c-task-note"] span'), 'label');
    assert.ok(await page.$('[data-connection-label="c-task-note"] button[aria-label="Delete connection"]'));

    await page.mouse.click(near.x, near.y);
    const s = await state(page);
    assert.equal(s.selectedConnectionId, 'c-task-note');
    const line = await page.$eval('g.connection-group[data-connection-id="c-task-note"] path[data-part="line"]', (p) => ({
      marker: p.getAttribute('marker-end'),
      glow: !!p.parentElement.querySelector('path[data-part="glow"]'),
    }));
    assert.deepEqual(line, { marker: 'url(#conn-arrow-selected)', glow: true });
    // The line fades to white over 0.15 s.
    await page.waitForFunction(
      () =>
        getComputedStyle(
          document.querySelector('g.connection-group[data-connection-id="c-task-note"] path[data-part="line"]'),
        ).stroke === 'rgb(255, 255, 255)',
    );

    // The selected connection keeps its pill after the pointer leaves.
    await page.mouse.move(5, 5);
    await frames(page);
    assert.ok(await pill(page, 'c-task-note'));
  });

  it('edits a label in place: typing, Enter, and the saved board keeps it', async () => {
    const { page } = session;
    await page.click('[data-connection-label="c-idea-note"] span');
    const input = await page.waitForSelector('[data-connection-label="c-idea-note"] input');
    assert.equal(await input.evaluate((el) => document.activeElement === el), true);
    assert.equal(await input.inputValue(), 'leads to');
    assert.equal((await state(page)).selectedConnectionId, null, 'a click on the text edits without selecting');

    await page.keyboard.press('Control+A');
    await page.keyboard.type('  feeds into  ');
    await page.keyboard.press('Enter');
    assert.equal(await page.$('[data-connection-label="c-idea-note"] input'), null);
    assert.equal(await page.textContent('[data-connection-label="c-idea-note"] span'), 'feeds into');

    // Escape throws the typing away.
    await page.click('[data-connection-label="c-idea-note"] span');
    await page.waitForSelector('[data-connection-label="c-idea-note"] input');
    await page.keyboard.type(' and more');
    await page.keyboard.press('Escape');
    assert.equal(await page.textContent('[data-connection-label="c-idea-note"] span'), 'feeds into');

    await page.waitForFunction(() => (localStorage.getItem('nuvra_board_connections') ?? '').includes('feeds into'));
    await page.reload();
    await page.waitForSelector('[data-connection-label="c-idea-note"]');
    assert.equal(await page.textContent('[data-connection-label="c-idea-note"] span'), 'feeds into');
  });

  it('a click on the empty board while editing stores the label', async () => {
    const { page } = session;
    await page.click('[data-connection-label="c-idea-note"] span');
    await page.waitForSelector('[data-connection-label="c-idea-note"] input');
    await page.keyboard.type('!');
    await page.mouse.click(1100, 700);
    await page.waitForFunction(() => !document.querySelector('[data-connection-label="c-idea-note"] input'));
    assert.equal((await state(page)).connections[0].label, 'leads to!');
  });

  it('deletes a connection with its delete button; the last one takes the layer with it', async () => {
    const { page } = session;
    for (const id of ['c-task-note', 'c-idea-note']) {
      const p = await pointOnLine(page, id, 0.3);
      await page.mouse.move(p.x, p.y);
      await page.click(`[data-connection-label="${id}"] button[aria-label="Delete connection"]`);
      await page.waitForFunction((cid) => !document.querySelector(`g.connection-group[data-connection-id="${cid}"]`), id);
    }
    assert.deepEqual((await state(page)).connections, []);
    assert.equal(await page.$('#connections-layer'), null);
  });
});
