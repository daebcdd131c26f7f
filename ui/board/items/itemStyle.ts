// What every item renderer shares: the props the layer hands down, the base
// style (position, size, rotation, cursor) and the editing and passive rules.
import { useRef, type CSSProperties, type MouseEvent as ReactMouseEvent } from 'react';
import { toolCursors } from '../cursors';
import type { BoardItem, Theme, Tool } from '../types';

/** Starts the item drag; renderers call it from their mouse-down handlers. */
export type BeginDrag = (event: ReactMouseEvent, item: BoardItem) => void;

/**
 * Props of every kind renderer. The layer hands down the tool, the theme and
 * the editing id (only when it concerns this item) instead of letting each
 * item subscribe to the store: a camera frame then runs no item's selector,
 * and an item re-renders only when something it shows has changed.
 */
export interface ItemRenderProps {
  item: BoardItem;
  isSelected: boolean;
  tool: Tool;
  theme: Theme;
  /** The store's editingTextId when it names this item (or its title), else null. */
  editingTextId: string | null;
  /** For nodes: this card is the source / the target of the connection being drawn. */
  connectSource?: boolean;
  connectTarget?: boolean;
  onBeginDrag: BeginDrag;
  /** For nodes: the card appears under the pointer (it was hovered in its far-away form). */
  startHovered?: boolean;
  /** For nodes: the pointer has left the card (and its halo) for good. */
  onHoverEnd?: (id: string) => void;
  updateItemText: (id: string, text: string) => void;
  updateTextItem: (id: string, text: string, html: string) => void;
}

export const ACCENT = '#b289ef';
export const DEFAULT_CURSOR = 'var(--nuvra-cursor)';
export const NOT_ALLOWED = 'not-allowed';

/** The hand and eraser tools look at items without touching them. */
export function isPassiveTool(tool: Tool | string): boolean {
  return tool === 'hand' || tool === 'eraser';
}

/** Whether the item's own text is being edited right now. */
export function isEditingItemText(item: BoardItem, editingTextId: string | null, tool: Tool | string): boolean {
  return editingTextId === item.id && !item.locked && !isPassiveTool(tool);
}

export function titleKey(id: string): string {
  return `${id}:title`;
}

/** The layer's editing id narrowed to one item: the id itself or its title key. */
export function editingIdFor(id: string, editingTextId: string | null): string | null {
  if (editingTextId === null) return null;
  return editingTextId === id || editingTextId === titleKey(id) ? editingTextId : null;
}

export function usableSize(value: number | undefined): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) && value !== 0 ? value : undefined;
}

/** The cursor over an item body for the current tool. */
export function baseCursor(item: BoardItem, tool: Tool | string, cursors: { grab: string; eraser: string } = toolCursors): string {
  if (item.locked) return NOT_ALLOWED;
  if (tool === 'hand' || tool === 'select') return cursors.grab;
  if (tool === 'eraser') return cursors.eraser;
  return DEFAULT_CURSOR;
}

/** Cursor of a text-bearing body: I-beam while editing, then eraser, lock, grab. */
export function textBodyCursor(
  item: BoardItem,
  tool: Tool | string,
  editing: boolean,
  cursors: { grab: string; eraser: string } = toolCursors,
): string {
  if (editing) return toolCursors.text;
  if (tool === 'eraser') return cursors.eraser;
  if (item.locked) return NOT_ALLOWED;
  return cursors.grab;
}

/** Position, size, rotation, background and cursor shared by every kind but nodes. */
export function baseItemStyle(item: BoardItem, tool: Tool | string): CSSProperties {
  const style: CSSProperties = {
    position: 'absolute',
    left: item.x,
    top: item.y,
    background: item.bg,
    cursor: baseCursor(item, tool),
  };
  const w = usableSize(item.w);
  const h = usableSize(item.h);
  if (w !== undefined) style.width = w;
  if (h !== undefined) style.height = h;
  const turn = turnOf(item);
  if (turn !== undefined) {
    style.transform = `rotate(${turn}deg)`;
    style.transformOrigin = '50% 50%';
  }
  return style;
}

/** The item's turn in degrees when it is turned at all. */
export function turnOf(item: BoardItem): number | undefined {
  return typeof item.rotation === 'number' && Number.isFinite(item.rotation) && item.rotation !== 0 ? item.rotation : undefined;
}

export function sizeOr(value: number | undefined, fallback: number): number {
  return usableSize(value) ?? fallback;
}

/**
 * Members that only place an item: its root element's position and turn.
 * Nothing inside the root draws them.
 */
export const PLACEMENT: ReadonlySet<string> = new Set(['x', 'y', 'rotation']);
/** Placement and size: for content that fills its root whatever the root's size. */
export const PLACEMENT_AND_SIZE: ReadonlySet<string> = new Set(['x', 'y', 'rotation', 'w', 'h']);

/** Whether two records are the same apart from the members in `besides`. */
export function sameBesides(a: BoardItem, b: BoardItem, besides: ReadonlySet<string>): boolean {
  if (a === b) return true;
  const ra = a as unknown as Record<string, unknown>;
  const rb = b as unknown as Record<string, unknown>;
  for (const key in ra) if (!besides.has(key) && ra[key] !== rb[key]) return false;
  for (const key in rb) if (!besides.has(key) && !(key in ra) && rb[key] !== undefined) return false;
  return true;
}

/** Whether two records draw the same content, whatever their placement. */
export function sameContent(a: BoardItem, b: BoardItem): boolean {
  return sameBesides(a, b, PLACEMENT);
}

/**
 * The record as the content inside an item's root sees it: the one it was
 * last drawn from while only the placement has changed since. A gesture that
 * moves or turns many items then renders each root element again (its
 * position) and stops there, instead of drawing every item's insides anew.
 */
export function useContentRecord(item: BoardItem, besides: ReadonlySet<string> = PLACEMENT): BoardItem {
  const ref = useRef(item);
  if (!sameBesides(ref.current, item, besides)) ref.current = item;
  return ref.current;
}

/**
 * A value for handlers inside memoised content: they call through it and so
 * always reach the latest (the record they act on may have moved since the
 * content was drawn).
 */
export function useLatest<T>(value: T): { readonly current: T } {
  const ref = useRef(value);
  ref.current = value;
  return ref;
}
