// Drawing in the real app with real mouse and keyboard input: the pen picked
// with D, a highlighter stroke with its live preview, a dot, the rectangle
// picked with S and every other shape on the shape bar or the dock land in
// the store and in the board file with the geometry drawn, and Ctrl+Z takes
// the last one away again.
//
// The oval is still chosen through the store: the shape bar offers the
// circle (an ellipse unless Shift is held) but no oval of its own, and no
// key picks it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { App, KEY, makeHome } from './harness.mjs';

const store = (app, expr, args = []) => app.execute(`const s = window.__nuvraStore.getState(); return ${expr};`, args);

async function buttonCentre(app, label) {
  return app.execute(
    `const b = document.querySelector('button[aria-label="' + arguments[0] + '"]');
     if (!b) return null;
     const r = b.getBoundingClientRect();
     return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`,
    [label],
  );
}

const pressed = (app, label) =>
  app.waitFor(() => app.execute(`return document.querySelector('button[aria-label="${label}"]')?.getAttribute('aria-pressed') === 'true'`));

async function pick(app, label) {
  const at = await app.waitFor(() => buttonCentre(app, label));
  await app.click(at.x, at.y);
  await pressed(app, label);
}

/** Which of the two draw bars is on screen: 'pen-bar', 'shape-bar' or null. */
const bar = (app) => app.execute(`return document.querySelector('[data-testid="pen-bar"], [data-testid="shape-bar"]')?.dataset.testid ?? null`);

function readBoardFile(home) {
  const file = join(home.dataDir, 'nuvra_board_v1.json');
  return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : null;
}

/** First and last point of a path, in board units. */
function ends(item) {
  const n = item.d.match(/-?\d+(\.\d+)?/g).map(Number);
  return [item.x + n[0], item.y + n[1], item.x + n[n.length - 2], item.y + n[n.length - 1]].map((v) => Math.round(v * 100) / 100);
}

test('a stroke, a dot and every shape drawn with the mouse reach the store and the board file; undo removes one', async () => {
  const home = makeHome();
  const app = await App.start({ home });
  try {
    // Saves wait for the start-up load to answer.
    await new Promise((r) => setTimeout(r, 500));
    // D picks the pen: the dock shows it and the pen bar comes up.
    await app.keys('d');
    await pressed(app, 'Pen');
    assert.equal(await bar(app), 'pen-bar');
    await pick(app, 'Highlighter (3)');

    // Press and move without releasing: the preview follows in the web view.
    await app.cmd('POST', '/actions', {
      actions: [{
        type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', x: 200, y: 200, origin: 'viewport', duration: 0 },
          { type: 'pointerDown', button: 0 },
          ...[1, 2, 3, 4, 5, 6].map((i) => ({ type: 'pointerMove', x: 200 + 30 * i, y: 200 + (i % 2) * 20, origin: 'viewport', duration: 16 })),
        ],
      }],
    });
    const preview = await app.execute(
      `const svg = document.querySelector('[data-testid="draw-preview"]'); return [svg.style.display, svg.querySelector('path').getAttribute('d')];`,
    );
    assert.equal(preview[0], 'block');
    assert.match(preview[1], /^M 200\.00 200\.00 Q /);
    await app.cmd('POST', '/actions', {
      actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerUp', button: 0 }] }],
    });
    await app.cmd('DELETE', '/actions');
    assert.equal(await app.execute(`return document.querySelector('[data-testid="draw-preview"]').style.display`), 'none');

    await app.click(700, 150);

    // S picks the rectangle; the shape bar replaces the pen bar.
    await app.keys('s');
    await pressed(app, 'Rectangle');
    assert.equal(await bar(app), 'shape-bar');
    await pick(app, 'Filled shape');
    await app.drag({ x: 200, y: 350 }, { x: 330, y: 430 });

    await pick(app, 'Circle');
    await pick(app, 'Outline shape');
    // Shift held through the drag: a circle, not an ellipse.
    await app.actions([
      { type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: KEY.shift }, ...Array(5).fill({ type: 'pause', duration: 0 }), { type: 'keyUp', value: KEY.shift }] },
      {
        type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', x: 400, y: 350, origin: 'viewport', duration: 0 },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerMove', x: 450, y: 370, origin: 'viewport', duration: 16 },
          { type: 'pointerMove', x: 500, y: 380, origin: 'viewport', duration: 16 },
          { type: 'pointerUp', button: 0 },
          { type: 'pause', duration: 0 },
          { type: 'pause', duration: 0 },
        ],
      },
    ]);

    // V leaves the draw tool and its bar; the dock's Shapes brings the circle back.
    await app.keys('v');
    await pressed(app, 'Select');
    assert.equal(await bar(app), null);
    await pick(app, 'Shapes');
    await pressed(app, 'Circle');

    // No control offers the oval.
    await store(app, "s.setDrawShape('oval')");
    await app.drag({ x: 600, y: 350 }, { x: 700, y: 400 });

    await pick(app, 'Line');
    await app.drag({ x: 200, y: 550 }, { x: 350, y: 500 });
    await pick(app, 'Arrow');
    await app.drag({ x: 450, y: 600 }, { x: 650, y: 500 });
    // Too short to count.
    await app.drag({ x: 800, y: 600 }, { x: 803, y: 602 }, { n: 2 });

    const items = await store(app, 's.items');
    assert.deepEqual(items.map((i) => i.shape ?? i.kind), ['stroke', 'stroke', 'rect', 'circle', 'oval', 'line', 'arrow']);
    const [stroke, dot, rect, circle, oval, line, arrow] = items;
    assert.deepEqual([stroke.strokeWidth, stroke.strokeOpacity, stroke.fill], [18, 0.35, 'none']);
    assert.deepEqual(ends(stroke), [200, 200, 380, 200]);
    assert.deepEqual([dot.x, dot.y, dot.w, dot.h, dot.fill, dot.strokeOpacity], [691, 141, 18, 18, '#b289ef', 0.35]);
    assert.deepEqual([rect.x, rect.y, rect.w, rect.h, rect.fill], [192, 342, 146, 96, '#b289ef']);
    assert.equal(rect.d, 'M 22.4 8 H 123.6 A 14.399999999999999 14.399999999999999 0 0 1 138 22.4 V 73.6 A 14.399999999999999 14.399999999999999 0 0 1 123.6 88 H 22.4 A 14.399999999999999 14.399999999999999 0 0 1 8 73.6 V 22.4 A 14.399999999999999 14.399999999999999 0 0 1 22.4 8 Z');
    assert.deepEqual([circle.x, circle.y, circle.w, circle.h, circle.fill], [392, 342, 116, 116, 'none']);
    assert.equal(circle.d, 'M 8 58 a 50 50 0 1 0 100 0 a 50 50 0 1 0 -100 0 Z');
    assert.deepEqual([oval.x, oval.y, oval.w, oval.h], [592, 342, 116, 66]);
    assert.deepEqual([line.startPt, line.endPt, line.d, line.fill], [{ x: 200, y: 550 }, { x: 350, y: 500 }, 'M 8 58 L 158 8', 'none']);
    assert.deepEqual([arrow.startPt, arrow.endPt, arrow.controlPoints, arrow.arrowCurveStyle], [{ x: 450, y: 600 }, { x: 650, y: 500 }, [{ x: 550, y: 550 }], 'rounded']);
    assert.deepEqual(await store(app, '[s.tool, s.selectedIds]'), ['draw', []]);

    // Every item is drawn on the board.
    const drawn = await app.execute(`return arguments[0].map((id) => !!document.querySelector('[data-item-id="' + id + '"] svg.nuvra-stroke path'))`, [items.map((i) => i.id)]);
    assert.deepEqual(drawn, items.map(() => true));

    // The board file holds them as the store does.
    const saved = await app.waitFor(() => {
      const file = readBoardFile(home);
      return file && file.items.length === items.length ? file : null;
    });
    assert.deepEqual(saved.items, items);

    await app.keys([KEY.ctrl, 'z']);
    const after = await app.waitFor(() => {
      const file = readBoardFile(home);
      return file && file.items.length === items.length - 1 ? file : null;
    });
    assert.deepEqual(after.items.map((i) => i.id), items.slice(0, -1).map((i) => i.id));
  } finally {
    await app.stop();
  }
});
