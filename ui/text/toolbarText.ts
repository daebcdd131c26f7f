// What the text toolbar writes into a text item: list markup and its plain
// text, links, sizes, and where the toolbar stands over the item.
import type { BoardItem, ItemPatch } from '../board/types';
import { hasArabicScript } from './direction';
import { acceptedLink } from './sanitize';

export type ListKind = 'bullet' | 'number';

export const DEFAULT_FONT_SIZE = 24;
export const MIN_FONT_SIZE = 8;
export const MAX_FONT_SIZE = 200;

export function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

function parseBody(html: string): HTMLElement | null {
  if (typeof DOMParser === 'undefined') return null;
  return new DOMParser().parseFromString(html, 'text/html').body;
}

function cutNewlines(text: string): string {
  return text.replace(/\n{3,}/g, '\n\n').trim();
}

const BLOCKS = new Set(['LI', 'DIV', 'P', 'UL', 'OL']);
const LINE_BLOCKS = 'li, div, p';

/** The plain text of rich text, one line per block. */
export function htmlToPlainText(html: string): string {
  const body = parseBody(html);
  if (!body) return cutNewlines(html);
  if (!body.querySelector(LINE_BLOCKS)) return cutNewlines(body.textContent ?? '');
  // Every leaf block is one line, and text between blocks is a line of its
  // own, all in document order: nested blocks are not counted twice and text
  // beside a list is not lost.
  const lines: string[] = [];
  let run = '';
  const endRun = () => {
    const text = run.trim();
    if (text) lines.push(text);
    run = '';
  };
  const visit = (parent: Node) => {
    for (const node of Array.from(parent.childNodes)) {
      if (node.nodeType === Node.TEXT_NODE) {
        run += node.textContent ?? '';
      } else if (node instanceof Element) {
        if (node.tagName === 'BR') {
          endRun();
        } else if (BLOCKS.has(node.tagName)) {
          endRun();
          if (node.tagName !== 'UL' && node.tagName !== 'OL' && !node.querySelector(LINE_BLOCKS)) {
            lines.push((node.textContent ?? '').trim());
          } else {
            visit(node);
            endRun();
          }
        } else {
          visit(node);
        }
      }
    }
  };
  visit(body);
  endRun();
  return lines.join('\n');
}

/** The item's list kind: a numbered list wins over a bulleted one. */
export function listKindOf(item: Pick<BoardItem, 'html'>): ListKind | null {
  if (!item.html) return null;
  const body = parseBody(item.html);
  if (!body) return null;
  if (body.querySelector('ol')) return 'number';
  if (body.querySelector('ul')) return 'bullet';
  return null;
}

/** Turns the item's text into a list of the kind, or back into plain text when it already is one. */
export function listTogglePatch(item: Pick<BoardItem, 'html' | 'text'>, kind: ListKind): ItemPatch {
  const base = item.html ? htmlToPlainText(item.html) : (item.text ?? '');
  if (listKindOf(item) === kind) return { html: undefined, text: base };
  const listDir = hasArabicScript(base) ? 'rtl' : 'auto';
  const lines = base === '' ? [''] : base.split('\n');
  const entries = lines
    .map((line) => {
      const dir = hasArabicScript(line) ? 'rtl' : /[A-Za-z]/.test(line) ? 'ltr' : listDir;
      return `<li dir="${dir}">${line === '' ? '<br>' : escapeHtml(line)}</li>`;
    })
    .join('');
  const tag = kind === 'number' ? 'ol' : 'ul';
  return { html: `<${tag} dir="${listDir}">${entries}</${tag}>`, text: base };
}

/** A link the toolbar may write: http, https or mailto, normalised; null for anything else. */
export function normalizeLink(input: string): string | null {
  const trimmed = input.trim();
  if (!trimmed) return null;
  const withScheme = /^[A-Za-z]+:/.test(trimmed) ? trimmed : `https://${trimmed}`;
  let url: URL;
  try {
    url = new URL(withScheme);
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:' && url.protocol !== 'mailto:') return null;
  // A link the sanitizer would strip on display (one with a user name or
  // password) is refused here, so the popover stays open instead of the link
  // silently vanishing.
  return acceptedLink(url.href) === null ? null : url.href;
}

// Links already in the content give way to the new one: an "a" inside an "a"
// is split apart by the HTML parser, and the outer, new link would be lost.
function withoutLinks(html: string): string {
  const body = parseBody(html);
  if (!body || !body.querySelector('a')) return html;
  for (const a of Array.from(body.querySelectorAll('a'))) a.replaceWith(...Array.from(a.childNodes));
  return body.innerHTML;
}

/** The patch that makes the item's content one link, or null when the input is not a link. */
export function linkPatch(item: Pick<BoardItem, 'html' | 'text'>, input: string): ItemPatch | null {
  const link = normalizeLink(input);
  if (!link) return null;
  const content = item.html && item.html.trim() ? withoutLinks(item.html) : escapeHtml(item.text || link);
  return { html: `<a href="${escapeHtml(link)}" target="_blank" rel="noopener noreferrer">${content}</a>` };
}

export function clampFontSize(value: number): number {
  return Math.max(MIN_FONT_SIZE, Math.min(MAX_FONT_SIZE, value));
}

/** The size a typed field text stands for: a number within range, 8 when it is none. */
export function fontSizeFromField(text: string): number {
  const n = Number.parseInt(text, 10);
  return clampFontSize(Number.isNaN(n) ? MIN_FONT_SIZE : n);
}

export interface ToolbarAnchor {
  x: number;
  y: number;
}

/** The point the toolbar centres on: above the item, or below it when too close to the top. */
export function textToolbarPlacement(
  item: Pick<BoardItem, 'x' | 'y' | 'w' | 'h'>,
  panX: number,
  panY: number,
  zoom: number,
): ToolbarAnchor {
  const left = item.x * zoom + panX;
  const top = item.y * zoom + panY;
  const width = (item.w || 240) * zoom;
  const height = (item.h || 60) * zoom;
  const above = top - 52;
  return { x: left + width / 2, y: above < 70 ? top + height + 12 : above };
}
