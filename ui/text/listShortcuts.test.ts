import { describe, expect, it } from 'vitest';
import { applyListShortcut, isListShortcutKey, listMarkerKind } from './listShortcuts';

describe('listMarkerKind', () => {
  it.each([
    ['-', 'ul'],
    ['*', 'ul'],
    ['\u2022', 'ul'],
    ['  \u200F-', 'ul'],
    ['1.', 'ol'],
    ['1-', 'ol'],
    ['1)', 'ol'],
    ['\u0661)', 'ol'],
    ['\u00A0\u200E1.', 'ol'],
    ['2.', null],
    ['1', null],
    ['--', null],
    ['1.)', null],
    ['a-', null],
    ['- ', null],
    ['', null],
  ])('%j -> %s', (text, kind) => {
    expect(listMarkerKind(text)).toBe(kind);
  });
});

describe('isListShortcutKey', () => {
  const key = (k: string, mods: Partial<Record<'ctrlKey' | 'metaKey' | 'altKey', boolean>> = {}) => ({
    key: k,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    ...mods,
  });
  it('takes a plain Space and nothing else', () => {
    expect(isListShortcutKey(key(' '))).toBe(true);
    expect(isListShortcutKey(key(' ', { ctrlKey: true }))).toBe(false);
    expect(isListShortcutKey(key(' ', { metaKey: true }))).toBe(false);
    expect(isListShortcutKey(key(' ', { altKey: true }))).toBe(false);
    expect(isListShortcutKey(key('Enter'))).toBe(false);
  });
});

describe('applyListShortcut', () => {
  function editor(html: string): HTMLElement {
    const el = document.createElement('div');
    el.contentEditable = 'true';
    el.innerHTML = html;
    document.body.replaceChildren(el);
    return el;
  }
  function caretIn(node: Node, offset: number): void {
    const range = document.createRange();
    range.setStart(node, offset);
    range.collapse(true);
    const sel = window.getSelection()!;
    sel.removeAllRanges();
    sel.addRange(range);
  }

  it('turns "1)" in an empty editor into a numbered list with one empty item', () => {
    const el = editor('1)');
    caretIn(el.firstChild!, 2);
    expect(applyListShortcut(el)).toBe(true);
    expect(el.innerHTML).toBe('<ol dir="auto"><li dir="auto"><br></li></ol>');
    const sel = window.getSelection()!;
    expect(sel.anchorNode).toBe(el.querySelector('li'));
    expect(sel.anchorOffset).toBe(0);
  });

  it('replaces the whole line block and keeps the text after the caret in the item', () => {
    const el = editor('<div>first</div><div>-مرحبا</div>');
    caretIn(el.childNodes[1].firstChild!, 1);
    expect(applyListShortcut(el)).toBe(true);
    expect(el.innerHTML).toBe('<div>first</div><ul dir="rtl"><li dir="rtl">مرحبا</li></ul>');
  });

  it('gives an empty new list the direction of the whole text', () => {
    const el = editor('<div>عنوان</div><div>*</div>');
    caretIn(el.childNodes[1].firstChild!, 1);
    expect(applyListShortcut(el)).toBe(true);
    // The empty item itself stays undecided until something is typed in it.
    expect(el.innerHTML).toBe('<div>عنوان</div><ul dir="rtl"><li dir="auto"><br></li></ul>');
  });

  it('replaces only the text node when it sits inside inline formatting', () => {
    const el = editor('<div><b>-</b></div>');
    caretIn(el.querySelector('b')!.firstChild!, 1);
    expect(applyListShortcut(el)).toBe(true);
    expect(el.innerHTML).toBe('<div><b><ul dir="auto"><li dir="auto"><br></li></ul></b></div>');
  });

  it.each([
    ['inside an existing list item', '<ul><li>1)</li></ul>', (el: HTMLElement) => el.querySelector('li')!.firstChild!, 2],
    ['with text before the marker', 'a -', (el: HTMLElement) => el.firstChild!, 3],
    ['with the caret before the marker', '1)', (el: HTMLElement) => el.firstChild!, 0],
  ])('leaves the text alone %s', (_name, html, node, offset) => {
    const el = editor(html);
    caretIn(node(el), offset);
    expect(applyListShortcut(el)).toBe(false);
    expect(el.innerHTML).toBe(html);
  });

  it('does nothing with a selection that is not collapsed', () => {
    const el = editor('1)');
    const range = document.createRange();
    range.setStart(el.firstChild!, 0);
    range.setEnd(el.firstChild!, 2);
    window.getSelection()!.removeAllRanges();
    window.getSelection()!.addRange(range);
    expect(applyListShortcut(el)).toBe(false);
    expect(el.innerHTML).toBe('1)');
  });
});
