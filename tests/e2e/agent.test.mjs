// Agents and the command-line tool change the open board through the
// loopback server: batches posted with curl and the CLI's own words.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { App, ROOT, curl, companionAddress, waitForCompanion } from './harness.mjs';

const CLI = join(ROOT, 'resources/cli/nuvra-cli.mjs');
// A 2 x 1 PNG, so the picture's natural size is known.
const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAAEUlEQVR4nGP4z8DwH4QZYAwAR8oH+Q1N8MsAAAAASUVORK5CYII=';
let app;
let addr;

const post = (body) =>
  JSON.parse(curl('-X', 'POST', '-H', 'Content-Type: application/json', '--data', JSON.stringify(body), `http://${addr}/api/agent/command`));
const board = () => app.execute(`const s = window.__nuvraStore.getState();
  return { items: s.items, connections: s.connections, title: s.title };`);
const toast = () => app.execute(`return document.querySelector('[role="status"]')?.textContent ?? null`);

before(async () => {
  addr = await companionAddress();
  app = await App.start({ env: { NUVRA_COMPANION_ADDR: addr } });
  await waitForCompanion(app, addr);
});
after(async () => {
  await app?.stop();
});

test('a batch posted with curl builds nodes, a connection, a mind map and an image and sets the title', async () => {
  const reply = post({
    commands: [
      { action: 'add_node', id: 'n1', title: 'Concept', x: 0, y: 0 },
      { action: 'add_node', id: 'n2', title: 'Detail', parentId: 'n1', x: 400, y: 0 },
      { action: 'add_sticky', text: 'Palette', bg: '#fef08a' },
      { action: 'connect', fromId: 'n2', toId: 'n1', label: 'back' },
      { action: 'create_mindmap', x: 0, y: 600, root: { title: 'Root', children: [{ title: 'A' }, { title: 'B' }] } },
      { action: 'add_image', src: PNG, w: 100 },
      { action: 'set_title', title: 'Agent board' },
    ],
  });
  assert.deepEqual(reply, { accepted: true, count: 7, ok: true });
  const b = await app.waitFor(async () => {
    const s = await board();
    return s.title === 'Agent board' ? s : null;
  });
  assert.deepEqual(
    b.items.map((i) => [i.kind, i.title ?? i.text ?? '']),
    [['node', 'Concept'], ['node', 'Detail'], ['sticky', 'Palette'], ['node', 'Root'], ['node', 'A'], ['node', 'B'], ['image', '']],
  );
  const image = b.items[6];
  assert.deepEqual([image.w, image.h, image.src], [100, 40, PNG], 'natural height of 1, raised to 40');
  // n1 -> n2 from the parentId; n2 -> n1 is the same pair and is not added; root -> A, root -> B.
  assert.equal(b.connections.length, 3);
  assert.deepEqual(b.connections[0], { ...b.connections[0], fromId: 'n1', toId: 'n2' });
  assert.equal(await app.waitFor(toast), 'AI Agent applied 7 actions');
});

test('a batch whose command fails reports what was applied', async () => {
  post({ commands: [{ action: 'add_node', title: 'kept' }, { action: 'create_mindmap', root: { children: [null] } }] });
  assert.equal(
    await app.waitFor(async () => ((await toast()) ?? '').startsWith('AI Agent applied 1 of 2') && toast()),
    'AI Agent applied 1 of 2 actions; failed: #2 create_mindmap',
  );
});

test("the CLI's commands change the board", async () => {
  const env = { ...process.env, ...app.home.env, NUVRA_COMPANION_ADDR: addr };
  const cli = (...args) => {
    const r = spawnSync('node', [CLI, ...args], { env, encoding: 'utf8', timeout: 20000 });
    assert.equal(r.status, 0, `${args.join(' ')}: ${r.stdout}${r.stderr}`);
  };
  cli('batch', '--json', '[{"action":"clear_board"}]');
  await app.waitFor(async () => (await board()).items.length === 0);
  cli('node', 'From CLI', '--text', 'notes', '--color', '#22c55e');
  cli('sticky', 'Sticky from CLI', '--bg', '#fef08a');
  cli('text', 'Heading', '--size', '28');
  cli('mindmap', '--json', '{"title":"Plan","children":[{"title":"One"}]}');
  const b = await app.waitFor(async () => {
    const s = await board();
    return s.items.length === 5 ? s : null;
  });
  assert.deepEqual(
    b.items.map((i) => [i.kind, i.title ?? i.text]),
    [['node', 'From CLI'], ['sticky', 'Sticky from CLI'], ['text', 'Heading'], ['node', 'Plan'], ['node', 'One']],
  );
  assert.deepEqual([b.items[0].color, b.items[1].bg, b.items[2].fontSize], ['#22c55e', '#fef08a', 28]);
});

test('notes an agent piles on one another are in the page only while they can be seen', async () => {
  // The cascade comes back to the same six places: each note lands exactly on the one six before it.
  const notes = Array.from({ length: 12 }, (_, i) => ({ action: 'add_sticky', id: `pile${i}`, text: `note ${i}`, bg: '#fef08a' }));
  post({ commands: [{ action: 'clear_board' }, ...notes] });
  await app.waitFor(async () => (await board()).items.length === 12);
  const inPage = () =>
    app.execute(`return Array.from(document.querySelectorAll('#elements-container > .board-item'), (el) => el.querySelector('[data-item-id]')?.dataset.itemId)`);
  const tops = ['pile6', 'pile7', 'pile8', 'pile9', 'pile10', 'pile11'];
  assert.deepEqual(await app.waitFor(async () => ((await inPage()).length === 6 ? inPage() : null)), tops);
  await app.execute(`window.__nuvraStore.getState().removeItem('pile6')`);
  assert.deepEqual(await app.waitFor(async () => ((await inPage())[0] === 'pile0' ? inPage() : null)), ['pile0', ...tops.slice(1)]);
  await app.execute(`window.__nuvraStore.getState().undo()`);
  assert.deepEqual(await app.waitFor(async () => ((await inPage())[0] === 'pile6' ? inPage() : null)), tops);
});

test('text boxes an agent piles on one another leave only the tops in the page at rest', async () => {
  // Three rounds of the cascade's six places; each text is one line, each different.
  const texts = Array.from({ length: 18 }, (_, i) => ({ action: 'add_text', id: `tpile${i}`, text: `text ${i}` }));
  post({ commands: [{ action: 'clear_board' }, { action: 'reset_view' }, ...texts] });
  await app.waitFor(async () => (await board()).items.length === 18);
  const inPage = () =>
    app.execute(`return Array.from(document.querySelectorAll('#elements-container > .board-item'), (el) => el.querySelector('[data-item-id]')?.dataset.itemId)`);
  const tops = ['tpile12', 'tpile13', 'tpile14', 'tpile15', 'tpile16', 'tpile17'];
  const atRest = async (expected) => {
    let last = null;
    try {
      return await app.waitFor(async () => {
        last = await inPage();
        return JSON.stringify(last) === JSON.stringify(expected) ? last : null;
      });
    } catch {
      assert.deepEqual(last, expected, 'the items in the page');
    }
  };
  assert.deepEqual(await atRest(tops), tops);
  // An agent makes a hidden one two lines long: it shows below the top, and only the one under it stays hidden.
  post({ commands: [{ action: 'update_item', id: 'tpile6', patch: { text: 'text 6\nand more' } }] });
  assert.deepEqual(await atRest(['tpile6', ...tops]), ['tpile6', ...tops]);
});

test('while a long batch lands its connections are drawn without a layer of their own, and whole again at rest', async () => {
  post({
    commands: [
      { action: 'clear_board' },
      { action: 'reset_view' },
      { action: 'add_node', id: 'from', title: 'From', x: 0, y: 0 },
      { action: 'add_node', id: 'to', title: 'To', x: 500, y: 200 },
      { action: 'connect', fromId: 'from', toId: 'to' },
    ],
  });
  await app.waitFor(() => app.execute(`return document.querySelectorAll('.connection-group [data-part="line"]').length === 1`));
  // The new connection is selected; the look asked about is the idle one.
  await app.execute(`window.__nuvraStore.getState().selectConnection(null)`);
  await app.waitFor(() => app.execute(`return getComputedStyle(document.querySelector('.connection-group [data-part="line"]')).opacity === '0.85'`));
  // Each frame, in the page: whether the batch is landing, and how the line
  // and its arrowhead are drawn.
  await app.execute(`const looks = (window.__lineLooks = new Set());
    const frame = () => {
      const line = document.querySelector('.connection-group [data-part="line"]');
      const arrow = document.querySelector('#conn-arrow > path');
      if (line && arrow) {
        const style = getComputedStyle(line);
        const landing = document.getElementById('elements-container').classList.contains('is-landing');
        looks.add(JSON.stringify([landing, style.opacity, style.strokeOpacity, getComputedStyle(arrow).fillOpacity]));
      }
      if (window.__lineLooks === looks) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);`);
  // Far more than one slice of the interpreter, far from the line.
  const notes = Array.from({ length: 1500 }, (_, i) => ({ action: 'add_sticky', text: `n${i}`, x: 5000 + (i % 40) * 240, y: 5000 + Math.floor(i / 40) * 240 }));
  post({ commands: notes });
  await app.waitFor(async () => (await board()).items.length === 1502);
  await app.waitFor(() => app.execute(`return !document.getElementById('elements-container').classList.contains('is-landing')`));
  await app.executeAsync(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);
  const looks = (await app.execute(`const looks = [...window.__lineLooks].map((l) => JSON.parse(l)); window.__lineLooks = null; return looks;`)).sort();
  assert.deepEqual(looks, [
    [false, '0.85', '1', '1'],
    [true, '1', '0.85', '0.85'],
  ]);
});

test("a long batch's connections come in once it has landed, all together, before the items' shadows", async () => {
  post({
    commands: [
      { action: 'clear_board' },
      { action: 'reset_view' },
      { action: 'add_node', id: 'from', title: 'From', x: 0, y: 0 },
      { action: 'add_node', id: 'to', title: 'To', x: 500, y: 200 },
      { action: 'connect', fromId: 'from', toId: 'to' },
    ],
  });
  await app.waitFor(() => app.execute(`return document.querySelectorAll('#connections-layer .connection-group').length === 1`));
  // Each frame, in the page: whether the batch is landing, how many
  // connections are drawn, and how many items the board holds.
  await app.execute(`const seen = (window.__connectionFrames = []);
    const frame = () => {
      seen.push([
        document.getElementById('elements-container').classList.contains('is-landing'),
        document.querySelectorAll('#connections-layer .connection-group').length,
        window.__nuvraStore.getState().items.length,
      ]);
      if (window.__connectionFrames === seen) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);`);
  // The connections come first in the batch, then far more notes than one
  // slice of the interpreter takes, far from the view.
  const notes = Array.from({ length: 1500 }, (_, i) => ({ action: 'add_sticky', text: `n${i}`, x: 5000 + (i % 40) * 240, y: 5000 + Math.floor(i / 40) * 240 }));
  post({
    commands: [
      { action: 'add_node', id: 'middle', title: 'Middle', x: 250, y: 400 },
      { action: 'connect', fromId: 'from', toId: 'middle' },
      { action: 'connect', fromId: 'middle', toId: 'to' },
      ...notes,
    ],
  });
  await app.waitFor(async () => (await board()).items.length === 1503);
  await app.waitFor(() => app.execute(`return !document.getElementById('elements-container').classList.contains('is-landing')`));
  await app.executeAsync(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);
  const frames = await app.execute(`const seen = window.__connectionFrames; window.__connectionFrames = null; return seen;`);
  const lands = frames.filter(([, , items]) => items > 2 && items < 1503);
  assert.ok(lands.length > 0, 'the batch lands over several frames');
  assert.deepEqual([...new Set(lands.map(([, drawn]) => drawn))], [1], 'while it lands, the layer draws what it drew before');
  assert.deepEqual([...new Set(frames.map(([, drawn]) => drawn))].sort(), [1, 3], 'the two new ones come in together');
  const first = frames.find(([, drawn]) => drawn === 3);
  assert.equal(first[0], true, 'they come in before the shadows do');
  assert.deepEqual(frames.at(-1), [false, 3, 1503]);
});
