// Image items: the picture fitted into the item's box.
import { useMemo, type CSSProperties } from 'react';
import { styleWithNamedCursor } from '../cursors';
import { baseItemStyle, type ItemRenderProps } from './itemStyle';
import { useLiveRoot } from './liveBox';

const imgStyle: CSSProperties = {
  width: '100%',
  height: '100%',
  objectFit: 'contain',
  pointerEvents: 'none',
  display: 'block',
};

export function ImageItem({ item, tool, onBeginDrag }: ItemRenderProps) {
  const style: CSSProperties = {
    ...baseItemStyle(item, tool),
    background: 'transparent',
    border: 'none',
    boxShadow: 'none',
    borderRadius: 0,
    overflow: 'visible',
    boxSizing: 'border-box',
  };
  // Moving or turning the picture leaves the image element as it is.
  const rootRef = useLiveRoot<HTMLDivElement>(item.id);
  const picture = useMemo(() => <img src={item.src} alt="" draggable={false} decoding="async" style={imgStyle} />, [item.src]);
  return (
    <div ref={rootRef} className="board-item" data-layer-type="image" {...styleWithNamedCursor(style)} onMouseDown={(e) => onBeginDrag(e, item)}>
      {picture}
    </div>
  );
}
