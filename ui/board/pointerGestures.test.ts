import { describe, expect, it } from 'vitest';
import {
  connectionDropTarget,
  eraseTarget,
  marqueeIsClick,
  marqueeSelection,
  nextPanVelocity,
  panGlide,
  type Velocity,
} from './pointerGestures';
import { link, node } from './storeTestKit';
import type { BoardItem } from './types';

/** The velocity after a steady flick: `moves` moves of `dx` px, `dt` ms apart. */
function flick(dx: number, dt: number, moves = 12): Velocity {
  let v: Velocity = { vx: 0, vy: 0 };
  for (let i = 0; i < moves; i++) v = nextPanVelocity(v, dx, 0, dt);
  return v;
}

describe('pan inertia', () => {
  it.each([
    ['hand pan at 2 px/ms glides 230', 2, true, 230],
    ['middle-button pan at 2 px/ms glides 170', 2, false, 170],
    ['hand pan at 10 px/ms stops at 500', 10, true, 500],
    ['button pan at 10 px/ms stops at 500', 10, false, 500],
    ['a backwards flick at 10 px/ms stops at -500', -10, true, -500],
  ])('%s', (_label, speed, hand, expected) => {
    const v = flick(speed * 16, 16, 40);
    expect(panGlide(v, 10, hand).dx).toBeCloseTo(expected, 0);
    expect(panGlide(v, 10, hand).dy).toBe(0);
  });

  it('a release 60 ms or more after the last move adds nothing; 59 ms still glides', () => {
    const v = flick(32, 16, 40);
    expect(panGlide(v, 60, true)).toEqual({ dx: 0, dy: 0 });
    expect(panGlide(v, 59, true).dx).toBeGreaterThan(0);
  });

  it('a slow drag (0.1 px/ms or less) adds nothing', () => {
    expect(panGlide({ vx: 0.1, vy: 0 }, 5, true)).toEqual({ dx: 0, dy: 0 });
    expect(panGlide({ vx: 0.08, vy: 0.08 }, 5, true).dx).toBeCloseTo(9.2);
  });

  it('blends each move in at 0.38, and a pause over 80 ms restarts from the next move alone', () => {
    const v = nextPanVelocity({ vx: 2, vy: 0 }, 10, 5, 10);
    expect(v.vx).toBeCloseTo(0.62 * 2 + 0.38 * 1);
    expect(v.vy).toBeCloseTo(0.38 * 0.5);
    expect(nextPanVelocity({ vx: 5, vy: 5 }, 20, -10, 100)).toEqual({ vx: 0.2, vy: -0.1 });
    expect(nextPanVelocity({ vx: 0, vy: 0 }, 8, 0, 1).vx).toBeCloseTo(0.38 * 2, 5);
  });
});

function shape(id: string, x: number, y: number, w: number, h: number, extra: Partial<BoardItem> = {}): BoardItem {
  return { id, kind: 'shape', shape: 'rect', x, y, w, h, ...extra };
}

describe('eraser', () => {
  const rect = shape('r', 0, 0, 300, 200);
  const cases: Array<[string, BoardItem[], { x: number; y: number }, number, string | null]> = [
    ['the middle of a large shape is not erasable', [rect], { x: 150, y: 100 }, 1, null],
    ['27 units inside its left edge erases it', [rect], { x: 27, y: 100 }, 1, 'r'],
    ['28 units inside its left edge does not', [rect], { x: 28, y: 100 }, 1, null],
    ['near its bottom edge erases it', [rect], { x: 150, y: 180 }, 1, 'r'],
    ['just outside it nothing', [rect], { x: -1, y: 100 }, 1, null],
    ['at zoom 0.1 the band is 140 units (floor 0.2), not 280', [shape('big', 0, 0, 1000, 1000)], { x: 139, y: 500 }, 0.1, 'big'],
    ['at zoom 0.1, 141 units in is the inside', [shape('big', 0, 0, 1000, 1000)], { x: 141, y: 500 }, 0.1, null],
    ['a 50 x 200 shape is erased anywhere inside', [shape('thin', 0, 0, 50, 200)], { x: 25, y: 100 }, 1, 'thin'],
    ['a stroke is erased 12 px outside its box', [{ id: 's', kind: 'stroke', x: 0, y: 0, w: 100, h: 100, d: 'M0 0' }], { x: 111, y: 50 }, 1, 's'],
    ['at zoom 2 the stroke slack is 6 units', [{ id: 's', kind: 'stroke', x: 0, y: 0, w: 100, h: 100, d: 'M0 0' }], { x: 107, y: 50 }, 2, null],
    ['a sticky is erased anywhere inside, edges included', [{ id: 'n', kind: 'sticky', x: 0, y: 0, w: 100, h: 100 }], { x: 100, y: 100 }, 1, 'n'],
    ['an item without a size counts as 200 x 150', [{ id: 'i', kind: 'image', x: 0, y: 0, w: 0, h: Number.NaN }], { x: 199, y: 149 }, 1, 'i'],
    ['locked and hidden items are skipped for the one below', [
      { id: 'below', kind: 'sticky', x: 0, y: 0, w: 100, h: 100 },
      { id: 'locked', kind: 'sticky', x: 0, y: 0, w: 100, h: 100, locked: true },
      { id: 'hidden', kind: 'sticky', x: 0, y: 0, w: 100, h: 100, hidden: true },
    ], { x: 50, y: 50 }, 1, 'below'],
    ['the topmost of two overlapping items goes first', [
      { id: 'under', kind: 'sticky', x: 0, y: 0, w: 100, h: 100 },
      { id: 'over', kind: 'sticky', x: 50, y: 50, w: 100, h: 100 },
    ], { x: 75, y: 75 }, 1, 'over'],
    ['a rotated item is tested in its own frame', [{ id: 'rot', kind: 'sticky', x: 0, y: 40, w: 200, h: 20, rotation: 90 }], { x: 100, y: 130 }, 1, 'rot'],
    ['outside the rotated frame, inside the stored box', [{ id: 'rot', kind: 'sticky', x: 0, y: 40, w: 200, h: 20, rotation: 90 }], { x: 10, y: 50 }, 1, null],
  ];
  it.each(cases)('%s', (_label, items, p, zoom, expected) => {
    const hit = eraseTarget(items, [], p, zoom);
    expect(hit === null ? null : hit.id).toBe(expected);
  });

  it('reaches a connection near its middle or an end when no item is hit, never one to a hidden item', () => {
    const a = node('a', 0, 0);
    const b = node('b', 600, 0);
    const c = node('c', 0, 600, { hidden: true });
    const connections = [link('ac', 'a', 'c'), link('ab', 'a', 'b')];
    // a's right anchor (212, 100), b's left anchor (588, 100); the curve's middle is (400, 100).
    const at = (x: number, y: number) => eraseTarget([a, b, c], connections, { x, y }, 1);
    expect(at(400, 123)).toEqual({ kind: 'connection', id: 'ab' });
    expect(at(400, 125)).toBeNull();
    expect(at(212 + 19, 100)).toEqual({ kind: 'connection', id: 'ab' });
    expect(at(100, 100)).toEqual({ kind: 'item', id: 'a' });
  });

  it('does nothing at a point that is not finite', () => {
    expect(eraseTarget([{ id: 'n', kind: 'sticky', x: 0, y: 0, w: 100, h: 100 }], [], { x: Number.NaN, y: 0 }, 1)).toBeNull();
  });
});

describe('marquee', () => {
  it.each([
    [{ x0: 10, y0: 10, x1: 16, y1: 10 }, true],
    [{ x0: 10, y0: 10, x1: 13, y1: 7 }, true],
    [{ x0: 10, y0: 10, x1: 17, y1: 10 }, false],
    [{ x0: 10, y0: 10, x1: 6, y1: 13 }, false],
  ])('%o is a click: %s', (m, click) => {
    expect(marqueeIsClick(m)).toBe(click);
  });

  const items: BoardItem[] = [
    node('a', 0, 0, { w: 100, h: 100 }),
    node('b', 200, 0, { w: 100, h: 100, locked: true }),
    node('c', 400, 0, { w: 100, h: 100, hidden: true }),
    node('touching', 100, 200, { w: 100, h: 100 }),
  ];

  it('takes visible items that overlap strictly, locked ones included', () => {
    expect(marqueeSelection(items, [], { x: 50, y: 50 }, { x: 500, y: 200 })).toEqual(['a', 'b']);
    expect(marqueeSelection(items, [], { x: 500, y: 200 }, { x: 50, y: 50 })).toEqual(['a', 'b']);
  });

  it('keeps the Shift base once, in its order, then the new hits', () => {
    expect(marqueeSelection(items, ['touching', 'b'], { x: 50, y: 50 }, { x: 250, y: 150 })).toEqual(['touching', 'b', 'a']);
  });
});

describe('connection drop target', () => {
  const items: BoardItem[] = [
    node('src', 0, 0),
    { id: 'img', kind: 'image', x: 400, y: 0, w: 100, h: 100, src: 'x' },
    node('hid', 400, 0, { hidden: true }),
    { id: 'st', kind: 'sticky', x: 400, y: 0, w: 0, h: 0 },
  ];
  it('finds the first visible node or sticky, grown by 15, sized 240 x 140 when it has no size', () => {
    expect(connectionDropTarget(items, 'src', { x: 100, y: 100 })).toBeNull();
    expect(connectionDropTarget(items, 'src', { x: 654, y: 154 })).toBe('st');
    expect(connectionDropTarget(items, 'src', { x: 656, y: 100 })).toBeNull();
  });
});
