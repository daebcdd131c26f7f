// Sticky notes: a coloured note with a drag header, a colour picker and text.
import { useEffect, useMemo, useRef, useState, type CSSProperties, type MouseEvent as ReactMouseEvent } from 'react';
import { EditableText } from '../../text';
import { isDarkColor } from '../colors';
import { styleWithNamedCursor, toolCursors } from '../cursors';
import { useBoardStore } from '../store';
import type { BoardItem, Tool } from '../types';
import { ACCENT, NOT_ALLOWED, PLACEMENT_AND_SIZE, isPassiveTool, sizeOr, useContentRecord, useLatest } from './itemStyle';
import { useLiveRoot } from './liveBox';
import { palettePanelStyle, swatchStyle, useCloseOnOutsidePress } from './palettePanel';

export const STICKY_DEFAULT_SIZE = 220;

export const stickyColorPalette: ReadonlyArray<{ name: string; value: string }> = [
  { name: 'Lilac', value: '#b289ef' },
  { name: 'Butter', value: '#fef08a' },
  { name: 'Peach', value: '#fdba74' },
  { name: 'Mint', value: '#86efac' },
  { name: 'Sky', value: '#93c5fd' },
  { name: 'Rose', value: '#f9a8d4' },
  { name: 'Cream', value: '#f8fafc' },
  { name: 'Obsidian', value: '#27272a' },
];

export interface StickyNoteProps {
  item: BoardItem;
  /** The base style of the item renderer: position and rotation. */
  style: CSSProperties;
  tool: Tool;
  isEditing: boolean;
  beginDrag: (event: ReactMouseEvent) => void;
  updateItemText: (id: string, text: string) => void;
  setEditingTextId: (id: string | null) => void;
}

const dotStyle: CSSProperties = { width: 6, height: 6, borderRadius: '50%' };

export function StickyNote({ item, style, tool, isEditing, beginDrag, updateItemText, setEditingTextId }: StickyNoteProps) {
  const passive = isPassiveTool(tool);
  const noteColor = item.bg || ACCENT;
  const dark = isDarkColor(noteColor);
  const ink = dark ? '#f4f4f5' : '#1a1d21';
  const [pickerOpen, setPickerOpen] = useState(false);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const pickerRef = useRef<HTMLDivElement>(null);
  const rootRef = useLiveRoot<HTMLDivElement>(item.id);

  useEffect(() => {
    if (passive) setPickerOpen(false);
  }, [passive]);
  useCloseOnOutsidePress(pickerOpen && !passive, [pickerRef, buttonRef], () => setPickerOpen(false));

  const rootStyle: CSSProperties = {
    ...style,
    background: noteColor,
    width: sizeOr(item.w, STICKY_DEFAULT_SIZE),
    height: sizeOr(item.h, STICKY_DEFAULT_SIZE),
    borderRadius: 'var(--nuvra-radius)',
    border: `1px solid ${dark ? 'rgba(255,255,255,0.14)' : 'rgba(0,0,0,0.12)'}`,
    boxShadow: '0 10px 15px -3px rgba(0, 0, 0, 0.1), 0 4px 6px -4px rgba(0, 0, 0, 0.1)',
    boxSizing: 'border-box',
    display: 'flex',
    flexDirection: 'column',
    overflow: 'visible',
    userSelect: 'none',
    WebkitUserSelect: 'none',
    cursor: isEditing ? toolCursors.text : tool === 'eraser' ? toolCursors.eraser : item.locked ? NOT_ALLOWED : toolCursors.grab,
  };

  // What is inside the note is drawn again only when something it shows
  // changes, not when the note is moved, turned or resized (it fills the note).
  const content = useContentRecord(item, PLACEMENT_AND_SIZE);
  const latestDrag = useLatest(beginDrag);
  const body = useMemo(
    () => (
      <>
        <div
          className="sticky-drag-handle"
          title="Drag to move sticky note"
          style={{
            width: '100%',
            minHeight: 26,
            padding: '8px 12px 4px',
            boxSizing: 'border-box',
            display: 'flex',
            alignItems: 'center',
            justifyContent: 'space-between',
            flexShrink: 0,
          }}
          onMouseDown={(e) => latestDrag.current(e)}
        >
          <div style={{ display: 'flex', gap: 4, opacity: 0.4 }}>
            <span style={{ ...dotStyle, background: ink }} />
            <span style={{ ...dotStyle, background: ink }} />
            <span style={{ ...dotStyle, background: ink }} />
          </div>
          {!passive && !content.locked && (
            <button
              ref={buttonRef}
              type="button"
              data-sticky-color-btn="true"
              title="Change sticky note color"
              aria-label="Change sticky note color"
              style={{
                width: 16,
                height: 16,
                borderRadius: '50%',
                border: `2px solid ${ink}`,
                background: 'transparent',
                display: 'flex',
                alignItems: 'center',
                justifyContent: 'center',
                padding: 0,
                cursor: 'pointer',
              }}
              onMouseDown={(e) => e.stopPropagation()}
              onDoubleClick={(e) => e.stopPropagation()}
              onClick={(e) => {
                e.stopPropagation();
                setPickerOpen((open) => !open);
              }}
            >
              <span style={{ ...dotStyle, background: ink }} />
            </button>
          )}
        </div>

        {pickerOpen && !passive && (
          <div
            ref={pickerRef}
            data-sticky-color-picker="true"
            style={{ ...palettePanelStyle, right: 8, top: 32 }}
            onClick={(e) => e.stopPropagation()}
            onMouseDown={(e) => e.stopPropagation()}
            onDoubleClick={(e) => e.stopPropagation()}
          >
            {stickyColorPalette.map((entry) => {
              const current = entry.value.toLowerCase() === noteColor.toLowerCase();
              return (
                <button
                  key={entry.value}
                  type="button"
                  title={entry.name}
                  aria-label={`Sticky color ${entry.name}`}
                  aria-pressed={current}
                  className="palette-swatch"
                  style={{
                    ...swatchStyle(entry.value, 20, current),
                    border: `1px solid ${current ? '#ffffff' : 'rgba(255,255,255,0.3)'}`,
                  }}
                  onClick={() => {
                    useBoardStore.getState().updateItemStyle(content.id, { bg: entry.value });
                    setPickerOpen(false);
                  }}
                >
                  {current && <span style={{ ...dotStyle, background: isDarkColor(entry.value) ? '#ffffff' : '#09090b' }} />}
                </button>
              );
            })}
          </div>
        )}

        <EditableText
          value={content.text ?? ''}
          editable={isEditing}
          autoFocus={isEditing}
          dataItemId={content.id}
          className="sticky-text"
          style={{
            flex: '1 1 auto',
            minHeight: 0,
            padding: '0 14px 14px',
            overflow: 'auto',
            whiteSpace: 'pre-wrap',
            fontSize: 18,
            lineHeight: 1.4,
            color: ink,
            overflowWrap: 'anywhere',
            outline: 'none',
            userSelect: isEditing ? 'text' : 'none',
            WebkitUserSelect: isEditing ? 'text' : 'none',
          }}
          onInput={(text) => updateItemText(content.id, text)}
          onCommit={(text) => {
            updateItemText(content.id, text);
            if (useBoardStore.getState().editingTextId === content.id) setEditingTextId(null);
          }}
        />
      </>
    ),
    // latestDrag is a stable ref.
    [content, passive, ink, noteColor, pickerOpen, isEditing, updateItemText, setEditingTextId],
  );

  return (
    <div
      ref={rootRef}
      className="board-item sticky-note"
      data-layer-type="sticky"
      {...styleWithNamedCursor(rootStyle)}
      onMouseDown={(e) => {
        if (!isEditing) beginDrag(e);
      }}
      onDoubleClick={(e) => {
        if (item.locked || passive) return;
        e.stopPropagation();
        useBoardStore.getState().select([item.id]);
        setEditingTextId(item.id);
      }}
    >
      {body}
    </div>
  );
}
