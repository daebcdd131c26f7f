// The board's pointer tools and keys in the real app, with real input:
// WebDriver actions for the left button and the keyboard, xdotool for what
// WebDriver cannot send (the middle and right buttons as X delivers them,
// and keys under another keyboard layout).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { App, KEY, xdotool } from './harness.mjs';

let app;
before(async () => {
  app = await App.start();
  await app.waitFor(() => app.execute('return !!window.__nuvraStore && !!document.querySelector("#world")'));
});
after(async () => {
  await app?.stop();
});

const store = (expr, args = []) => app.execute(`const s = window.__nuvraStore.getState(); return ${expr};`, args);

function setBoard(items, extra = {}) {
  return app.execute(
    `window.__nuvraStore.setState({ items: arguments[0], connections: [], selectedIds: [], tool: 'select', past: [], future: [],
       zoom: 1, panX: 0, panY: 0, targetZoom: 1, targetPanX: 0, targetPanY: 0, ...arguments[1] });
     return true;`,
    [items, extra],
  );
}

const sticky = (id, x, y) => ({ id, kind: 'sticky', x, y, w: 200, h: 200, text: id, bg: '#b289ef' });
const ids = () => store('s.items.map((i) => i.id)');

/** Where page pixel (0, 0) lies on the X screen: found by moving the X pointer and reading the page's mousemove. */
async function screenOffset() {
  await app.execute(`window.__lastMove = null; addEventListener('mousemove', (e) => { window.__lastMove = [e.clientX, e.clientY]; }); return true;`);
  xdotool('mousemove', 400, 300);
  xdotool('mousemove', 401, 301);
  const at = await app.waitFor(() => app.execute('return window.__lastMove'));
  return { x: 401 - at[0], y: 301 - at[1] };
}

/** Focuses the app's X window so that xdotool's keys reach it. */
function focusWindow() {
  const id = xdotool('search', '--onlyvisible', '--name', '^Nuvra$').split('\n')[0];
  xdotool('windowfocus', '--sync', id);
}

/** A pan by an X mouse button: press at `from`, `n` moves to `to`, a short rest, release. */
function xPan(offset, button, from, to, n = 10) {
  const args = ['mousemove', offset.x + from.x, offset.y + from.y, 'mousedown', button];
  for (let i = 1; i <= n; i++) {
    args.push('mousemove', Math.round(offset.x + from.x + ((to.x - from.x) * i) / n), Math.round(offset.y + from.y + ((to.y - from.y) * i) / n));
    args.push('sleep', 0.02);
  }
  args.push('sleep', 0.15, 'mouseup', button);
  xdotool(...args);
}

describe('pointer tools and keys in the real app', () => {
  it('N adds a sticky and M a central node at the window centre', async () => {
    await setBoard([]);
    await app.keys('n');
    await app.keys('m');
    const [w, h] = await app.execute('return [innerWidth, innerHeight]');
    const items = await store('s.items.map((i) => [i.kind, i.x, i.y, i.title ?? null])');
    assert.deepEqual(items, [
      ['sticky', w / 2 - 110, h / 2 - 110, null],
      ['node', Math.round(w / 2 - 100), Math.round(h / 2 - 100), 'Central Topic'],
    ]);
  });

  it('the text tool places a text item where pressed and takes the typing', async () => {
    await setBoard([]);
    await app.keys('t');
    assert.equal(await store('s.tool'), 'text');
    await app.click(300, 200);
    await app.waitFor(() => app.execute('return document.activeElement?.getAttribute("contenteditable") === "true"'));
    await app.type('Typed in WebKit');
    // A click inside the text being edited moves the caret and keeps the typing going.
    const box = await app.execute('const r = document.activeElement.getBoundingClientRect(); return [r.left, r.top, r.width, r.height];');
    await app.click(box[0] + 2, box[1] + box[3] / 2);
    await app.type('Z');
    await app.click(900, 650);
    const text = await app.waitFor(() => store('s.items.find((i) => i.kind === "text" && /Typed in WebKit/.test(i.text))'));
    assert.equal(text.text, 'ZTyped in WebKit', 'the Z goes where the click put the caret');
    assert.deepEqual([text.x, text.y], [300, 200]);
    assert.equal(await store('s.tool'), 'select');
  });

  it('a double-click on the empty board adds a "New Topic" node, whatever the tool', async () => {
    await setBoard([], { tool: 'eraser' });
    await app.doubleClick(700, 500);
    const node = await app.waitFor(() => store('s.items.find((i) => i.title === "New Topic")'));
    assert.deepEqual([node.x, node.y, node.w, node.h], [600, 400, 200, 200]);
    assert.equal(await store('s.tool'), 'select');
  });

  it('Ctrl+A selects the visible unlocked items, Delete removes them, Ctrl+Z brings them back', async () => {
    await setBoard([sticky('a', 100, 100), { ...sticky('locked', 400, 100), locked: true }, sticky('b', 700, 100)]);
    await app.keys([KEY.ctrl, 'a']);
    assert.deepEqual(await store('s.selectedIds'), ['a', 'b']);
    await app.keys(KEY.delete);
    assert.deepEqual(await ids(), ['locked']);
    await app.keys([KEY.ctrl, 'z']);
    assert.deepEqual(await ids(), ['a', 'locked', 'b']);
  });

  it('an eraser drag removes what it passes', async () => {
    await setBoard([sticky('a', 100, 100), sticky('b', 400, 100), sticky('keep', 100, 500)]);
    await app.keys('x');
    await app.drag({ x: 50, y: 200 }, { x: 750, y: 200 }, { n: 20 });
    assert.deepEqual(await ids(), ['keep']);
  });

  it('a marquee selects what it overlaps', async () => {
    await setBoard([sticky('a', 100, 100), sticky('b', 400, 100), sticky('c', 100, 500)]);
    // Starts below the top bar's panels.
    await app.drag({ x: 50, y: 80 }, { x: 500, y: 250 });
    assert.deepEqual(await store('s.selectedIds'), ['a', 'b']);
    await app.click(900, 700);
    assert.deepEqual(await store('s.selectedIds'), []);
  });

  it('a middle-button pan moves the view and does not paste the primary selection', async () => {
    await setBoard([sticky('a', 100, 100)]);
    await app.execute(`window.__pastes = []; addEventListener('paste', (e) => window.__pastes.push(e.clipboardData?.getData('text/plain') ?? ''), true); return true;`);
    const primary = spawn('xclip', ['-selection', 'primary', '-i'], { stdio: ['pipe', 'ignore', 'ignore'] });
    primary.stdin.end('pasted from the primary selection');
    try {
      await new Promise((r) => setTimeout(r, 200));
      const offset = await screenOffset();
      xPan(offset, 2, { x: 700, y: 400 }, { x: 500, y: 300 });
      await app.waitFor(() => store('s.panX === s.targetPanX && s.panY === s.targetPanY && s.panX < 0'));
      const [panX, panY] = await store('[s.panX, s.panY]');
      assert.ok(panX <= -200 && panY <= -100, `pan ${panX}, ${panY}`);
      await new Promise((r) => setTimeout(r, 300));
      assert.deepEqual(await app.execute('return window.__pastes'), []);
      assert.deepEqual(await ids(), ['a']);
    } finally {
      primary.kill();
    }
  });

  it('a right-button pan moves the view and its context menu is cancelled', async () => {
    await setBoard([sticky('a', 100, 100)]);
    await app.execute(`window.__menus = []; addEventListener('contextmenu', (e) => window.__menus.push(e.defaultPrevented)); return true;`);
    const offset = await screenOffset();
    xPan(offset, 3, { x: 700, y: 400 }, { x: 900, y: 400 });
    await app.waitFor(() => store('s.panX === s.targetPanX && s.panX > 0'));
    const menus = await app.execute('return window.__menus');
    assert.ok(menus.length >= 1, 'WebKitGTK sends the context menu event');
    assert.ok(menus.every(Boolean), `menus ${JSON.stringify(menus)}`);
  });

  it('letter keys follow the physical key under a Cyrillic layout', async () => {
    await setBoard([], { tool: 'text' });
    focusWindow();
    // The display's own layout comes back afterwards.
    const query = spawnSync('setxkbmap', ['-query'], { encoding: 'utf8' }).stdout;
    const layout = /^layout:\s*(\S+)/m.exec(query)?.[1] ?? 'us';
    const variant = /^variant:\s*(\S+)/m.exec(query)?.[1];
    try {
      spawnSync('setxkbmap', ['ru']);
      await app.execute(`window.__keys = []; addEventListener('keydown', (e) => window.__keys.push([e.key, e.code]), true); return true;`);
      xdotool('key', 'Cyrillic_em');
      await app.waitFor(() => app.execute('return window.__keys.length > 0'));
      assert.deepEqual(await app.execute('return window.__keys[0]'), ['м', 'KeyV']);
      assert.equal(await store('s.tool'), 'select');
    } finally {
      spawnSync('setxkbmap', variant ? ['-layout', layout, '-variant', variant] : ['-layout', layout]);
    }
  });
});
