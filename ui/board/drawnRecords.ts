// The records that a layer's pieces are drawn from while they cannot be seen.
//
// A piece that is in the page (inside the cull's margin) but out of the view
// may keep drawing the record it was drawn from while only its geometry
// changes and it stays out of the view: a gesture on a large selection then
// renders, once per frame, only what can be seen, instead of everything in
// the margin too. When the camera moves, every piece is drawn from its
// current record again, once, before it can come into view, so a pan renders
// nothing more. When the gesture ends (the undo history changes) the same
// happens a moment later, when the page is idle, so the release itself stays
// cheap and the page at rest shows the board as it is. A layer may also keep
// a piece that can be seen drawn from its older record while a gesture runs,
// when it writes the piece's new geometry to the page itself; the pieces
// catch up in the same way once the gesture ends.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { Rect } from './items/culling';
import { sameBesides } from './items/itemStyle';
import { onTransformEnd } from './items/transforming';
import { useBoardStore } from './store';
import type { BoardItem } from './types';
import { currentView } from './viewCull';

/** What a change may leave undrawn while the item cannot be seen: its box, turn and the drawing that follows the box. */
const GEOMETRY: ReadonlySet<string> = new Set(['x', 'y', 'w', 'h', 'rotation', 'fontSize', 'startPt', 'endPt', 'controlPoints', 'd', 'svgW', 'svgH']);

/** Whether two records of an item differ in their geometry alone. */
export function sameBesidesGeometry(a: BoardItem, b: BoardItem): boolean {
  return sameBesides(a, b, GEOMETRY);
}

/** What a render may defer under: the camera and the undo history it was drawn with. */
interface Moment {
  zoom: number;
  panX: number;
  panY: number;
  past: unknown;
  future: unknown;
}

function momentOf(state: Moment): Moment {
  return { zoom: state.zoom, panX: state.panX, panY: state.panY, past: state.past, future: state.future };
}

function sameMoment(a: Moment, b: Moment): boolean {
  return a.zoom === b.zoom && a.panX === b.panX && a.panY === b.panY && a.past === b.past && a.future === b.future;
}

export interface DrawnRecords<T> {
  /** The world rectangle the window shows now. */
  view: Rect;
  /** Whether this render may leave pieces out of the view as they were. */
  deferring: boolean;
  /** Notes that the layer left a piece out of the view as it was (it catches up later). */
  holdBack(): void;
  /**
   * After the render: notes that the layer has since left pieces drawn from
   * older records (it wrote their new geometry to the page itself), so that
   * they catch up as if the render had.
   */
  lag(): void;
  /**
   * The record to draw piece `key` from: `current`, or the record it is drawn
   * from now when that one is `same` as `current` (by identity unless given)
   * or `mayWait`(that record) says it can wait.
   */
  drawFrom(key: string, current: T, mayWait: (drawn: T) => boolean, same?: (drawn: T, current: T) => boolean): T;
}

/** Runs `task` once the page is idle (or after a short while); answers its cancel. */
function whenIdle(task: () => void): () => void {
  if (typeof requestIdleCallback === 'function') {
    const handle = requestIdleCallback(task, { timeout: 500 });
    return () => cancelIdleCallback(handle);
  }
  const handle = setTimeout(task, 150);
  return () => clearTimeout(handle);
}

/**
 * For one layer render: which record each piece is drawn from. With `active`
 * false every piece is drawn from its current record.
 */
export function useDrawnRecords<T>(active: boolean): DrawnRecords<T> {
  const drawnRef = useRef(new Map<string, T>());
  const behindRef = useRef(false);
  // The camera and history of the last committed render: a render after
  // either has changed draws every piece from its current record.
  const momentRef = useRef<Moment | null>(null);
  // Set when the pieces must all be drawn from their current records.
  const catchUpRef = useRef(false);
  const [, redraw] = useState(0);
  const state = useBoardStore.getState();
  const moment = momentOf(state);
  const mayDefer = active && momentRef.current !== null && sameMoment(momentRef.current, moment) && !catchUpRef.current;
  const next = new Map<string, T>();
  let behind = false;

  useLayoutEffect(() => {
    drawnRef.current = next;
    behindRef.current = behind;
    catchUpRef.current = false;
    momentRef.current = moment;
  });
  useEffect(() => {
    let later: (() => void) | null = null;
    const catchUp = () => {
      later?.();
      later = null;
      if (!behindRef.current) return;
      behindRef.current = false;
      catchUpRef.current = true;
      redraw((n) => n + 1);
    };
    const unsubscribe = useBoardStore.subscribe((s, p) => {
      if (!behindRef.current) return;
      if (s.zoom !== p.zoom || s.panX !== p.panX || s.panY !== p.panY) catchUp();
      else if ((s.past !== p.past || s.future !== p.future) && later === null) later = whenIdle(catchUp);
    });
    // Pieces a gesture kept drawn from older records (their boxes written
    // straight to the page) are drawn from their own once it ends.
    const unlisten = onTransformEnd(() => {
      if (behindRef.current && later === null) later = whenIdle(catchUp);
    });
    return () => {
      unsubscribe();
      unlisten();
      later?.();
    };
  }, []);

  return {
    view: currentView(state),
    deferring: mayDefer,
    holdBack() {
      behind = true;
    },
    lag() {
      behindRef.current = true;
    },
    drawFrom(key, current, mayWait, same) {
      let record = current;
      const drawn = drawnRef.current.get(key);
      if (drawn !== undefined && drawn !== current) {
        if (same?.(drawn, current)) record = drawn;
        else if (mayDefer && mayWait(drawn)) {
          record = drawn;
          behind = true;
        }
      }
      next.set(key, record);
      return record;
    },
  };
}
