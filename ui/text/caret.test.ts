import { afterEach, describe, expect, it, vi } from 'vitest';
import { caretRangeAtPoint, focusWithCaret, getCaretOffset, setCaretOffset } from './caret';

function mount(html: string): HTMLElement {
  const el = document.createElement('div');
  el.contentEditable = 'true';
  // The test document does not make editable elements focusable by themselves.
  el.tabIndex = -1;
  el.innerHTML = html;
  document.body.replaceChildren(el);
  return el;
}

describe('setCaretOffset and getCaretOffset', () => {
  it.each([
    [0, 'ab', 0],
    [2, 'ab', 2],
    [3, 'cd', 1],
    [5, 'e', 1],
    [-4, 'ab', 0],
  ])('offset %i lands in %j at %i and reads back', (offset, nodeText, nodeOffset) => {
    const el = mount('ab<b>cd</b><div>e</div>');
    setCaretOffset(el, offset);
    const sel = window.getSelection()!;
    expect(sel.isCollapsed).toBe(true);
    expect(sel.anchorNode!.textContent).toBe(nodeText);
    expect(sel.anchorOffset).toBe(nodeOffset);
    expect(getCaretOffset(el)).toBe(Math.max(0, offset));
  });

  it('puts the caret at the end when the text runs out', () => {
    const el = mount('ab<br>');
    setCaretOffset(el, 99);
    const sel = window.getSelection()!;
    expect(sel.anchorNode).toBe(el);
    expect(sel.anchorOffset).toBe(el.childNodes.length);
    expect(getCaretOffset(el)).toBe(2);
  });

  it('reads 0 when the selection is outside the element or missing', () => {
    const el = mount('abc');
    const other = document.createElement('p');
    other.textContent = 'elsewhere';
    document.body.append(other);
    const range = document.createRange();
    range.setStart(other.firstChild!, 4);
    window.getSelection()!.removeAllRanges();
    window.getSelection()!.addRange(range);
    expect(getCaretOffset(el)).toBe(0);
    window.getSelection()!.removeAllRanges();
    expect(getCaretOffset(el)).toBe(0);
  });
});

describe('caretRangeAtPoint', () => {
  afterEach(() => {
    delete (document as unknown as Record<string, unknown>).caretRangeFromPoint;
    delete (document as unknown as Record<string, unknown>).caretPositionFromPoint;
  });

  it('uses caretRangeFromPoint and refuses a position outside the element', () => {
    const el = mount('inside');
    const outside = document.createElement('p');
    outside.textContent = 'outside';
    document.body.append(outside);
    const target = { node: el.firstChild!, offset: 3 };
    (document as unknown as Record<string, unknown>).caretRangeFromPoint = vi.fn(() => {
      const r = document.createRange();
      r.setStart(target.node, target.offset);
      return r;
    });
    expect(caretRangeAtPoint(10, 10, el)?.startOffset).toBe(3);
    target.node = outside.firstChild!;
    expect(caretRangeAtPoint(10, 10, el)).toBeNull();
  });

  it('falls back to caretPositionFromPoint, and answers null without either', () => {
    const el = mount('inside');
    expect(caretRangeAtPoint(1, 1, el)).toBeNull();
    (document as unknown as Record<string, unknown>).caretPositionFromPoint = vi.fn(() => ({ offsetNode: el.firstChild!, offset: 2 }));
    const range = caretRangeAtPoint(1, 1, el);
    expect(range?.startContainer).toBe(el.firstChild);
    expect(range?.startOffset).toBe(2);
  });
});

describe('focusWithCaret', () => {
  it('focuses and selects everything, or puts the caret at the end', () => {
    const el = mount('one <i>two</i>');
    focusWithCaret(el, null, true);
    expect(document.activeElement).toBe(el);
    expect(window.getSelection()!.toString()).toBe('one two');
    focusWithCaret(el);
    expect(window.getSelection()!.isCollapsed).toBe(true);
    expect(getCaretOffset(el)).toBe(7);
  });

  it('puts the caret under the point when the point resolves inside', () => {
    const el = mount('hello');
    (document as unknown as Record<string, unknown>).caretRangeFromPoint = () => {
      const r = document.createRange();
      r.setStart(el.firstChild!, 2);
      return r;
    };
    try {
      focusWithCaret(el, { x: 5, y: 5 });
      expect(getCaretOffset(el)).toBe(2);
    } finally {
      delete (document as unknown as Record<string, unknown>).caretRangeFromPoint;
    }
  });
});
