import { describe, expect, it } from 'vitest';
import type { BoardItem } from '../types';
import { coveredItems, isOpaqueColor, pathBounds } from './covering';
import { noteTextMeasure } from './culling';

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

describe('text boxes the page has measured', () => {
  // A text box as an agent adds one, and the measurement the page takes of it:
  // its drawn height and whether what it draws stays inside its box sideways.
  const box = (id: string, extra: Partial<BoardItem> = {}): BoardItem => ({
    id, kind: 'text', x: 100, y: 100, w: 280, h: 70, text: `text ${id}`, fontSize: 24, color: '#09090b', highlight: '#b289ef', ...extra,
  });
  const ONE_LINE = 70;
  const TWO_LINES = 105.8;
  type Measure = { height: number; inside?: boolean; of?: Partial<BoardItem> };
  interface Case {
    name: string;
    items: BoardItem[];
    /** By id; `of` changes the record the measurement was taken of. */
    measured: Record<string, Measure>;
    kept?: string[];
    covered: string[];
  }
  const cases: Case[] = [
    { name: 'equal one-line boxes stacked: all but the top', items: [box('a'), box('b'), box('c')], measured: { a: { height: ONE_LINE }, b: { height: ONE_LINE }, c: { height: ONE_LINE } }, covered: ['a', 'b'] },
    { name: 'an unmeasured top hides its stored box', items: [box('a'), box('b')], measured: { a: { height: ONE_LINE } }, covered: ['a'] },
    { name: 'the top hides as far down as it was measured', items: [box('a'), box('b')], measured: { a: { height: TWO_LINES }, b: { height: TWO_LINES } }, covered: ['a'] },
    { name: 'a lower box of two lines is taller than the top', items: [box('a'), box('b')], measured: { a: { height: TWO_LINES }, b: { height: ONE_LINE } }, covered: [] },
    { name: 'an unmeasured lower box may have grown', items: [box('a'), box('b')], measured: { b: { height: ONE_LINE } }, covered: [] },
    { name: 'a box narrower than its text', items: [box('a', { w: 150 }), box('b', { w: 150 })], measured: { a: { height: ONE_LINE }, b: { height: ONE_LINE } }, covered: [] },
    { name: 'a box just wide enough for its text', items: [box('a', { w: 152 }), box('b', { w: 152 })], measured: { a: { height: ONE_LINE }, b: { height: ONE_LINE } }, covered: ['a'] },
    { name: 'a long word running out of its box', items: [box('a'), box('b')], measured: { a: { height: ONE_LINE, inside: false }, b: { height: ONE_LINE } }, covered: [] },
    { name: 'a measurement of another text', items: [box('a'), box('b')], measured: { a: { height: ONE_LINE, of: { text: 'before' } }, b: { height: ONE_LINE } }, covered: [] },
    { name: 'a measurement of other markup', items: [box('a', { html: '<b>a</b>' }), box('b')], measured: { a: { height: ONE_LINE, of: { html: '<i>a</i>' } }, b: { height: ONE_LINE } }, covered: [] },
    { name: 'a measurement at another font size', items: [box('a'), box('b')], measured: { a: { height: ONE_LINE, of: { fontSize: 20 } }, b: { height: ONE_LINE } }, covered: [] },
    { name: 'a measurement in another font', items: [box('a', { fontFamily: 'Inter' }), box('b')], measured: { a: { height: ONE_LINE, of: { fontFamily: 'Lora' } }, b: { height: ONE_LINE } }, covered: [] },
    { name: 'a measurement before it was made bold', items: [box('a', { bold: true }), box('b')], measured: { a: { height: ONE_LINE, of: { bold: false } }, b: { height: ONE_LINE } }, covered: [] },
    { name: 'a measurement before it was made italic', items: [box('a', { italic: true }), box('b')], measured: { a: { height: ONE_LINE, of: { italic: undefined } }, b: { height: ONE_LINE } }, covered: [] },
    { name: 'a measurement with another alignment', items: [box('a', { align: 'left' }), box('b')], measured: { a: { height: ONE_LINE, of: { align: 'center' } }, b: { height: ONE_LINE } }, covered: [] },
    { name: 'a measurement at another width', items: [box('a'), box('b')], measured: { a: { height: ONE_LINE, of: { w: 300 } }, b: { height: ONE_LINE } }, covered: [] },
    { name: 'a measurement at another least height', items: [box('a'), box('b')], measured: { a: { height: ONE_LINE, of: { h: 40 } }, b: { height: ONE_LINE } }, covered: [] },
    // Where a box is, and its colours, do not change how its text is laid out.
    { name: 'a measurement before it was moved and recoloured', items: [box('a'), box('b')], measured: { a: { height: ONE_LINE, of: { x: 0, y: 0, color: '#fff', highlight: '#000' } }, b: { height: ONE_LINE } }, covered: ['a'] },
    { name: 'a translucent top', items: [box('a'), box('b', { highlight: '#b289ef80' })], measured: { a: { height: ONE_LINE }, b: { height: ONE_LINE } }, covered: [] },
    { name: 'a turned lower box', items: [box('a', { rotation: 10 }), box('b')], measured: { a: { height: ONE_LINE }, b: { height: ONE_LINE } }, covered: [] },
    { name: 'a turned top', items: [box('a'), box('b', { rotation: 10 })], measured: { a: { height: ONE_LINE }, b: { height: ONE_LINE } }, covered: [] },
    { name: 'a selected or edited lower box', items: [box('a'), box('b'), box('c')], measured: { a: { height: ONE_LINE }, b: { height: ONE_LINE }, c: { height: ONE_LINE } }, kept: ['a'], covered: ['b'] },
    { name: 'a box lower than the top', items: [box('a', { y: 101 }), box('b')], measured: { a: { height: ONE_LINE }, b: { height: ONE_LINE } }, covered: [] },
    {
      name: 'a box under a larger note',
      items: [box('a', { x: 130, y: 140 }), { id: 'n', kind: 'sticky', x: 100, y: 100, w: 340, h: 340, bg: '#fef08a' }],
      measured: { a: { height: ONE_LINE } },
      covered: ['a'],
    },
    {
      name: 'a box under a larger note, measured taller than it',
      items: [box('a', { x: 130, y: 140 }), { id: 'n', kind: 'sticky', x: 100, y: 100, w: 340, h: 340, bg: '#fef08a' }],
      measured: { a: { height: 400 } },
      covered: [],
    },
    {
      name: 'a note under a larger text box measured taller than its stored box',
      items: [{ id: 'n', kind: 'sticky', x: 130, y: 130, w: 100, h: 100, bg: '#fef08a' }, box('a', { w: 300 })],
      measured: { a: { height: 300 } },
      covered: ['n'],
    },
    {
      name: 'a note under a larger text box not measured',
      items: [{ id: 'n', kind: 'sticky', x: 130, y: 130, w: 100, h: 100, bg: '#fef08a' }, box('a', { w: 300 })],
      measured: {},
      covered: [],
    },
  ];
  it.each(cases)('$name', ({ items, measured, kept = [], covered }) => {
    // Fresh ids per case: measurements are kept by id.
    const prefix = `${cases.findIndex((c) => c.items === items)}-`;
    const own = items.map((item) => ({ ...item, id: prefix + item.id }));
    for (const item of own) {
      const m = measured[item.id.slice(prefix.length)];
      if (m) noteTextMeasure({ ...item, ...m.of }, m.height, m.inside ?? true);
    }
    for (const theme of ['light', 'dark'] as const) {
      const hidden = coveredItems(own, theme, (item) => kept.includes(item.id.slice(prefix.length)));
      expect([...hidden].map((id) => id.slice(prefix.length)).sort(), theme).toEqual(covered);
    }
  });

  it('follows a measurement that arrives or changes after the records were looked at', () => {
    const [a, b] = [box('later-a'), box('later-b')];
    noteTextMeasure(b, ONE_LINE, true);
    expect(coveredItems([a, b], 'light', () => false).has(a.id)).toBe(false);
    noteTextMeasure(a, ONE_LINE, true);
    expect(coveredItems([a, b], 'light', () => false).has(a.id)).toBe(true);
    noteTextMeasure(a, TWO_LINES, true);
    expect(coveredItems([a, b], 'light', () => false).has(a.id)).toBe(false);
  });
});
