// Caret positions as character offsets into an element's text, so the caret
// survives when the element's content is replaced from outside.

export interface ScreenPoint {
  x: number;
  y: number;
}

function selectionOf(el: Element): Selection | null {
  return el.ownerDocument.defaultView?.getSelection() ?? null;
}

function replaceSelection(el: Element, range: Range): void {
  const selection = selectionOf(el);
  if (!selection) return;
  selection.removeAllRanges();
  selection.addRange(range);
}

/** Puts a collapsed caret after `offset` characters of the element's text (at the end when it is shorter). */
export function setCaretOffset(el: Element, offset: number): void {
  const doc = el.ownerDocument;
  let remaining = Number.isFinite(offset) && offset > 0 ? Math.floor(offset) : 0;
  const range = doc.createRange();
  const walker = doc.createTreeWalker(el, 4 /* NodeFilter.SHOW_TEXT */);
  for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
    if (node.length >= remaining) {
      range.setStart(node, remaining);
      range.collapse(true);
      replaceSelection(el, range);
      return;
    }
    remaining -= node.length;
  }
  range.selectNodeContents(el);
  range.collapse(false);
  replaceSelection(el, range);
}

/** Characters of the element's text before the selection's start; 0 when the selection is elsewhere. */
export function getCaretOffset(el: Element): number {
  const selection = selectionOf(el);
  if (!selection || selection.rangeCount === 0) return 0;
  const current = selection.getRangeAt(0);
  if (!el.contains(current.startContainer)) return 0;
  const before = el.ownerDocument.createRange();
  before.selectNodeContents(el);
  before.setEnd(current.startContainer, current.startOffset);
  return before.toString().length;
}

interface CaretPositionLike {
  offsetNode: Node;
  offset: number;
}

type CaretDocument = Document & {
  caretRangeFromPoint?: (x: number, y: number) => Range | null;
  caretPositionFromPoint?: (x: number, y: number) => CaretPositionLike | null;
};

/** The caret position under a screen point, or null when there is none inside the element. */
export function caretRangeAtPoint(x: number, y: number, el: Element): Range | null {
  const doc = el.ownerDocument as CaretDocument;
  let range: Range | null = null;
  if (typeof doc.caretRangeFromPoint === 'function') {
    range = doc.caretRangeFromPoint(x, y);
  } else if (typeof doc.caretPositionFromPoint === 'function') {
    const position = doc.caretPositionFromPoint(x, y);
    if (position) {
      range = doc.createRange();
      range.setStart(position.offsetNode, position.offset);
      range.collapse(true);
    }
  }
  if (!range || !el.contains(range.startContainer)) return null;
  return range;
}

/**
 * Focuses without scrolling, then selects everything, or puts the caret under
 * the point when it lands inside the element, or else at the end.
 */
export function focusWithCaret(el: HTMLElement, point?: ScreenPoint | null, selectAll = false): void {
  el.focus({ preventScroll: true });
  const range = el.ownerDocument.createRange();
  if (selectAll) {
    range.selectNodeContents(el);
    replaceSelection(el, range);
    return;
  }
  const atPoint = point ? caretRangeAtPoint(point.x, point.y, el) : null;
  if (atPoint) {
    replaceSelection(el, atPoint);
    return;
  }
  range.selectNodeContents(el);
  range.collapse(false);
  replaceSelection(el, range);
}
