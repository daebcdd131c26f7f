import { describe, expect, it } from 'vitest';
import type { BoardItem } from '../types';
import { textDrawnHeight } from './culling';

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
