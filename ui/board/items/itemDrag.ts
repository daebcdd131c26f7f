// The item drag: pressing on an item selects it (or its selection) and moves
// the set with the pointer, snapped to the grid, as one undo step.
//
// Positions reach the store at most once per animation frame through the
// non-committing setItemsPositions; the gesture ends with one commitHistory.
// Nothing moves until the pointer has travelled past the threshold: a click
// that jitters by a pixel or two must neither shift nor snap the item.
import { useCallback, useEffect, useRef, type MouseEvent as ReactMouseEvent } from 'react';
import { setGrabbingCursor } from '../cursors';
import { markTransforming } from './transforming';
import { useBoardStore } from '../store';
import type { ItemPosition } from '../store';
import type { BoardItem } from '../types';
import { isPassiveTool } from './itemStyle';

export const GRID_SIZE = 24;
/** Screen pixels (|dx| + |dy|) the pointer must travel before the drag moves anything. */
export const DRAG_THRESHOLD_PX = 3;
/** Sizes a container uses for items that have none, when it decides what it carries. */
const CONTENT_DEFAULT_W = 200;
const CONTENT_DEFAULT_H = 150;

export function snapToGrid(value: number): number {
  return Math.floor(value / GRID_SIZE + 0.5) * GRID_SIZE;
}

/**
 * Items a board container carries: visible, unlocked, not containers, with
 * their centre inside the container's box (edges count as inside).
 */
export function containerContents(items: readonly BoardItem[], container: BoardItem): string[] {
  const left = container.x;
  const top = container.y;
  const right = container.x + container.w;
  const bottom = container.y + container.h;
  const carried: string[] = [];
  for (const item of items) {
    if (item.id === container.id || item.kind === 'board' || item.hidden || item.locked) continue;
    const cx = item.x + (item.w || CONTENT_DEFAULT_W) / 2;
    const cy = item.y + (item.h || CONTENT_DEFAULT_H) / 2;
    if (cx >= left && cx <= right && cy >= top && cy <= bottom) carried.push(item.id);
  }
  return carried;
}

export interface PressOutcome {
  /** The selection after the press, or null when it stays as it is. */
  selection: string[] | null;
  /** Ids that move, or null when the press starts no drag. */
  dragIds: string[] | null;
}

/** What a press on `item` does to the selection and which items it drags. */
export function pressOnItem(
  items: readonly BoardItem[],
  selectedIds: readonly string[],
  item: BoardItem,
  shiftKey: boolean,
): PressOutcome {
  const selected = selectedIds.includes(item.id);
  let selection: string[] | null = null;
  let drag: string[];
  if (shiftKey) {
    if (selected) return { selection: selectedIds.filter((id) => id !== item.id), dragIds: null };
    selection = [...selectedIds, item.id];
    drag = selection;
  } else if (selected) {
    drag = [...selectedIds];
  } else {
    selection = [item.id];
    drag = selection;
  }
  if (item.kind === 'board') {
    const set = new Set(drag);
    for (const id of containerContents(items, item)) set.add(id);
    drag = [...set];
  }
  return { selection, dragIds: drag };
}

export type DragStarts = Map<string, { x: number; y: number }>;

/** Start positions of the items of the set that exist and are not locked. */
export function dragStarts(items: readonly BoardItem[], ids: readonly string[]): DragStarts {
  const wanted = new Set(ids);
  const starts: DragStarts = new Map();
  for (const item of items) {
    if (wanted.has(item.id) && !item.locked) starts.set(item.id, { x: item.x, y: item.y });
  }
  return starts;
}

/** Where each item goes for a pointer offset of (dx, dy) world units. */
export function draggedPositions(starts: DragStarts, dx: number, dy: number, snap: boolean): ItemPosition[] {
  const list: ItemPosition[] = [];
  for (const [id, start] of starts) {
    const x = start.x + dx;
    const y = start.y + dy;
    list.push(snap ? { id, x: snapToGrid(x), y: snapToGrid(y) } : { id, x, y });
  }
  return list;
}

export function passedThreshold(sx: number, sy: number, px: number, py: number): boolean {
  return Math.abs(px - sx) + Math.abs(py - sy) > DRAG_THRESHOLD_PX;
}

function isEditableElement(el: HTMLElement): boolean {
  // isContentEditable is missing where there is no editing (a document without layout).
  return el.isContentEditable === true || el.getAttribute('contenteditable') === 'true';
}

/** ItemDragState: one drag at a time, owned by the elements layer. */
interface ItemDragState {
  ids: string[];
  sx: number;
  sy: number;
  initials: DragStarts;
  moved: boolean;
  /** Latest pointer position not yet applied. */
  latest: { x: number; y: number } | null;
  frame: number | null;
  onMove: (e: MouseEvent) => void;
  onUp: (e: MouseEvent) => void;
}

/** The drag starter handed to every item renderer; stable for the layer's life. */
export function useItemDrag(): (event: ReactMouseEvent, item: BoardItem) => void {
  const dragRef = useRef<ItemDragState | null>(null);

  const apply = useCallback((drag: ItemDragState) => {
    const point = drag.latest;
    drag.latest = null;
    if (!point) return;
    if (!drag.moved && !passedThreshold(drag.sx, drag.sy, point.x, point.y)) return;
    // A drag of several items is a gesture on a selection: the board paints
    // less while it runs (transforming.ts).
    if (!drag.moved && drag.ids.length > 1) markTransforming(true);
    drag.moved = true;
    const store = useBoardStore.getState();
    const zoom = store.zoom;
    const dx = (point.x - drag.sx) / zoom;
    const dy = (point.y - drag.sy) / zoom;
    store.setItemsPositions(draggedPositions(drag.initials, dx, dy, store.gridSnap), false);
  }, []);

  const end = useCallback(
    (drag: ItemDragState) => {
      if (drag.frame !== null) cancelAnimationFrame(drag.frame);
      drag.frame = null;
      apply(drag);
      window.removeEventListener('mousemove', drag.onMove);
      window.removeEventListener('mouseup', drag.onUp);
      if (dragRef.current === drag) dragRef.current = null;
      setGrabbingCursor(false);
      if (drag.moved && drag.ids.length > 1) markTransforming(false);
      if (drag.moved) useBoardStore.getState().commitHistory();
    },
    [apply],
  );

  useEffect(
    () => () => {
      const drag = dragRef.current;
      if (drag) end(drag);
    },
    [end],
  );

  return useCallback(
    (event: ReactMouseEvent, item: BoardItem) => {
      const store = useBoardStore.getState();
      if (isPassiveTool(store.tool) || event.button !== 0 || item.locked) return;
      if (dragRef.current) end(dragRef.current);

      const focused = document.activeElement;
      if (
        focused instanceof HTMLElement &&
        isEditableElement(focused) &&
        !(event.target instanceof Node && focused.contains(event.target))
      ) {
        focused.blur();
      }
      if (store.tool !== 'select') store.setTool('select');
      event.stopPropagation();

      const current = useBoardStore.getState();
      const outcome = pressOnItem(current.items, current.selectedIds, item, event.shiftKey);
      if (outcome.selection) current.select(outcome.selection);
      if (!outcome.dragIds) return;

      const drag: ItemDragState = {
        ids: outcome.dragIds,
        sx: event.clientX,
        sy: event.clientY,
        initials: dragStarts(useBoardStore.getState().items, outcome.dragIds),
        moved: false,
        latest: null,
        frame: null,
        onMove: (e) => {
          drag.latest = { x: e.clientX, y: e.clientY };
          if (drag.frame !== null) return;
          drag.frame = requestAnimationFrame(() => {
            drag.frame = null;
            apply(drag);
          });
        },
        onUp: () => end(drag),
      };
      dragRef.current = drag;
      setGrabbingCursor(true);
      window.addEventListener('mousemove', drag.onMove, { passive: true });
      window.addEventListener('mouseup', drag.onUp);
    },
    [apply, end],
  );
}
