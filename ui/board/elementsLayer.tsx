// elementsLayer: every board item as page elements inside the world element,
// in paint order.
//
// Items outside the view cost nothing: the layer mounts only the items whose
// box meets the view grown by half its size on every side (viewCull.ts),
// and renders again only when that rectangle moves.
//
// From far away (zoom under FULL_DETAIL_ZOOM) items are drawn in their light
// form (items/liteItem.tsx), which a moving camera can repaint thousands of
// times a second, and from very far away (under FAR_CANVAS_ZOOM) they are
// drawn into one canvas (items/farCanvas.tsx). Selected items, the item being
// edited, the ends of a connection being drawn and the node card under the
// pointer stay page elements, the last three with their full renderer.
import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties } from 'react';
import { FULL_DETAIL_ZOOM, TEXT_DETAIL_ZOOM, isItemInCull, nearestMiddleFirst, type Rect } from './items/culling';
import { ContentBoundary, UndrawableItem } from './items/contentBoundary';
import { useItemDrag } from './items/itemDrag';
import { editingIdFor } from './items/itemStyle';
import { connectionMayShow, itemsById } from './connectionsPaths';
import { FAR_CANVAS_ZOOM, FarCanvas, farConnections, type FarConnection } from './items/farCanvas';
import { ItemView } from './items/itemView';
import { LiteItem } from './items/liteItem';
import './items/items.css';
import { useBoardStore } from './store';
import type { BoardItem } from './types';
import { useViewCull } from './viewCull';

export { FULL_DETAIL_ZOOM, TEXT_DETAIL_ZOOM };
/** Class of the layer while the camera moves (cheaper image filtering, see items.css). */
export const MOVING_CLASS = 'is-moving';
/** Below this zoom a light item's border and rounded corners are under a pixel or two and are left out (items.css). */
export const FLAT_ZOOM = 0.1;

/**
 * Whether the board drops what is expensive to paint while the camera moves
 * (items.css): the real app (WebKitGTK without accelerated compositing)
 * paints every visible item on every frame. Chromium moves the board as one
 * composited layer without painting it again, and switching would make it
 * paint everything at the start and the end of every move.
 */
const repaintsEveryFrame = typeof navigator === 'undefined' || !/Chrom(e|ium)\//.test(navigator.userAgent);

// One grid cell at the world origin: light items are placed in it by their
// margins, full items by left and top as absolutely positioned children.
const layerStyle: CSSProperties = {
  position: 'absolute',
  inset: 0,
  zIndex: 10,
  display: 'grid',
  gridTemplateColumns: '0px',
  gridTemplateRows: '0px',
  justifyItems: 'start',
  alignItems: 'start',
};

/**
 * Items that came into view mounted per frame in an engine that paints every
 * item on every frame. Zooming out can bring thousands into view at once;
 * mounted in one go they stop the real app's camera for a second or more.
 * The nearest to the middle of the view come first. Chromium lays out and
 * rasterises the whole board again after each change of the page, so there
 * one change is cheaper than many.
 */
export const MOUNT_BATCH = 250;

/**
 * The ids of the items in the cull that are in the page: all of them once
 * they have come in, batch by batch, one batch per frame.
 */
function useMountedInCull(items: BoardItem[], cull: Rect): Set<string> {
  const mountedRef = useRef<Set<string> | null>(null);
  // What may still come in before the next frame: renders between two
  // frames (a selection, a hover) bring nothing in ahead of time.
  const budgetRef = useRef(MOUNT_BATCH);
  const [, nextBatch] = useState(0);
  const inCull = items.filter((item) => isItemInCull(item, cull));
  const first = mountedRef.current === null;
  const mounted = mountedRef.current ?? new Set<string>();
  mountedRef.current = mounted;
  const wanted = new Set(inCull.map((item) => item.id));
  for (const id of mounted) if (!wanted.has(id)) mounted.delete(id);
  const missing = inCull.filter((item) => !mounted.has(item.id));
  let waiting = 0;
  if (first || !repaintsEveryFrame || missing.length <= MOUNT_BATCH) {
    for (const item of missing) mounted.add(item.id);
  } else {
    nearestMiddleFirst(missing, cull);
    const take = budgetRef.current;
    budgetRef.current = 0;
    for (const item of missing.slice(0, take)) mounted.add(item.id);
    waiting = missing.length - take;
  }
  useEffect(() => {
    if (waiting <= 0) return;
    const frame = requestAnimationFrame(() => {
      budgetRef.current = MOUNT_BATCH;
      nextBatch((n) => n + 1);
    });
    return () => cancelAnimationFrame(frame);
  });
  return mounted;
}

const NO_ITEMS: BoardItem[] = [];
const NO_CONNECTIONS: FarConnection[] = [];

export function ElementsLayer() {
  const items = useBoardStore((s) => s.items);
  const selectedIds = useBoardStore((s) => s.selectedIds);
  const tool = useBoardStore((s) => s.tool);
  const theme = useBoardStore((s) => s.theme);
  const editingTextId = useBoardStore((s) => s.editingTextId);
  const connectFrom = useBoardStore((s) => s.activeConnecting?.fromId ?? null);
  const connectTo = useBoardStore((s) => s.activeConnecting?.targetId ?? null);
  const connections = useBoardStore((s) => s.connections);
  const selectedConnectionId = useBoardStore((s) => s.selectedConnectionId);
  const updateItemText = useBoardStore((s) => s.updateItemText);
  const updateTextItem = useBoardStore((s) => s.updateTextItem);
  const beginDrag = useItemDrag();
  const layerRef = useRef<HTMLDivElement>(null);
  const cull = useViewCull((moving) => {
    if (repaintsEveryFrame) layerRef.current?.classList.toggle(MOVING_CLASS, moving);
  });
  const [hoveredNode, setHoveredNode] = useState<string | null>(null);
  const endHover = useCallback((id: string) => setHoveredNode((current) => (current === id ? null : current)), []);

  const full = cull.zoom >= FULL_DETAIL_ZOOM;
  const showText = cull.zoom >= TEXT_DETAIL_ZOOM;
  useEffect(() => {
    if (full) setHoveredNode(null);
  }, [full]);
  const selected = new Set(selectedIds);
  const far = cull.zoom < FAR_CANVAS_ZOOM;
  const mounted = useMountedInCull(far ? NO_ITEMS : items, cull.rect);
  const editingBase = editingTextId?.endsWith(':title') ? editingTextId.slice(0, -':title'.length) : editingTextId;
  // Items with a gesture or an editor of their own stay page elements at every zoom.
  const ownElement = (item: BoardItem) =>
    selected.has(item.id) || item.id === editingBase || item.id === connectFrom || item.id === connectTo || item.id === hoveredNode;
  const canvasKey = far ? `${selectedIds.join(',')}|${editingBase}|${connectFrom}|${connectTo}|${hoveredNode}` : '';
  // canvasKey stands for what ownElement reads.
  const inCanvas = useMemo(() => (far ? items.filter((item) => isItemInCull(item, cull.rect) && !ownElement(item)) : NO_ITEMS), [far, items, cull.rect, canvasKey]);
  const connectionsInCanvas = useMemo(() => {
    if (!far) return NO_CONNECTIONS;
    return farConnections(connections, itemsById(items), (c, from, to) => c.id !== selectedConnectionId && connectionMayShow(from, to, cull.rect));
  }, [far, items, connections, selectedConnectionId, cull.rect]);

  return (
    <div id="elements-container" ref={layerRef} style={layerStyle} data-detail={cull.zoom < FLAT_ZOOM ? 'flat' : undefined}>
      {far && (
        <ContentBoundary content={inCanvas} label="the far-away board" fallback={null}>
          <FarCanvas items={inCanvas} connections={connectionsInCanvas} cull={cull.rect} zoom={cull.zoom} theme={theme} tool={tool} onBeginDrag={beginDrag} onNodeHover={setHoveredNode} />
        </ContentBoundary>
      )}
      {items.map((item) => {
        const isSelected = selected.has(item.id);
        if (far) {
          if (!ownElement(item)) return null;
        } else if (item.id !== editingBase && !mounted.has(item.id) && !(isSelected && isItemInCull(item, cull.rect))) {
          // The edited item stays mounted wherever the camera goes: its
          // focused text must not be cut off. A selected item in view does
          // not wait for its batch; out of view it goes like any other, so a
          // gesture on a selection of thousands renders only what can be seen
          // (gestures listen on the window, not on the items).
          return null;
        }
        const connecting = item.id === connectFrom || item.id === connectTo;
        if (!full && item.id !== editingBase && !connecting && item.id !== hoveredNode) {
          return (
            <ContentBoundary key={item.id} content={item} label={`item "${item.id}"`} fallback={<UndrawableItem item={item} />}>
              <LiteItem
                item={item}
                tool={tool}
                theme={theme}
                showText={showText}
                onBeginDrag={beginDrag}
                onNodeHover={setHoveredNode}
              />
            </ContentBoundary>
          );
        }
        return (
          <ContentBoundary key={item.id} content={item} label={`item "${item.id}"`} fallback={<UndrawableItem item={item} />}>
            <ItemView
              item={item}
              isSelected={isSelected}
              tool={tool}
              theme={theme}
              editingTextId={editingIdFor(item.id, editingTextId)}
              connectSource={item.id === connectFrom}
              connectTarget={item.id === connectTo}
              startHovered={!full && item.id === hoveredNode}
              onHoverEnd={endHover}
              onBeginDrag={beginDrag}
              updateItemText={updateItemText}
              updateTextItem={updateTextItem}
            />
          </ContentBoundary>
        );
      })}
    </div>
  );
}

/** The layer under its own name, for readers who search for it. */
export const elementsLayer = ElementsLayer;
