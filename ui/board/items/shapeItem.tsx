// Shapes: lines and arrows are outlines like strokes; rectangles, circles and
// ovals are closed boxes that carry an editable label.
import { useEffect, useMemo, useState, type CSSProperties, type MouseEvent as ReactMouseEvent } from 'react';
import { EditableText } from '../../text';
import { textColorOnFill } from '../colors';
import { styleWithNamedCursor, toolCursors } from '../cursors';
import { useBoardStore } from '../store';
import { NOT_ALLOWED, PLACEMENT_AND_SIZE, isPassiveTool, useContentRecord, type ItemRenderProps } from './itemStyle';
import { VectorItem, isLineLike } from './vectorItem';

export const SHAPE_LABEL_PLACEHOLDER = 'Double-click to add text';

/** The editable label over a closed shape. */
export function ShapeLabel({ item, isSelected, tool, theme, editingTextId, updateItemText }: ItemRenderProps) {
  const passive = isPassiveTool(tool);
  const mayEdit = !item.locked && !passive && tool !== 'draw';
  // A label double-clicked in the far-away form arrives here already being edited.
  const [labelEditing, setLabelEditing] = useState(() => isSelected && mayEdit && editingTextId === item.id);
  const [hovered, setHovered] = useState(false);

  // Turning passive or losing the selection ends this label's editing. Only
  // an editing id that names this shape is cleared: labels mount whenever the
  // camera brings them into view, and must not end another item's editing.
  useEffect(() => {
    if (!passive && isSelected) return;
    setLabelEditing(false);
    const store = useBoardStore.getState();
    if (store.editingTextId === item.id) store.setEditingTextId(null);
  }, [passive, isSelected, item.id]);

  const startEditing = (e: ReactMouseEvent) => {
    e.stopPropagation();
    if (!mayEdit) return;
    const store = useBoardStore.getState();
    store.select([item.id]);
    setLabelEditing(true);
    store.setEditingTextId(item.id);
  };

  const hasText = Boolean(item.text);
  const labelStyle: CSSProperties = {
    position: 'absolute',
    inset: 0,
    display: 'flex',
    alignItems: 'center',
    justifyContent: 'center',
    textAlign: 'center',
    whiteSpace: 'pre-wrap',
    padding: 12,
    boxSizing: 'border-box',
    pointerEvents: passive ? 'none' : undefined,
    cursor: labelEditing ? toolCursors.text : item.locked ? NOT_ALLOWED : toolCursors.grab,
  };
  const textStyle: CSSProperties = {
    outline: 'none',
    fontFamily: 'ui-monospace, SFMono-Regular, Menlo, Consolas, monospace',
    fontSize: 16,
    lineHeight: 1.35,
    color: textColorOnFill(item.fill, theme),
    overflowWrap: 'anywhere',
    overflow: 'hidden',
    opacity: hasText ? 1 : 0.35,
    maxWidth: '100%',
    maxHeight: '100%',
  };

  return (
    <div
      {...styleWithNamedCursor(labelStyle)}
      onMouseDown={(e) => {
        if (labelEditing) e.stopPropagation();
      }}
      onDoubleClick={startEditing}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
    >
      <EditableText
        value={item.text ?? ''}
        editable={labelEditing && mayEdit}
        autoFocus
        className="board-text"
        dataItemId={item.id}
        placeholder={!labelEditing && (isSelected || hovered) ? SHAPE_LABEL_PLACEHOLDER : undefined}
        style={textStyle}
        onInput={(text) => updateItemText(item.id, text)}
        onCommit={(text) => {
          updateItemText(item.id, text);
          setLabelEditing(false);
          useBoardStore.getState().setEditingTextId(null);
        }}
        onMouseDown={() => {
          if (labelEditing) useBoardStore.getState().setEditingTextId(item.id);
        }}
        onDoubleClick={startEditing}
      />
    </div>
  );
}

export function ShapeItem(props: ItemRenderProps) {
  const lineLike = isLineLike(props.item);
  // The label fills the shape's box and draws nothing of its placement or
  // size: moving, turning or resizing the shape leaves it as it is.
  const content = useContentRecord(props.item, PLACEMENT_AND_SIZE);
  const { isSelected, tool, theme, editingTextId, connectSource, connectTarget, onBeginDrag, startHovered, onHoverEnd, updateItemText, updateTextItem } = props;
  const label = useMemo(
    () =>
      lineLike ? null : (
        <ShapeLabel
          item={content}
          isSelected={isSelected}
          tool={tool}
          theme={theme}
          editingTextId={editingTextId}
          connectSource={connectSource}
          connectTarget={connectTarget}
          onBeginDrag={onBeginDrag}
          startHovered={startHovered}
          onHoverEnd={onHoverEnd}
          updateItemText={updateItemText}
          updateTextItem={updateTextItem}
        />
      ),
    [lineLike, content, isSelected, tool, theme, editingTextId, connectSource, connectTarget, onBeginDrag, startHovered, onHoverEnd, updateItemText, updateTextItem],
  );
  return <VectorItem {...props}>{label}</VectorItem>;
}
