// itemView: one board item, dispatched on its kind. Memoised: an item renders
// again only when its record, its selection, the tool, the theme, or an
// editing or connecting state that concerns it changes.
import { memo, type MouseEvent as ReactMouseEvent } from 'react';
import { useBoardStore } from '../store';
import { BoardContainer } from './boardContainer';
import { ImageItem } from './imageItem';
import { baseItemStyle, isEditingItemText, type ItemRenderProps } from './itemStyle';
import { NodeCard } from './nodeCard';
import { ShapeItem } from './shapeItem';
import { StickyNote } from './stickyNote';
import { StrokeItem } from './strokeItem';
import { TextItem } from './textItem';

const setEditingTextId = (id: string | null) => useBoardStore.getState().setEditingTextId(id);

function ItemViewBody(props: ItemRenderProps) {
  const { item, tool, editingTextId, onBeginDrag, updateItemText } = props;
  if (item.hidden) return null;
  switch (item.kind) {
    case 'node':
      return <NodeCard {...props} />;
    case 'sticky':
      return (
        <StickyNote
          item={item}
          style={baseItemStyle(item, tool)}
          tool={tool}
          isEditing={isEditingItemText(item, editingTextId, tool)}
          beginDrag={(e: ReactMouseEvent) => onBeginDrag(e, item)}
          updateItemText={updateItemText}
          setEditingTextId={setEditingTextId}
        />
      );
    case 'text':
      return <TextItem {...props} />;
    case 'image':
      return <ImageItem {...props} />;
    case 'stroke':
      return <StrokeItem {...props} />;
    case 'shape':
      return <ShapeItem {...props} />;
    case 'board':
      return <BoardContainer {...props} />;
    default:
      return null;
  }
}

export const ItemView = memo(ItemViewBody);
/** The renderer under its own name, for readers who search for it. */
export const itemView = ItemView;
