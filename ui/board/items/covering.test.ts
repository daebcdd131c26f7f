import { describe, expect, it } from 'vitest';
import type { BoardItem } from '../types';
import { coveredItems, isOpaqueColor, pathBounds } from './covering';

describe('which background colours hide what is under them', () => {
  it.each([
    ['#fef08a', true],
    ['#FFF', true],
    ['#fef08aff', true],
    ['#fffF', true],
    ['#fef08a80', false],
    ['#fff8', false],
    ['rgb(254, 240, 138)', true],
    ['rgb(254 240 138)', true],
    ['rgba(254, 240, 138, 1)', true],
    ['rgb(254 240 138 / 100%)', true],
    ['rgba(254, 240, 138, 0.99)', false],
    ['rgb(254 240 138 / 50%)', false],
    ['hsl(50deg 97% 77%)', true],
    ['hsla(50, 97%, 77%, 0.5)', false],
    ['transparent', false],
    // Only the engine can tell what these are: they never count as opaque.
    ['white', false],
    ['var(--note)', false],
    ['#ggg', false],
    ['', false],
    [5, false],
    [null, false],
  ])('%s: %s', (color, opaque) => {
    expect(isOpaqueColor(color)).toBe(opaque);
  });
});

describe('the box a path draws in', () => {
  it.each([
    { d: 'M 20 0 H 180 A 20 20 0 0 1 200 20 V 120 A 20 20 0 0 1 180 140 H 20 A 20 20 0 0 1 0 120 V 20 A 20 20 0 0 1 20 0 Z', box: { left: 0, top: 0, right: 200, bottom: 140 } },
    // Relative arcs: an oval drawn as two halves.
    { d: 'M 0 70 a 100 70 0 1 0 200 0 a 100 70 0 1 0 -200 0 Z', box: { left: 0, top: 0, right: 200, bottom: 140 } },
    // A curve stays within its control points, which may lie beyond its ends.
    { d: 'M 0 0 C 50 -40 150 -40 200 0', box: { left: 0, top: -40, right: 200, bottom: 0 } },
    { d: 'M0,0l10,10h5v-20z', box: { left: 0, top: -10, right: 15, bottom: 10 } },
    // A move followed by more pairs draws lines to them.
    { d: 'm 5 5 10 0 0 10', box: { left: 5, top: 5, right: 15, bottom: 15 } },
    // Unreadable, or not followed here: no bound at all.
    { d: 'M 0 0 S 10 10 20 20', box: null },
    { d: 'M 0 0 L 10 oops', box: null },
    { d: 'M 0 0 A 10 10 0 0120 20', box: null },
    { d: '10 10', box: null },
    { d: '', box: null },
  ])('$d', ({ d, box }) => {
    const found = pathBounds(d);
    if (box === null) expect(found).toBeNull();
    else for (const side of ['left', 'top', 'right', 'bottom'] as const) expect(found![side]).toBeCloseTo(box[side], 6);
  });
});

describe('which items a pass from the top looks into', () => {
  // A stroke's path is read only to bound it, and a bound matters only where an
  // opaque item lies above it: a 5,000-sample stroke's path is some 286,000
  // characters, and the newest stroke is always on top.
  const note = (id: string, x: number, y: number): BoardItem => ({ id, kind: 'sticky', x, y, w: 200, h: 200, bg: '#fef08a' });
  const stroke = (id: string, x: number, y: number): BoardItem => ({ id, kind: 'stroke', d: 'M 10 10 Q 20 20 30 30 L 40 40', x, y, w: 50, h: 50, svgW: 50, svgH: 50, strokeWidth: 4 });
  /** The item with its path's reads counted. */
  const counted = (item: BoardItem) => {
    const reads = { n: 0 };
    const d = item.d;
    Object.defineProperty(item, 'd', { get: () => (reads.n++, d), enumerable: true });
    return { item, reads };
  };
  it.each([
    { name: 'a stroke alone', below: [], above: [], read: false, covered: false },
    { name: 'a stroke over a note', below: [note('n', 0, 0)], above: [], read: false, covered: false },
    { name: 'a stroke over another stroke', below: [stroke('s0', 20, 20)], above: [], read: false, covered: false },
    { name: 'a stroke with a stroke above it', below: [], above: [stroke('s2', 20, 20)], read: false, covered: false },
    { name: 'a stroke under a note that holds it', below: [], above: [note('n', 0, 0)], read: true, covered: true },
    { name: 'a stroke under a note elsewhere', below: [], above: [note('n', 1000, 1000)], read: true, covered: false },
  ])('$name', ({ below, above, read, covered }) => {
    const { item, reads } = counted(stroke('s1', 60, 60));
    const hidden = coveredItems([...below, item, ...above], 'dark', () => false);
    expect(reads.n > 0).toBe(read);
    expect(hidden.has('s1')).toBe(covered);
  });
});
