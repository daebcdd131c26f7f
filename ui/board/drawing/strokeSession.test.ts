import { describe, expect, it } from 'vitest';
import type { DrawShape, PenType } from '../types';
import { ribbonPath, smoothStrokePath } from './strokePaths';
import { FreehandStroke, ShapeDrag, previewScreenBox, type DrawCamera } from './strokeSession';

const AT_REST: DrawCamera = { zoom: 1, panX: 0, panY: 0 };
const pen = (penType: PenType, brushSize = 4) => ({ penType, brushSize, brushColor: '#ff0000' });
const shapeSettings = (drawShape: DrawShape, shapeFilled = false) => ({ drawShape, shapeFilled, brushColor: '#00ff00' });

/** Draws through window points under one camera and answers the item. */
function strokeThrough(settings: ReturnType<typeof pen>, points: Array<[number, number]>, camera = AT_REST) {
  const [first, ...rest] = points;
  const stroke = new FreehandStroke(settings, first[0], first[1], camera);
  for (const [x, y] of rest) stroke.add(x, y, camera);
  return stroke.finish('el-test');
}

describe('a freehand click leaves a dot', () => {
  it.each([
    ['brush 4 at zoom 1: radius 2', 4, AT_REST, { x: 48, y: 18, w: 4, strokeWidth: 1 }],
    ['brush 1 at zoom 1: radius at least 1.5', 1, AT_REST, { x: 48.5, y: 18.5, w: 3, strokeWidth: 1 }],
    // At zoom 2 the press (50, 20) is the board point (15, 0); radius 2 screen px = 1 unit.
    ['brush 4 at zoom 2: 2 screen px', 4, { zoom: 2, panX: 20, panY: 20 }, { x: 14, y: -1, w: 2, strokeWidth: 0.5 }],
  ])('%s', (_name, size, camera, expected) => {
    const dot = strokeThrough(pen('pen', size), [[50, 20]], camera);
    expect(dot).toMatchObject({ kind: 'stroke', x: expected.x, y: expected.y, w: expected.w, h: expected.w, svgW: expected.w, svgH: expected.w });
    expect(dot).toMatchObject({ fill: '#ff0000', stroke: '#ff0000', strokeWidth: expected.strokeWidth, strokeOpacity: 1 });
    const r = expected.w / 2;
    expect(dot.d).toBe(`M 0 ${r} a ${r} ${r} 0 1 0 ${2 * r} 0 a ${r} ${r} 0 1 0 ${-2 * r} 0 Z`);
  });

  it('when every move stays within 1.2 px of the press', () => {
    const dot = strokeThrough(pen('pen'), [[100, 100], [101, 100], [100.5, 100.9], [100, 101.1]]);
    expect(dot.d).toMatch(/^M 0 2 a/);
    expect(dot.w).toBe(4);
  });
});

describe('freehand strokes', () => {
  it('a pen stroke: box grown by half the width and 4 px, floored and ceiled, path relative to it', () => {
    const item = strokeThrough(pen('pen'), [[100, 100], [110, 100], [120, 110]]);
    expect(item).toEqual({
      id: 'el-test', kind: 'stroke', x: 94, y: 94, w: 32, h: 22, svgW: 32, svgH: 22,
      d: 'M 6.00 6.00 Q 16.00 6.00 21.00 11.00 L 26.00 16.00',
      stroke: '#ff0000', strokeWidth: 4, strokeOpacity: 1, fill: 'none',
    });
  });

  it.each([
    ['highlighter at zoom 1', 'highlighter', 1, 18, 0.35],
    ['highlighter at zoom 2', 'highlighter', 2, 9, 0.35],
    ['marker at zoom 1', 'marker', 1, 8.4, 0.9],
    // Below zoom 0.1 widths are taken at 0.1.
    ['pen at zoom 0.05', 'pen', 0.05, 40, 1],
  ] as const)('%s', (_name, type, zoom, width, opacity) => {
    const item = strokeThrough(pen(type), [[10, 10], [40, 40]], { zoom, panX: 0, panY: 0 });
    expect(item.strokeWidth).toBeCloseTo(width, 10);
    expect(item.strokeOpacity).toBe(opacity);
  });

  it('a fountain stroke is a filled ribbon of its samples without a stroke width', () => {
    const stroke = new FreehandStroke(pen('fountain'), 10, 10, { zoom: 2, panX: 0, panY: 0 });
    for (const [x, y] of [[12, 10], [14, 10], [40, 10], [41, 30]]) stroke.add(x, y, { zoom: 2, panX: 0, panY: 0 });
    const item = stroke.finish('el-test');
    expect(item.fill).toBe('#ff0000');
    expect(item).not.toHaveProperty('strokeWidth');
    // Widths in board units: the base at the press, then the ribbon's, halved by the zoom.
    // Two slow moves widen it, two fast ones thin it.
    [2, 2.6125, 2.91875, 1.759375, 1.1796875].forEach((w, i) => expect(stroke.samples[i].w).toBeCloseTo(w, 10));
    expect(item.d).toBe(ribbonPath(stroke.samples, item.x, item.y));
  });

  it('drawn at zoom 0.05, lands under the pointer', () => {
    const camera = { zoom: 0.05, panX: 100, panY: 50 };
    const item = strokeThrough(pen('pen'), [[100, 50], [300, 250]], camera);
    // Board points (0, 0) and (4000, 4000); the margin is 40/2 + 4/0.1 = 60 units.
    expect([item.x, item.y, item.w, item.h]).toEqual([-60, -60, 4120, 4120]);
    expect(item.d).toBe('M 60.00 60.00 L 4060.00 4060.00');
  });
});

describe('the camera moving during a stroke', () => {
  it('each sample stays where it was drawn: a pan glide and a zoom in the middle', () => {
    const stroke = new FreehandStroke(pen('pen'), 100, 100, AT_REST);
    stroke.add(200, 100, AT_REST);
    // The board glides 300 px to the left under the still pointer, then zooms in.
    stroke.add(200, 150, { zoom: 1, panX: -300, panY: 0 });
    stroke.add(300, 150, { zoom: 2, panX: -600, panY: 0 });
    const item = stroke.finish('el-test');
    // Board points: (100, 100), (200, 100), (500, 150), (450, 75).
    const expected = smoothStrokePath(
      [{ x: 100, y: 100 }, { x: 200, y: 100 }, { x: 500, y: 150 }, { x: 450, y: 75 }],
      item.x,
      item.y,
    );
    expect(item.d).toBe(expected);
    expect([item.x, item.y, item.w, item.h]).toEqual([94, 69, 412, 87]);
    // The stroke keeps the width of the zoom it was started at.
    expect(item.strokeWidth).toBe(4);
  });

  it('a shape keeps its press point when the camera moves before the release', () => {
    const drag = new ShapeDrag(shapeSettings('line'), 100, 100, AT_REST);
    const item = drag.finish(200, 100, { zoom: 1, panX: -50, panY: 0 }, false, 'el-test');
    expect(item).toMatchObject({ startPt: { x: 100, y: 100 }, endPt: { x: 250, y: 100 } });
  });

  it('the preview sits on the board under the current camera', () => {
    const stroke = new FreehandStroke(pen('pen'), 100, 100, AT_REST);
    stroke.add(120, 100, AT_REST);
    const p = stroke.preview()!;
    expect([p.vx, p.vy, p.vw, p.vh]).toEqual([94, 94, 32, 12]);
    expect(previewScreenBox(p, { zoom: 2, panX: 10, panY: -10 })).toEqual({ left: 198, top: 178, width: 64, height: 24 });
  });
});

describe('shapes', () => {
  it.each([
    ['a 5 px drag makes nothing', 'rect', [105, 100], null],
    ['a 6 px drag makes the shape', 'rect', [106, 100], { x: 92, y: 92, w: 22, h: 16 }],
    ['a diagonal under 6 px makes nothing', 'circle', [104, 104], null],
  ] as const)('%s', (_name, shape, [x, y], box) => {
    const item = new ShapeDrag(shapeSettings(shape), 100, 100, AT_REST).finish(x, y, AT_REST, false, 'el-test');
    if (box === null) expect(item).toBeNull();
    else expect(item).toMatchObject(box);
  });

  it.each([
    ['filled rect', 'rect', true, '#00ff00'],
    ['outlined circle', 'circle', false, 'none'],
    ['filled oval', 'oval', true, '#00ff00'],
    ['line, fill on', 'line', true, 'none'],
    ['arrow, fill on', 'arrow', true, 'none'],
  ] as const)('%s: fill %s', (_name, shape, filled, fill) => {
    const drag = new ShapeDrag(shapeSettings(shape, filled), 10, 10, AT_REST);
    expect(drag.preview(false).fill).toBe(fill);
    expect(drag.finish(110, 60, AT_REST, false, 'el-test')?.fill).toBe(fill);
  });

  it('a rect item: the members of a drawn shape and no others', () => {
    const item = new ShapeDrag(shapeSettings('rect'), 10, 10, { zoom: 2, panX: 0, panY: 0 }).finish(110, 60, { zoom: 2, panX: 0, panY: 0 }, true, 'el-test');
    expect(item).toEqual({
      id: 'el-test', kind: 'shape', shape: 'rect', x: -3, y: -3, w: 66, h: 66, svgW: 66, svgH: 66,
      d: 'M 17 8 H 49 A 9 9 0 0 1 58 17 V 49 A 9 9 0 0 1 49 58 H 17 A 9 9 0 0 1 8 49 V 17 A 9 9 0 0 1 17 8 Z',
      stroke: '#00ff00', strokeWidth: 1.25, strokeOpacity: 1, fill: 'none',
    });
  });

  it('an arrow carries its ends, one bend at the middle and the rounded style', () => {
    const item = new ShapeDrag(shapeSettings('arrow'), 0, 0, AT_REST).finish(120, 40, AT_REST, true, 'el-test');
    expect(item).toMatchObject({
      shape: 'arrow', startPt: { x: 0, y: 0 }, endPt: { x: 120, y: 40 }, controlPoints: [{ x: 60, y: 20 }], arrowCurveStyle: 'rounded',
    });
    const line = new ShapeDrag(shapeSettings('line'), 0, 0, AT_REST).finish(120, 40, AT_REST, true, 'el-test');
    expect(line).toMatchObject({ startPt: { x: 0, y: 0 }, endPt: { x: 120, y: 40 } });
    expect(line).not.toHaveProperty('controlPoints');
  });
});
