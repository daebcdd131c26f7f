// elementsLayer: every board item as page elements inside the world element,
// in paint order.
//
// Items outside the view cost nothing: the layer mounts only the items whose
// box meets the view grown by half its size on every side (viewCull.ts),
// and renders again only when that rectangle moves.
//
// From far away (zoom under FULL_DETAIL_ZOOM) items are drawn in their light
// form (items/liteItem.tsx), which a moving camera can repaint thousands of
// times a second; the item being edited, the ends of a connection being drawn
// and the node card under the pointer keep their full renderer.
import { useCallback, useEffect, useRef, useState, type CSSProperties } from 'react';
import { FULL_DETAIL_ZOOM, TEXT_DETAIL_ZOOM, isItemInCull } from './items/culling';
import { useItemDrag } from './items/itemDrag';
import { editingIdFor } from './items/itemStyle';
import { ItemView } from './items/itemView';
import { LiteItem } from './items/liteItem';
import './items/items.css';
import { useBoardStore } from './store';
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
const cheapPicturesWhileMoving = typeof navigator === 'undefined' || !/Chrom(e|ium)\//.test(navigator.userAgent);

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
  const layerRef = useRef<HTMLDivElement>(null);
  const cull = useViewCull((moving) => {
    if (cheapPicturesWhileMoving) layerRef.current?.classList.toggle(MOVING_CLASS, moving);
  });
  const [hoveredNode, setHoveredNode] = useState<string | null>(null);
  const endHover = useCallback((id: string) => setHoveredNode((current) => (current === id ? null : current)), []);

  const full = cull.zoom >= FULL_DETAIL_ZOOM;
  const showText = cull.zoom >= TEXT_DETAIL_ZOOM;
  useEffect(() => {
    if (full) setHoveredNode(null);
  }, [full]);
  const selected = new Set(selectedIds);
  const editingBase = editingTextId?.endsWith(':title') ? editingTextId.slice(0, -':title'.length) : editingTextId;

  return (
    <div id="elements-container" ref={layerRef} style={layerStyle} data-detail={cull.zoom < FLAT_ZOOM ? 'flat' : undefined}>
      {items.map((item) => {
        const isSelected = selected.has(item.id);
        // Selected and edited items stay mounted wherever the camera goes:
        // their gestures and focused text must not be cut off.
        if (!isSelected && item.id !== editingBase && !isItemInCull(item, cull.rect)) return null;
        const connecting = item.id === connectFrom || item.id === connectTo;
        if (!full && item.id !== editingBase && !connecting && item.id !== hoveredNode) {
          return (
            <LiteItem
              key={item.id}
              item={item}
              tool={tool}
              theme={theme}
              showText={showText}
              onBeginDrag={beginDrag}
              onNodeHover={setHoveredNode}
            />
          );
        }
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
            startHovered={!full && item.id === hoveredNode}
            onHoverEnd={endHover}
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
