// Markdown-like list starts: "- ", "* ", "• " begin a bulleted list and
// "1. ", "1- ", "1) " (also with the Arabic-Indic one) a numbered list.
import { applyListDirections, detectTextDirection } from './direction';

export type ListTag = 'ul' | 'ol';

/** The list a marker text starts, or null; leading white space and direction marks are ignored. */
export function listMarkerKind(textBeforeCaret: string): ListTag | null {
  const marker = textBeforeCaret.replace(/^[\s\u200E\u200F]+/, '');
  if (marker === '-' || marker === '*' || marker === '\u2022') return 'ul';
  if (/^[1\u0661][.\-)]$/.test(marker)) return 'ol';
  return null;
}

export interface ListKeyEvent {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
}

/** A Space without modifiers: the only key that can finish a list marker. */
export function isListShortcutKey(event: ListKeyEvent): boolean {
  return event.key === ' ' && !event.ctrlKey && !event.metaKey && !event.altKey;
}

const blockTags = new Set(['DIV', 'P', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'BLOCKQUOTE', 'PRE']);

function insideListItem(node: Node, root: Element): boolean {
  for (let n: Node | null = node.parentNode; n && n !== root; n = n.parentNode) {
    if (n.nodeType === 1 && (n as Element).tagName.toUpperCase() === 'LI') return true;
  }
  return false;
}

/**
 * Turns the line at the caret into a one-item list when the text before the
 * caret is a list marker. Answers whether it did; the caller then keeps the
 * Space from being typed and reports the new content.
 */
export function applyListShortcut(root: HTMLElement): boolean {
  const doc = root.ownerDocument;
  const selection = doc.defaultView?.getSelection();
  if (!selection || selection.rangeCount === 0 || !selection.isCollapsed) return false;
  const node = selection.anchorNode;
  if (!node || node.nodeType !== 3 || !root.contains(node) || insideListItem(node, root)) return false;
  const text = node.textContent ?? '';
  const caret = selection.anchorOffset;
  const kind = listMarkerKind(text.slice(0, caret));
  if (!kind) return false;

  const rest = text.slice(caret);
  const dir = detectTextDirection(rest !== '' ? rest : (root.textContent ?? ''));
  const list = doc.createElement(kind);
  list.setAttribute('dir', dir);
  const item = doc.createElement('li');
  item.setAttribute('dir', dir);
  item.appendChild(rest !== '' ? doc.createTextNode(rest) : doc.createElement('br'));
  list.appendChild(item);

  const parent = node.parentNode as Element | null;
  if (parent && parent !== root && parent.parentNode === root && blockTags.has(parent.tagName.toUpperCase())) {
    parent.replaceWith(list);
  } else {
    (node as Text).replaceWith(list);
  }

  const range = doc.createRange();
  range.setStart(item, 0);
  range.collapse(true);
  selection.removeAllRanges();
  selection.addRange(range);
  applyListDirections(root);
  return true;
}
