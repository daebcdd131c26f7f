// The part of the world the layers keep in the page, shared by the items and
// the connections: the view grown by CULL_MARGIN on every side, and the zoom
// it was taken at (which picks the items' level of detail).
//
// The camera moves by the world element's transform alone, so the cull
// ignores camera changes until the camera comes to rest (the world's settle
// delay) or the view has moved by half the margin; only then do the layers
// render, once.
import { startTransition, useLayoutEffect, useRef, useState } from 'react';
import { watchCameraRest } from './cameraRest';
import { CULL_MARGIN, containsRect, grow, viewRect, type Rect } from './items/culling';
import { useBoardStore } from './store';
import type { BoardState } from './store';

export interface ViewCull {
  rect: Rect;
  zoom: number;
  /**
   * While the view stays inside this rectangle (the view the cull was taken
   * at, grown by half the margin), a moving camera keeps the cull. Taking a
   * new cull before the view reaches the edge of the old one brings in a
   * thinner strip of items each time: shorter pauses than one wide strip.
   */
  keep: Rect;
}

type Camera = Pick<BoardState, 'zoom' | 'panX' | 'panY'>;

/** The world rectangle the window shows for this camera. */
export function currentView(state: Camera): Rect {
  const width = (typeof window !== 'undefined' && window.innerWidth) || 1200;
  const height = (typeof window !== 'undefined' && window.innerHeight) || 800;
  return viewRect(state, width, height);
}

function cullFor(state: Camera): ViewCull {
  const view = currentView(state);
  return { rect: grow(view, CULL_MARGIN), zoom: state.zoom, keep: grow(view, CULL_MARGIN / 2) };
}

function sameCull(a: ViewCull, b: ViewCull): boolean {
  return (
    a.zoom === b.zoom &&
    a.rect.left === b.rect.left &&
    a.rect.top === b.rect.top &&
    a.rect.right === b.rect.right &&
    a.rect.bottom === b.rect.bottom
  );
}

/**
 * The current cull. `onMoving` hears when the camera starts moving (true)
 * and when it has come to rest (false).
 */
export function useViewCull(onMoving?: (moving: boolean) => void): ViewCull {
  const [cull, setCull] = useState<ViewCull>(() => cullFor(useBoardStore.getState()));
  const cullRef = useRef(cull);
  const movingRef = useRef(onMoving);
  movingRef.current = onMoving;

  useLayoutEffect(() => {
    let moving = false;
    const update = () => {
      const next = cullFor(useBoardStore.getState());
      if (sameCull(next, cullRef.current)) return;
      cullRef.current = next;
      // Mounting hundreds of items that came into view may take longer than
      // a frame; as a transition React builds them in slices between frames
      // while the camera keeps moving.
      startTransition(() => setCull(next));
    };
    const rest = watchCameraRest(() => {
      moving = false;
      movingRef.current?.(false);
      update();
    });
    const unsubscribe = useBoardStore.subscribe((state, prev) => {
      if (state.zoom === prev.zoom && state.panX === prev.panX && state.panY === prev.panY) return;
      if (!moving) {
        moving = true;
        movingRef.current?.(true);
      }
      rest.moved();
      if (!containsRect(cullRef.current.keep, currentView(state))) update();
    });
    window.addEventListener('resize', update);
    return () => {
      unsubscribe();
      window.removeEventListener('resize', update);
      rest.dispose();
    };
  }, []);

  return cull;
}
