import { describe, expect, it } from 'vitest';
import type { BoardItem } from '../types';
import { measuredText, noteTextMeasure, subscribeTextMeasures, textMeasuresVersion, textDrawnHeight } from './culling';

const text = (id: string, extra: Partial<BoardItem>): BoardItem => ({ id, kind: 'text', x: 0, y: 0, w: 300, h: 40, ...extra });

describe('estimated text height', () => {
  // 20 padding + lines x font size x 1.55; a line holds (width - 32) / (0.6 x font size) characters, at least 120 px worth.
  it.each([
    { name: 'one short line', extra: { text: 'hello', fontSize: 20 }, width: 300, height: 20 + 31 },
    { name: 'a paragraph per line break', extra: { text: 'a\nb\n\nc', fontSize: 20 }, width: 300, height: 20 + 4 * 31 },
    { name: 'a long line wrapped', extra: { text: 'x'.repeat(50), fontSize: 20 }, width: 152, height: 20 + 5 * 31 },
    { name: 'markup, breaks and closing blocks counted', extra: { html: '<p>one</p><p>two<br>three</p>', fontSize: 10 }, width: 300, height: 20 + 4 * 15.5 },
    { name: 'no font size: 24', extra: { text: 'x'.repeat(30) }, width: 152, height: 20 + 4 * 37.2 },
  ])('counts $name', ({ extra, width, height }) => {
    expect(textDrawnHeight(text(`fresh-${Object.keys(extra).join()}-${width}-${height}`, extra), width, 0)).toBeCloseTo(height, 6);
  });

  it('follows every step of a resize and every change of the text of one box', () => {
    const steps: Array<{ extra: Partial<BoardItem>; width: number }> = [
      { extra: { text: 'x'.repeat(60), fontSize: 20 }, width: 152 },
      { extra: { text: 'x'.repeat(60), fontSize: 30 }, width: 400 },
      { extra: { text: 'x'.repeat(60), fontSize: 12 }, width: 152 },
      { extra: { text: 'short', fontSize: 12 }, width: 152 },
      { extra: { html: 'a<br/>b<div>c</div>', fontSize: 12 }, width: 152 },
      { extra: { html: 'a<br/>b<div>c</div>', fontSize: 40 }, width: 900 },
    ];
    steps.forEach(({ extra, width }, i) => {
      const fresh = textDrawnHeight(text(`once-${i}`, extra), width, 0);
      expect(textDrawnHeight(text('resized', extra), width, 0), `step ${i}`).toBe(fresh);
    });
  });
});

describe('what the page measured of a text box', () => {
  const record = (id: string, extra: Partial<BoardItem> = {}): BoardItem => text(id, { w: 280, h: 70, text: 'one line', fontSize: 24, color: '#09090b', highlight: '#b289ef', ...extra });

  // A measurement holds for the record it was taken of, and for any record
  // that lays its text out the same way.
  it.each([
    { name: 'the same record', change: {}, holds: true },
    { name: 'moved', change: { x: 500, y: -20 }, holds: true },
    { name: 'recoloured and highlighted', change: { color: '#fff', highlight: '#000' }, holds: true },
    { name: 'underlined and struck through', change: { underline: true, strike: true }, holds: true },
    { name: 'locked', change: { locked: true }, holds: true },
    { name: 'another text', change: { text: 'one line\nand another' }, holds: false },
    { name: 'markup', change: { html: '<b>one line</b>' }, holds: false },
    { name: 'wider', change: { w: 281 }, holds: false },
    { name: 'a larger least height', change: { h: 90 }, holds: false },
    { name: 'another font size', change: { fontSize: 25 }, holds: false },
    { name: 'another font', change: { fontFamily: 'Lora' }, holds: false },
    { name: 'bold', change: { bold: true }, holds: false },
    { name: 'italic', change: { italic: true }, holds: false },
    { name: 'aligned', change: { align: 'right' as const }, holds: false },
    { name: 'turned', change: { rotation: 30 }, holds: true },
  ])('$name: holds $holds', ({ name, change, holds }) => {
    const measured = record(`holds-${name}`);
    noteTextMeasure(measured, 70, true);
    const now = { ...measured, ...change };
    expect(measuredText(now) !== undefined).toBe(holds);
    if (holds) expect(measuredText(now)).toMatchObject({ height: 70, inside: true });
  });

  it('is dropped when the height cannot be read', () => {
    const item = record('unreadable');
    noteTextMeasure(item, 70, true);
    noteTextMeasure(item, Number.NaN, true);
    expect(measuredText(item)).toBeUndefined();
  });

  const frame = () => new Promise((done) => requestAnimationFrame(done));

  it('tells its listeners once a frame, and only when a measurement is new or changed', async () => {
    await frame();
    let told = 0;
    const stop = subscribeTextMeasures(() => told++);
    try {
      const a = record('told-a');
      const b = record('told-b');
      const version = textMeasuresVersion();
      noteTextMeasure(a, 70, true);
      noteTextMeasure(b, 70, true);
      expect(told, 'not before the frame').toBe(0);
      await frame();
      expect(told, 'two new measurements, one frame').toBe(1);
      expect(textMeasuresVersion()).not.toBe(version);

      const steps: Array<{ name: string; note: () => void; tells: boolean }> = [
        { name: 'the same again', note: () => noteTextMeasure(a, 70, true), tells: false },
        { name: 'the same of the record moved', note: () => noteTextMeasure({ ...a, x: 900 }, 70, true), tells: false },
        { name: 'taller', note: () => noteTextMeasure(a, 105.8, true), tells: true },
        { name: 'running out of its box', note: () => noteTextMeasure(a, 105.8, false), tells: true },
        { name: 'of another text', note: () => noteTextMeasure({ ...a, text: 'other' }, 105.8, false), tells: true },
      ];
      for (const step of steps) {
        const before = told;
        step.note();
        await frame();
        expect(told - before, step.name).toBe(step.tells ? 1 : 0);
      }
    } finally {
      stop();
    }
    const after = told;
    noteTextMeasure(record('told-c'), 70, true);
    await frame();
    expect(told, 'unsubscribed').toBe(after);
  });
});
