import { describe, expect, it } from 'vitest';
import { connectionEnds, connectionMayShow, pathRegion } from './connectionsPaths';
import { connectionCurve } from './geometry';
import type { AnchorSide, BoardItem } from './types';

const item = (kind: BoardItem['kind'], x: number, y: number, w = 0, h = 0): BoardItem => ({ id: `${kind}${x}${y}`, kind, x, y, w, h });

describe('connectionMayShow', () => {
  // Everything a connection paints: the hull of its curve, grown by the half
  // width of the label box (70) and the glow's reach.
  const painted = (from: BoardItem, to: BoardItem, fromSide: AnchorSide, toSide: AnchorSide) => {
    const ends = connectionEnds({ fromSide, toSide }, from, to)!;
    return pathRegion(connectionCurve(ends.start, ends.end).d, 70 + 20)!;
  };

  it.each([
    { name: 'two nodes side by side', from: item('node', 0, 0, 200, 200), to: item('node', 500, 40, 200, 200), sides: ['right', 'left'] },
    { name: 'ends facing away from each other', from: item('node', 0, 0, 200, 200), to: item('sticky', 260, 0, 220, 220), sides: ['left', 'right'] },
    { name: 'a long vertical link', from: item('sticky', 0, 0, 220, 220), to: item('node', 30, 3000, 200, 200), sides: ['top', 'bottom'] },
    { name: 'items without sizes', from: item('node', 0, 0), to: item('image', -400, 900), sides: ['auto', 'auto'] },
    { name: 'items on top of each other', from: item('text', 10, 10, 150, 100), to: item('text', 12, 11, 150, 100), sides: ['bottom', 'top'] },
  ] as const)('never leaves out a view that $name paint into', ({ from, to, sides }) => {
    const r = painted(from, to, sides[0], sides[1]);
    const probe = (x: number, y: number) => ({ left: x - 0.5, top: y - 0.5, right: x + 0.5, bottom: y + 0.5 });
    for (const [x, y] of [
      [r.x + 1, r.y + 1],
      [r.x + r.width - 1, r.y + 1],
      [r.x + 1, r.y + r.height - 1],
      [r.x + r.width - 1, r.y + r.height - 1],
    ]) {
      expect(connectionMayShow(from, to, probe(x, y)), `view at ${x}, ${y}`).toBe(true);
    }
    // Far from both items nothing is painted.
    expect(connectionMayShow(from, to, probe(r.x - 2000, r.y))).toBe(false);
    expect(connectionMayShow(from, to, probe(r.x, r.y + r.height + 2000))).toBe(false);
  });
});

describe('pathRegion', () => {
  it('holds every point of the path, control points included, grown by the margin', () => {
    expect(pathRegion('M10 20 C-30 20, 50 -5.5, 60 1e2', 4)).toEqual({ x: -34, y: -9.5, width: 98, height: 113.5 });
  });

  it('gives a level curve a region of real height', () => {
    const r = pathRegion('M0 0 C100 0, 200 0, 300 0', 32)!;
    expect(r.height).toBe(64);
  });

  it('refuses a path without a point', () => {
    expect(pathRegion('', 5)).toBeNull();
  });
});
