// Board containers ("Artboard"): a dashed frame with a title chip above it.
// Dragging the frame carries the items whose centres lie inside it.
import { useMemo, type CSSProperties, type MouseEvent as ReactMouseEvent } from 'react';
import type { BoardItem, Theme, Tool } from '../types';
import { EditableText } from '../../text';
import { styleWithNamedCursor, toolCursors } from '../cursors';
import { SvgIcon } from '../icons';
import { useBoardStore } from '../store';
import { ACCENT, NOT_ALLOWED, PLACEMENT_AND_SIZE, baseItemStyle, isPassiveTool, titleKey, useContentRecord, useLatest, type ItemRenderProps } from './itemStyle';

export const DEFAULT_CONTAINER_TITLE = 'Board';

/** The colours of a container's frame and title chip in `theme` (a selected one has accent borders). */
export function containerColors(theme: Theme) {
  const light = theme === 'light';
  return {
    frameBorder: light ? 'rgba(0,0,0,0.2)' : 'rgba(255,255,255,0.2)',
    frameFill: light ? 'rgba(0,0,0,0.015)' : 'rgba(255,255,255,0.015)',
    chipBorder: light ? 'rgba(0,0,0,0.12)' : 'rgba(255,255,255,0.12)',
    chipFill: light ? 'rgba(255,255,255,0.92)' : 'rgba(20,20,26,0.92)',
    chipInk: light ? '#18181b' : '#f4f4f5',
  };
}

/** The frame's cursor: the hand grabs it too (unlike other items), a locked one refuses. */
export function containerCursor(item: BoardItem, tool: Tool, cursors: { grab: string; eraser: string } = toolCursors): string {
  return tool === 'eraser' ? cursors.eraser : tool === 'hand' ? cursors.grab : item.locked ? NOT_ALLOWED : cursors.grab;
}

export function BoardContainer({ item, isSelected, tool, theme, editingTextId, onBeginDrag }: ItemRenderProps) {
  const light = theme === 'light';
  const colors = containerColors(theme);
  const passive = isPassiveTool(tool);
  const key = titleKey(item.id);
  const titleEditing = editingTextId === key && !item.locked && !passive;

  const frameStyle: CSSProperties = {
    ...baseItemStyle(item, tool),
    borderRadius: 24,
    border: `2px dashed ${isSelected ? ACCENT : colors.frameBorder}`,
    background: colors.frameFill,
    boxShadow: light ? '0 10px 30px -10px rgba(0,0,0,0.05)' : '0 10px 30px -10px rgba(0,0,0,0.3)',
    boxSizing: 'border-box',
    cursor: containerCursor(item, tool),
  };
  // The title chip draws nothing of the frame's placement or size: moving or
  // resizing the frame leaves it as it is, and its handlers reach the latest
  // record.
  const content = useContentRecord(item, PLACEMENT_AND_SIZE);
  const latest = useLatest(item);
  const latestDrag = useLatest(onBeginDrag);
  const chip = useMemo(() => {
    const chipStyle: CSSProperties = {
      position: 'absolute',
      top: -32,
      left: 12,
      display: 'flex',
      alignItems: 'center',
      gap: 8,
      padding: '4px 12px',
      borderRadius: 12,
      border: `1px solid ${isSelected ? ACCENT : colors.chipBorder}`,
      background: colors.chipFill,
      color: colors.chipInk,
      backdropFilter: 'blur(8px)',
      WebkitBackdropFilter: 'blur(8px)',
      pointerEvents: 'auto',
      whiteSpace: 'nowrap',
    };

    const onChipMouseDown = (e: ReactMouseEvent) => {
      if (titleEditing) {
        // The frame below would start a drag.
        e.stopPropagation();
        return;
      }
      latestDrag.current(e, latest.current);
    };
    const onChipDoubleClick = (e: ReactMouseEvent) => {
      if (content.locked || passive) return;
      e.stopPropagation();
      const store = useBoardStore.getState();
      store.select([content.id]);
      store.setEditingTextId(key);
    };

    return (
      <div className="artboard-title" style={chipStyle} onMouseDown={onChipMouseDown} onDoubleClick={onChipDoubleClick}>
        <SvgIcon name="board" size={14} className="nuvra-icon-14" />
        <EditableText
          value={content.title || DEFAULT_CONTAINER_TITLE}
          editable={titleEditing}
          autoFocus={titleEditing}
          dataItemId={content.id}
          style={{ fontWeight: 700, fontSize: 12, outline: 'none', cursor: titleEditing ? toolCursors.text : 'inherit' }}
          onInput={(text) => useBoardStore.getState().updateItemTitle(content.id, text)}
          onCommit={(text) => {
            useBoardStore.getState().updateItemTitle(content.id, text);
            const store = useBoardStore.getState();
            if (store.editingTextId === key) store.setEditingTextId(null);
          }}
        />
      </div>
    );
    // latest and latestDrag are stable refs.
  }, [content, isSelected, colors.chipBorder, colors.chipFill, colors.chipInk, titleEditing, passive, key]);

  return (
    <div
      className="board-item artboard-container"
      data-layer-type="board"
      data-item-id={item.id}
      {...styleWithNamedCursor(frameStyle)}
      onMouseDown={(e) => onBeginDrag(e, item)}
    >
      {chip}
    </div>
  );
}
