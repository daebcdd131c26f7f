// The screen-space dot grid and the world element that carries the camera.
// Both follow the camera through store subscriptions that write straight
// onto their elements: moving the camera never renders a component.
import { useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import {
  dotBackground,
  dotColor,
  dotGridMetrics,
  movingWorldTransform,
  sanitizeCamera,
  settledWorldTransform,
} from './camera';
import { WORLD_SETTLE_MS, watchCameraRest } from './cameraRest';
import { useBoardStore } from './store';

export { WORLD_SETTLE_MS };

const gridStyle: CSSProperties = {
  position: 'fixed',
  pointerEvents: 'none',
  userSelect: 'none',
  backgroundRepeat: 'repeat',
  willChange: 'transform',
  contain: 'strict',
  zIndex: 0,
};

function writeGridPattern(el: HTMLElement, zoom: number, panX: number, panY: number, theme: string): void {
  const m = dotGridMetrics(zoom, panX, panY);
  const edge = `${-m.bleed}px`;
  el.style.top = edge;
  el.style.left = edge;
  el.style.right = edge;
  el.style.bottom = edge;
  el.style.backgroundImage = dotBackground(dotColor(theme), m.dotRadius);
  el.style.backgroundSize = `${m.currentGap}px ${m.currentGap}px`;
  el.style.transform = `translate3d(${m.offsetX}px, ${m.offsetY}px, 0)`;
}

/** The dot grid behind everything; renders again only when the theme changes. */
export function DotGrid() {
  const ref = useRef<HTMLDivElement>(null);
  const theme = useBoardStore((s) => s.theme);

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const s = useBoardStore.getState();
    writeGridPattern(el, s.zoom, s.panX, s.panY, theme);
    return useBoardStore.subscribe((state, prev) => {
      if (state.zoom === prev.zoom && state.panX === prev.panX && state.panY === prev.panY) return;
      if (state.zoom !== prev.zoom) {
        writeGridPattern(el, state.zoom, state.panX, state.panY, theme);
        return;
      }
      const m = dotGridMetrics(state.zoom, state.panX, state.panY);
      el.style.transform = `translate3d(${m.offsetX}px, ${m.offsetY}px, 0)`;
    });
  }, [theme]);

  return <div ref={ref} className="nuvra-dot-grid" style={gridStyle} aria-hidden="true" data-testid="dot-grid" />;
}

const boardStyle: CSSProperties = { position: 'absolute', inset: 0, pointerEvents: 'none' };

/** Half the side of the world backdrop, in world pixels (inside layout's range). */
export const WORLD_BACKDROP_EXTENT = 4_000_000;

/**
 * An empty box under everything in the world, far larger than any board.
 * The canvas listens to the wheel without being passive, so Chromium keeps a
 * region of every box under it that takes pointer input and rebuilds that
 * region whenever the world's layer changes — every frame of a camera move.
 * Built box by box from thousands of scattered items, that costs seconds per
 * frame; when the first box already covers all the others, each one after
 * it adds nothing and costs next to nothing. It takes no part in anything
 * else: a press on it is a press on the empty canvas.
 */
const backdropStyle: CSSProperties = {
  position: 'absolute',
  left: -WORLD_BACKDROP_EXTENT,
  top: -WORLD_BACKDROP_EXTENT,
  width: 2 * WORLD_BACKDROP_EXTENT,
  height: 2 * WORLD_BACKDROP_EXTENT,
};

/**
 * The board element and the world inside it. `children` is the elements
 * layer; it renders on its own schedule and is never re-rendered by camera
 * motion.
 */
export function WorldLayer({ children }: { children?: ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  const [worldStyle] = useState<CSSProperties>(() => {
    const s = useBoardStore.getState();
    return {
      position: 'absolute',
      inset: 0,
      transformOrigin: '0 0',
      zIndex: 10,
      pointerEvents: 'auto',
      transform: settledWorldTransform(sanitizeCamera(s.zoom, s.panX, s.panY)),
    };
  });

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const rest = watchCameraRest(() => {
      const s = useBoardStore.getState();
      el.style.transform = settledWorldTransform(sanitizeCamera(s.zoom, s.panX, s.panY));
      el.style.willChange = 'auto';
    });
    const unsubscribe = useBoardStore.subscribe((state, prev) => {
      if (state.zoom === prev.zoom && state.panX === prev.panX && state.panY === prev.panY) return;
      el.style.transform = movingWorldTransform(sanitizeCamera(state.zoom, state.panX, state.panY));
      el.style.willChange = 'transform';
      rest.moved();
    });
    return () => {
      unsubscribe();
      rest.dispose();
    };
  }, []);

  return (
    <main id="board" style={boardStyle}>
      <div id="world" ref={ref} style={worldStyle}>
        <div className="world-backdrop" data-world-backdrop="true" style={backdropStyle} aria-hidden="true" />
        {children}
      </div>
    </main>
  );
}
