// elementsLayer: every board item as page elements inside the world element,
// in paint order.
//
// Items outside the view cost nothing: the layer mounts only the items whose
// box meets the view grown by half its size on every side. The camera moves
// by the world element's transform alone, so this layer ignores camera
// changes until the camera settles (the world's settle delay) or the view
// leaves the grown rectangle; only then does it render, once.
import { useLayoutEffect, useRef, useState, type CSSProperties } from 'react';
import { WORLD_SETTLE_MS } from './canvasView';
import { CULL_MARGIN, containsRect, grow, isItemInCull, viewRect, type Rect } from './items/culling';
import { useItemDrag } from './items/itemDrag';
import { editingIdFor } from './items/itemStyle';
import { ItemView } from './items/itemView';
import './items/items.css';
import { useBoardStore } from './store';
import type { BoardState } from './store';

const layerStyle: CSSProperties = { position: 'absolute', inset: 0, zIndex: 10 };

function windowSize(): { width: number; height: number } {
  if (typeof window === 'undefined') return { width: 1200, height: 800 };
  return { width: window.innerWidth || 1200, height: window.innerHeight || 800 };
}

function currentView(state: Pick<BoardState, 'zoom' | 'panX' | 'panY'>): Rect {
  const { width, height } = windowSize();
  return viewRect(state, width, height);
}

function cullFor(state: Pick<BoardState, 'zoom' | 'panX' | 'panY'>): Rect {
  return grow(currentView(state), CULL_MARGIN);
}

function sameRect(a: Rect, b: Rect): boolean {
  return a.left === b.left && a.top === b.top && a.right === b.right && a.bottom === b.bottom;
}

/** The cull rectangle, following the camera only when it settles or leaves the margin. */
function useCullRect(): Rect {
  const [cull, setCull] = useState<Rect>(() => cullFor(useBoardStore.getState()));
  const cullRef = useRef(cull);
  cullRef.current = cull;

  useLayoutEffect(() => {
    let settleTimer: ReturnType<typeof setTimeout> | null = null;
    const update = () => {
      const next = cullFor(useBoardStore.getState());
      if (!sameRect(next, cullRef.current)) {
        cullRef.current = next;
        setCull(next);
      }
    };
    const settle = () => {
      settleTimer = null;
      update();
    };
    const unsubscribe = useBoardStore.subscribe((state, prev) => {
      if (state.zoom === prev.zoom && state.panX === prev.panX && state.panY === prev.panY) return;
      if (settleTimer !== null) clearTimeout(settleTimer);
      settleTimer = setTimeout(settle, WORLD_SETTLE_MS);
      if (!containsRect(cullRef.current, currentView(state))) update();
    });
    const onResize = () => update();
    window.addEventListener('resize', onResize);
    return () => {
      unsubscribe();
      window.removeEventListener('resize', onResize);
      if (settleTimer !== null) clearTimeout(settleTimer);
    };
  }, []);

  return cull;
}

export function ElementsLayer() {
  const items = useBoardStore((s) => s.items);
  const selectedIds = useBoardStore((s) => s.selectedIds);
  const tool = useBoardStore((s) => s.tool);
  const theme = useBoardStore((s) => s.theme);
  const editingTextId = useBoardStore((s) => s.editingTextId);
  const connectFrom = useBoardStore((s) => s.activeConnecting?.fromId ?? null);
  const connectTo = useBoardStore((s) => s.activeConnecting?.targetId ?? null);
  const updateItemText = useBoardStore((s) => s.updateItemText);
  const updateTextItem = useBoardStore((s) => s.updateTextItem);
  const beginDrag = useItemDrag();
  const cull = useCullRect();

  const selected = new Set(selectedIds);
  const editingBase = editingTextId?.endsWith(':title') ? editingTextId.slice(0, -':title'.length) : editingTextId;

  return (
    <div id="elements-container" style={layerStyle}>
      {items.map((item) => {
        const isSelected = selected.has(item.id);
        // Selected and edited items stay mounted wherever the camera goes:
        // their gestures and focused text must not be cut off.
        if (!isSelected && item.id !== editingBase && !isItemInCull(item, cull)) return null;
        return (
          <ItemView
            key={item.id}
            item={item}
            isSelected={isSelected}
            tool={tool}
            theme={theme}
            editingTextId={editingIdFor(item.id, editingTextId)}
            connectSource={item.id === connectFrom}
            connectTarget={item.id === connectTo}
            onBeginDrag={beginDrag}
            updateItemText={updateItemText}
            updateTextItem={updateTextItem}
          />
        );
      })}
    </div>
  );
}

/** The layer under its own name, for readers who search for it. */
export const elementsLayer = ElementsLayer;
