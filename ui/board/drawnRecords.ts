// The records that a layer's pieces are drawn from while they cannot be seen.
//
// A piece that is in the page (inside the cull's margin) but out of the view
// may keep drawing the record it was drawn from while only its geometry
// changes and it stays out of the view: a gesture on a large selection then
// renders, once per frame, only what can be seen, instead of everything in
// the margin too. As soon as the camera moves, every piece is drawn from its
// current record again, once, before it can come into view; the pan itself
// renders nothing.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { Rect } from './items/culling';
import { sameBesides } from './items/itemStyle';
import { useBoardStore } from './store';
import type { BoardItem } from './types';
import { currentView } from './viewCull';

/** What a change may leave undrawn while the item cannot be seen: its box, turn and the drawing that follows the box. */
const GEOMETRY: ReadonlySet<string> = new Set(['x', 'y', 'w', 'h', 'rotation', 'fontSize', 'startPt', 'endPt', 'controlPoints', 'd', 'svgW', 'svgH']);

/** Whether two records of an item differ in their geometry alone. */
export function sameBesidesGeometry(a: BoardItem, b: BoardItem): boolean {
  return sameBesides(a, b, GEOMETRY);
}

interface Camera {
  zoom: number;
  panX: number;
  panY: number;
}

export interface DrawnRecords<T> {
  /** The world rectangle the window shows now. */
  view: Rect;
  /**
   * The record to draw piece `key` from: `current`, or the record it is drawn
   * from now when that one is `same` as `current` (by identity unless given)
   * or `mayWait`(that record) says it can wait.
   */
  drawFrom(key: string, current: T, mayWait: (drawn: T) => boolean, same?: (drawn: T, current: T) => boolean): T;
}

/**
 * For one layer render: which record each piece is drawn from. With `active`
 * false every piece is drawn from its current record.
 */
export function useDrawnRecords<T>(active: boolean): DrawnRecords<T> {
  const drawnRef = useRef(new Map<string, T>());
  const behindRef = useRef(false);
  // The camera of the last committed render: a render after the camera has
  // moved draws every piece from its current record.
  const cameraRef = useRef<Camera | null>(null);
  const [, redraw] = useState(0);
  const state = useBoardStore.getState();
  const camera = cameraRef.current;
  const sameCamera = camera !== null && camera.zoom === state.zoom && camera.panX === state.panX && camera.panY === state.panY;
  const next = new Map<string, T>();
  let behind = false;

  useLayoutEffect(() => {
    drawnRef.current = next;
    behindRef.current = behind;
    cameraRef.current = { zoom: state.zoom, panX: state.panX, panY: state.panY };
  });
  useEffect(
    () =>
      useBoardStore.subscribe((s, p) => {
        if (!behindRef.current || (s.zoom === p.zoom && s.panX === p.panX && s.panY === p.panY)) return;
        behindRef.current = false;
        redraw((n) => n + 1);
      }),
    [],
  );

  return {
    view: currentView(state),
    drawFrom(key, current, mayWait, same) {
      let record = current;
      const drawn = drawnRef.current.get(key);
      if (drawn !== undefined && drawn !== current) {
        if (same?.(drawn, current)) record = drawn;
        else if (active && sameCamera && mayWait(drawn)) {
          record = drawn;
          behind = true;
        }
      }
      next.set(key, record);
      return record;
    },
  };
}
