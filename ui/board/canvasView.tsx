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
import { useBoardStore } from './store';

export const WORLD_SETTLE_MS = 140;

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
    let settleTimer: ReturnType<typeof setTimeout> | null = null;
    const settle = () => {
      settleTimer = null;
      const s = useBoardStore.getState();
      el.style.transform = settledWorldTransform(sanitizeCamera(s.zoom, s.panX, s.panY));
      el.style.willChange = 'auto';
    };
    const unsubscribe = useBoardStore.subscribe((state, prev) => {
      if (state.zoom === prev.zoom && state.panX === prev.panX && state.panY === prev.panY) return;
      el.style.transform = movingWorldTransform(sanitizeCamera(state.zoom, state.panX, state.panY));
      el.style.willChange = 'transform';
      if (settleTimer !== null) clearTimeout(settleTimer);
      settleTimer = setTimeout(settle, WORLD_SETTLE_MS);
    });
    return () => {
      unsubscribe();
      if (settleTimer !== null) clearTimeout(settleTimer);
    };
  }, []);

  return (
    <main id="board" style={boardStyle}>
      <div id="world" ref={ref} style={worldStyle}>
        {children}
      </div>
    </main>
  );
}
