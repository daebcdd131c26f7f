import { describe, expect, it } from 'vitest';
import { exportTextContent, wrapTextCentered, wrapTextLines } from './canvasText';

/** A context whose letters are all 10 wide, recording what it draws. */
function fakeContext() {
  const drawn: Array<[string, number, number]> = [];
  return {
    drawn,
    textAlign: 'left' as CanvasTextAlign,
    measureText: (text: string) => ({ width: text.length * 10 }) as TextMetrics,
    fillText(text: string, x: number, y: number) {
      drawn.push([text, x, y]);
    },
  };
}

describe('text wrap', () => {
  it('adds words while the line fits and moves the baseline down by the line height', () => {
    const ctx = fakeContext();
    wrapTextLines(ctx, 'aa bb  cc\tdd', 5, 20, 50, 16);
    expect(ctx.drawn).toEqual([
      ['aa bb', 5, 20],
      ['cc dd', 5, 36],
    ]);
  });

  it('keeps a word longer than the width on a line of its own', () => {
    const ctx = fakeContext();
    wrapTextLines(ctx, 'a enormousword b', 0, 0, 40, 10);
    expect(ctx.drawn.map(([t]) => t)).toEqual(['a', 'enormousword', 'b']);
  });

  it('starts a new line at a typed line break', () => {
    const ctx = fakeContext();
    wrapTextLines(ctx, '• a\n• b', 0, 0, 500, 10);
    expect(ctx.drawn.map(([t]) => t)).toEqual(['• a', '• b']);
  });

  it('centres the block on the point', () => {
    const ctx = fakeContext();
    wrapTextCentered(ctx, 'one two three', 100, 50, 70, 22);
    // Two lines of 22: the first baseline at 50 - 22 + 11.
    expect(ctx.drawn).toEqual([
      ['one two', 100, 39],
      ['three', 100, 61],
    ]);
    expect(ctx.textAlign).toBe('left');
  });
});

describe('list conversion', () => {
  it.each([
    { name: 'a bulleted list', html: '<ul><li>a</li><li>b</li></ul>', text: '• a\n• b' },
    { name: 'a numbered list', html: '<ol><li>first</li><li><b>second</b>&nbsp;item</li></ol>', text: '1. first\n2. second item' },
    { name: 'rich text without a list', html: '<p><b>plain</b></p>', text: 'typed text' },
    { name: 'no rich text', html: undefined, text: 'typed text' },
  ])('$name', ({ html, text }) => {
    expect(exportTextContent('typed text', html)).toBe(text);
  });
});
