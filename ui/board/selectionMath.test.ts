import { describe, expect, it } from 'vitest';
import { arrowPath, linePath } from './geometry';
import {
  arrowPoints,
  frameRotation,
  lineEndpoints,
  moveSet,
  normalizeDegrees,
  passedResizeThreshold,
  planResize,
  planRotate,
  resizeCorners,
  resizePatches,
  resizeScale,
  rotateDelta,
  rotatePatches,
  selectionBounds,
  selectionCornerRadius,
  selectionLabel,
  type Corner,
} from './selectionMath';
import type { BoardItem, ItemPatch, Point } from './types';

const box = (id: string, x: number, y: number, w: number, h: number, extra: Partial<BoardItem> = {}): BoardItem => ({
  id,
  kind: 'sticky',
  x,
  y,
  w,
  h,
  ...extra,
});

function corner(name: Corner) {
  return resizeCorners.find((c) => c.corner === name)!;
}

/** Resizes `items` by dragging `name` by d world units; answers the patched items. */
function resize(items: BoardItem[], name: Corner, d: Point, keepRatio = false): BoardItem[] {
  const plan = planResize(items, corner(name))!;
  const scale = resizeScale(plan, d, keepRatio);
  const patches = new Map(resizePatches(plan, scale.sx, scale.sy).map((p) => [p.id, p.patch]));
  return items.map((item) => ({ ...item, ...(patches.get(item.id) ?? {}) }) as BoardItem);
}

function rotate(items: BoardItem[], delta: number): BoardItem[] {
  const patches = new Map(rotatePatches(planRotate(items)!, delta).map((p) => [p.id, p.patch]));
  return items.map((item) => ({ ...item, ...(patches.get(item.id) ?? {}) }) as BoardItem);
}

/** World position of a corner of an item's drawn (turned) box. */
function cornerOf(item: BoardItem | ItemPatch, dirX: number, dirY: number): Point {
  const t = (((item.rotation as number) ?? 0) * Math.PI) / 180;
  const cx = (item.x as number) + (item.w as number) / 2;
  const cy = (item.y as number) + (item.h as number) / 2;
  const lx = (dirX * (item.w as number)) / 2;
  const ly = (dirY * (item.h as number)) / 2;
  return { x: cx + lx * Math.cos(t) - ly * Math.sin(t), y: cy + lx * Math.sin(t) + ly * Math.cos(t) };
}

describe('normalizeDegrees', () => {
  it.each([
    [0, 0],
    [360, 0],
    [-90, 270],
    [725, 5],
    [-720, 0],
    [359.5, 359.5],
  ])('%d degrees is %d', (input, expected) => {
    expect(normalizeDegrees(input)).toBe(expected);
  });
});

describe('frame', () => {
  it('is the union of the boxes, missing sizes counting 200 x 150', () => {
    expect(selectionBounds([box('a', 0, 0, 100, 50), box('b', 300, -20, 0, 0)])).toEqual({ x: 0, y: -20, w: 500, h: 150 });
  });

  it.each<[string, BoardItem[], number]>([
    ['shared turn', [box('a', 0, 0, 10, 10, { rotation: 30 }), box('b', 0, 0, 10, 10, { rotation: 30.005 })], 30],
    ['different turns', [box('a', 0, 0, 10, 10, { rotation: 30 }), box('b', 0, 0, 10, 10)], 0],
    ['a node among them', [box('a', 0, 0, 10, 10, { rotation: 30 }), box('n', 0, 0, 10, 10, { kind: 'node', rotation: 30 })], 0],
  ])('turn: %s', (_name, items, expected) => {
    expect(frameRotation(items)).toBe(expected);
  });

  it.each<[string, BoardItem[], number | string]>([
    ['several items', [box('a', 0, 0, 100, 100), box('b', 0, 0, 100, 100)], 12],
    ['an oval', [box('a', 0, 0, 100, 50, { kind: 'shape', shape: 'oval' })], '50%'],
    ['a small rectangle', [box('a', 0, 0, 10, 10, { kind: 'shape', shape: 'rect' })], 4],
    ['a large rectangle', [box('a', 0, 0, 400, 400, { kind: 'shape', shape: 'rect' })], 20],
    ['a sticky', [box('a', 0, 0, 100, 100)], 16],
    ['a board container', [box('a', 0, 0, 100, 100, { kind: 'board' })], 24],
  ])('corner radius: %s', (_name, items, expected) => {
    expect(selectionCornerRadius(items, selectionBounds(items)!)).toBe(expected);
  });

  it('labels one item by kind and several by count', () => {
    expect(selectionLabel([box('a', 0, 0, 1, 1, { kind: 'stroke' })])).toBe('Drawing');
    expect(selectionLabel([box('a', 0, 0, 1, 1), box('b', 0, 0, 1, 1)])).toBe('2 selected');
  });

  it.each<[string, Partial<BoardItem>, { start: Point; end: Point }]>([
    ['stored points', { startPt: { x: 1, y: 2 }, endPt: { x: 3, y: 4 }, d: 'M0 0 L9 9' }, { start: { x: 1, y: 2 }, end: { x: 3, y: 4 } }],
    ['a move and a line in the path', { d: 'm-1.5,2 l 30 +4.25' }, { start: { x: 98.5, y: 202 }, end: { x: 130, y: 204.25 } }],
    ['neither', { d: 'C1 2 3 4' }, { start: { x: 108, y: 208 }, end: { x: 142, y: 242 } }],
  ])('line end points from %s', (_name, extra, expected) => {
    expect(lineEndpoints(box('l', 100, 200, 50, 50, { kind: 'shape', shape: 'line', ...extra }))).toEqual(expected);
  });

  it('gives an arrow without stored points its defaults', () => {
    const p = arrowPoints(box('a', 0, 0, 148, 88, { kind: 'shape', shape: 'arrow' }));
    expect(p.points).toEqual([{ x: 24, y: 24 }, { x: 74, y: 44 }, { x: 124, y: 64 }]);
    expect(p.style).toBe('rounded');
  });
});

describe('move set', () => {
  it('carries what an unlocked container holds, not locked items or what a locked container holds', () => {
    const items = [
      box('c', 0, 0, 600, 400, { kind: 'board' }),
      box('inside', 100, 100, 100, 100),
      box('lockedInside', 200, 100, 100, 100, { locked: true }),
      box('lockedC', 1000, 0, 600, 400, { kind: 'board', locked: true }),
      box('inLockedC', 1100, 100, 100, 100),
      box('sel', 2000, 0, 100, 100),
    ];
    const set = moveSet(items, [items[0], items[3], items[5]]);
    expect([...set.keys()].sort()).toEqual(['c', 'inside', 'sel']);
  });
});

describe('resize', () => {
  it('keeps the opposite corner of a turned single item where it was', () => {
    for (const name of ['nw', 'ne', 'se', 'sw'] as Corner[]) {
      const { dirX, dirY } = corner(name);
      const item = box('a', 100, 100, 200, 100, { rotation: 30 });
      const [after] = resize([item], name, { x: 37 * dirX, y: 11 * dirY });
      const before = cornerOf(item, -dirX, -dirY);
      const now = cornerOf(after, -dirX, -dirY);
      expect(now.x).toBeCloseTo(before.x, 6);
      expect(now.y).toBeCloseTo(before.y, 6);
      expect(after.w).toBeGreaterThan(200);
    }
  });

  it.each<[string, BoardItem[], Corner, Point, boolean, Array<Partial<BoardItem>>]>([
    ['drag se by (100, 50)', [box('a', 0, 0, 100, 100)], 'se', { x: 100, y: 50 }, false, [{ x: 0, y: 0, w: 200, h: 150 }]],
    ['never below 24', [box('a', 0, 0, 100, 100)], 'se', { x: -500, y: -500 }, false, [{ x: 0, y: 0, w: 24, h: 24 }]],
    ['nw shrink keeps se', [box('a', 0, 0, 100, 100)], 'nw', { x: 50, y: 20 }, false, [{ x: 50, y: 20, w: 50, h: 80 }]],
    ['Shift keeps the proportions', [box('a', 0, 0, 100, 50)], 'se', { x: 100, y: 0 }, true, [{ x: 0, y: 0, w: 200, h: 100 }]],
    ['a lone circle stays round', [box('a', 0, 0, 100, 100, { kind: 'shape', shape: 'circle' })], 'se', { x: 100, y: 0 }, false, [{ w: 200, h: 200 }]],
    [
      'a circle among others may become an oval',
      [box('a', 0, 0, 100, 100, { kind: 'shape', shape: 'circle' }), box('b', 100, 0, 100, 100)],
      'se',
      { x: 200, y: 0 },
      false,
      [{ x: 0, y: 0, w: 200, h: 100 }, { x: 200, y: 0, w: 200, h: 100 }],
    ],
    [
      'the smallest item limits the group',
      [box('a', 0, 0, 48, 48), box('b', 100, 100, 100, 100)],
      'se',
      { x: -190, y: -190 },
      false,
      [{ w: 24, h: 24 }, { w: 50, h: 50 }],
    ],
  ])('%s', (_name, items, name, d, keepRatio, expected) => {
    const after = resize(items, name, d, keepRatio);
    expected.forEach((want, i) => expect(after[i]).toMatchObject(want));
  });

  it.each([
    ['twice as wide and high', 24, 100, 50, 48],
    ['twice as wide only', 24, 100, 0, 36],
    ['to the largest size', 24, 10000, 10000, 200],
    ['to the smallest size', 12, -95, -45, 8],
  ])('scales a text font size when made %s', (_name, from, dx, dy, fontSize) => {
    const [after] = resize([box('t', 0, 0, 100, 50, { kind: 'text', fontSize: from })], 'se', { x: dx, y: dy });
    expect(after.fontSize).toBe(fontSize);
  });

  it('does nothing within one world unit of the press', () => {
    expect(passedResizeThreshold({ x: 0.5, y: -0.5 })).toBe(false);
    expect(passedResizeThreshold({ x: 0.5, y: -0.6 })).toBe(true);
  });

  it('does not start when every item is locked', () => {
    expect(planResize([box('a', 0, 0, 100, 100, { locked: true })], corner('se'))).toBeNull();
  });

  it('anchors one unlocked item beside locked ones at its own box', () => {
    const items = [box('a', 0, 0, 100, 100), box('locked', 400, 400, 100, 100, { locked: true })];
    // The frame is 500 wide: dragging nw outwards by 50 scales by 1.1.
    const [a, locked] = resize(items, 'nw', { x: -50, y: -50 });
    expect(a).toMatchObject({ x: expect.closeTo(-10, 6), y: expect.closeTo(-10, 6), w: expect.closeTo(110, 6), h: expect.closeTo(110, 6) });
    expect(locked).toEqual(items[1]);
  });
});

describe('lines and arrows under group transforms', () => {
  const line = (): BoardItem => {
    const start = { x: 100, y: 100 };
    const end = { x: 300, y: 100 };
    return { id: 'l', kind: 'shape', shape: 'line', ...linePath(start, end), startPt: start, endPt: end };
  };
  const arrow = (): BoardItem => {
    const start = { x: 100, y: 300 };
    const end = { x: 300, y: 300 };
    const controls = [{ x: 200, y: 250 }];
    const geo = arrowPath(start, end, controls, 'sharp');
    return { id: 'ar', kind: 'shape', shape: 'arrow', ...geo, svgW: geo.w, svgH: geo.h, startPt: start, endPt: end, controlPoints: controls, arrowCurveStyle: 'sharp' };
  };
  const other = () => box('o', 0, 0, 400, 400);

  it('moves the stored points with a group resize and draws the line through them', () => {
    // Frame (0,0)-(400,400), se dragged by (400, 0): everything doubles in x about x = 0.
    const [l, ar] = resize([line(), arrow(), other()], 'se', { x: 400, y: 0 });
    expect(l.startPt).toEqual({ x: 200, y: 100 });
    expect(l.endPt).toEqual({ x: 600, y: 100 });
    expect(ar.startPt).toEqual({ x: 200, y: 300 });
    expect(ar.endPt).toEqual({ x: 600, y: 300 });
    expect(ar.controlPoints).toEqual([{ x: 400, y: 250 }]);
    expect(l).toMatchObject(linePath(l.startPt!, l.endPt!));
    expect(ar).toMatchObject(arrowPath(ar.startPt!, ar.endPt!, ar.controlPoints, 'sharp'));
  });

  it('turns the stored points with a group rotation', () => {
    // Frame centre (200, 200); a quarter turn clockwise on screen maps (x, y) to (400 - y, x).
    const [l, ar] = rotate([line(), arrow(), other()], 90);
    const near = (p: Point | undefined, q: Point) => {
      expect(p!.x).toBeCloseTo(q.x, 6);
      expect(p!.y).toBeCloseTo(q.y, 6);
    };
    near(l.startPt, { x: 300, y: 100 });
    near(l.endPt, { x: 300, y: 300 });
    near(ar.controlPoints![0], { x: 150, y: 200 });
    expect(l.rotation ?? 0).toBe(0);
    expect(l).toMatchObject(linePath(l.startPt!, l.endPt!));
  });
});

describe('rotate', () => {
  it.each([
    ['free', 50, false, 50],
    ['Shift steps of the turn', 50, true, 45],
    ['Shift rounds small turns away', 7, true, 0],
    ['Shift backwards', -52, true, -45],
  ])('%s: %d degrees', (_name, degrees, stepped, expected) => {
    const start = 0.3;
    expect(rotateDelta(start, start + (degrees * Math.PI) / 180, stepped)).toBeCloseTo(expected, 9);
  });

  it('turns each item about the frame centre and adds to its own turn', () => {
    const items = [box('a', 0, 0, 100, 100, { rotation: 350 }), box('b', 200, 0, 100, 100)];
    const [a, b] = rotate(items, 90);
    // Centre (150, 50): a's centre (50, 50) goes to (150, -50); b's (250, 50) to (150, 150).
    expect(a.x).toBeCloseTo(100, 9);
    expect(a.y).toBeCloseTo(-100, 9);
    expect(a.rotation).toBe(80);
    expect(b.x).toBeCloseTo(100, 9);
    expect(b.y).toBeCloseTo(100, 9);
    expect(b.rotation).toBe(90);
  });

  it('does not start around a node or with every item locked', () => {
    expect(planRotate([box('n', 0, 0, 10, 10, { kind: 'node' }), box('a', 0, 0, 10, 10)])).toBeNull();
    expect(planRotate([box('a', 0, 0, 10, 10, { locked: true })])).toBeNull();
  });
});
