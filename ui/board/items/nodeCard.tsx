// Mind-map nodes: a coloured card with an editable title and body, a colour
// popover, delete and add-child buttons, and four anchors from which
// connections are dragged. A hover halo 20 px around the card keeps the
// controls up while the pointer travels to them.
import {
  useEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent as ReactKeyboardEvent,
  type MouseEvent as ReactMouseEvent,
  type Dispatch,
  type RefObject,
  type SetStateAction,
} from 'react';
import { EditableText } from '../../text';
import { isDarkColor } from '../colors';
import { styleWithNamedCursor, toolCursors } from '../cursors';
import { connectionAnchor, nodeColorPalette } from '../geometry';
import { SvgIcon } from '../icons';
import { useBoardStore } from '../store';
import type { AnchorSide, BoardItem } from '../types';
import {
  ACCENT,
  DEFAULT_CURSOR,
  NOT_ALLOWED,
  PLACEMENT_AND_SIZE,
  isEditingItemText,
  isPassiveTool,
  sizeOr,
  useContentRecord,
  useLatest,
  type ItemRenderProps,
} from './itemStyle';
import { palettePanelStyle, swatchStyle, useCloseOnOutsidePress } from './palettePanel';

export const NODE_DEFAULT_SIZE = 200;
export const NODE_TITLE_FALLBACK = 'name';
export const HOVER_CLEAR_MS = 280;
const EMERALD_400 = 'oklch(76.5% .177 163.223)';

export function nodeCardColor(item: BoardItem): string {
  return item.color || item.bg || ACCENT;
}

const ANCHORS: ReadonlyArray<{ side: Exclude<AnchorSide, 'auto'>; title: string; place: CSSProperties }> = [
  { side: 'top', title: 'Drag to connect from Top', place: { left: '50%', top: -7 } },
  { side: 'right', title: 'Drag to connect or create child node (Right)', place: { left: 'calc(100% + 7px)', top: '50%' } },
  { side: 'bottom', title: 'Drag to connect from Bottom', place: { left: '50%', top: 'calc(100% + 7px)' } },
  { side: 'left', title: 'Drag to connect from Left', place: { left: -7, top: '50%' } },
];
const ANCHOR_DOT = 10;
const ANCHOR_REACH = 12;

function faceShadow(light: boolean): string {
  return light
    ? '0 10px 24px rgba(0, 0, 0, 0.16), inset 0 1px 0 rgba(255, 255, 255, 0.42)'
    : '0 12px 28px rgba(0, 0, 0, 0.45), inset 0 1px 0 rgba(255, 255, 255, 0.24)';
}

function anchorShadow(light: boolean): string {
  return light
    ? '0 0 0 1.5px rgba(255,255,255,0.85), 0 2px 5px rgba(0,0,0,0.28)'
    : '0 0 0 1.5px rgba(0,0,0,0.65), 0 2px 5px rgba(0,0,0,0.5)';
}

function NodeTitle({ item, ink }: { item: BoardItem; ink: string }) {
  const [editing, setEditing] = useState(false);
  const finished = useRef(false);
  const shown = item.title || NODE_TITLE_FALLBACK;

  const save = (value: string) => {
    if (finished.current) return;
    finished.current = true;
    useBoardStore.getState().updateItemTitle(item.id, value.trim() || NODE_TITLE_FALLBACK);
    setEditing(false);
  };
  const cancel = () => {
    finished.current = true;
    setEditing(false);
  };

  if (editing) {
    return (
      <input
        autoFocus
        defaultValue={shown}
        aria-label="Node title"
        style={{
          fontWeight: 800,
          fontSize: 16,
          background: 'transparent',
          border: 'none',
          borderBottom: `2px solid ${ink}`,
          color: ink,
          width: '100%',
          minWidth: 0,
          outline: 'none',
          padding: 0,
        }}
        onMouseDown={(e) => e.stopPropagation()}
        onKeyDown={(e: ReactKeyboardEvent<HTMLInputElement>) => {
          if (e.key === 'Enter') save(e.currentTarget.value);
          else if (e.key === 'Escape') cancel();
        }}
        onBlur={(e) => save(e.currentTarget.value)}
      />
    );
  }
  return (
    <span
      title="Double-click to edit title"
      style={{
        fontWeight: 800,
        fontSize: 16,
        letterSpacing: '-0.025em',
        color: ink,
        overflow: 'hidden',
        textOverflow: 'ellipsis',
        whiteSpace: 'nowrap',
        minWidth: 0,
        userSelect: 'text',
        WebkitUserSelect: 'text',
      }}
      onDoubleClick={(e) => {
        e.stopPropagation();
        finished.current = false;
        setEditing(true);
      }}
    >
      {shown}
    </span>
  );
}

export function NodeCard({
  item,
  isSelected,
  tool,
  theme,
  editingTextId,
  connectSource,
  connectTarget,
  onBeginDrag,
  startHovered = false,
  onHoverEnd,
}: ItemRenderProps) {
  const light = theme === 'light';
  const passive = isPassiveTool(tool);
  const editing = isEditingItemText(item, editingTextId, tool);
  const cardColor = nodeCardColor(item);

  const [hovered, setHovered] = useState(startHovered);
  const [popoverOpen, setPopoverOpen] = useState(false);
  const clearTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const colorButtonRef = useRef<HTMLButtonElement>(null);
  const popoverRef = useRef<HTMLDivElement>(null);

  const cancelClear = () => {
    if (clearTimer.current !== null) clearTimeout(clearTimer.current);
    clearTimer.current = null;
  };
  const enter = () => {
    cancelClear();
    setHovered(true);
  };
  const leave = () => {
    cancelClear();
    clearTimer.current = setTimeout(() => {
      clearTimer.current = null;
      setHovered(false);
      onHoverEnd?.(item.id);
    }, HOVER_CLEAR_MS);
  };

  useEffect(() => cancelClear, []);
  useEffect(() => {
    if (!passive) return;
    cancelClear();
    setHovered(false);
    setPopoverOpen(false);
  }, [passive]);
  useCloseOnOutsidePress(popoverOpen && !passive, [popoverRef, colorButtonRef], () => setPopoverOpen(false));

  const showControls = !passive && (hovered || isSelected);
  const showAnchors = !passive && (isSelected || hovered || Boolean(connectSource));
  const ringStyle: CSSProperties = connectTarget
    ? { outline: `4px solid ${EMERALD_400}`, outlineOffset: 2 }
    : isSelected
      ? { outline: '2px solid rgba(0,0,0,0.4)', outlineOffset: 0 }
      : {};

  const rootStyle: CSSProperties = {
    position: 'absolute',
    left: item.x,
    top: item.y,
    width: sizeOr(item.w, NODE_DEFAULT_SIZE),
    height: sizeOr(item.h, NODE_DEFAULT_SIZE),
    borderRadius: 20,
    background: cardColor,
    padding: '16px 18px',
    boxSizing: 'border-box',
    display: 'flex',
    flexDirection: 'column',
    overflow: 'visible',
    isolation: 'isolate',
    userSelect: 'none',
    WebkitUserSelect: 'none',
    cursor: tool === 'eraser' ? toolCursors.eraser : tool === 'hand' ? toolCursors.grab : item.locked ? NOT_ALLOWED : toolCursors.grab,
    pointerEvents: passive ? 'none' : undefined,
    ...ringStyle,
  };

  const onRootMouseDown = (e: ReactMouseEvent) => {
    if (e.target instanceof Element && e.target.closest('[data-node-hover-halo="true"]')) return;
    onBeginDrag(e, item);
  };

  // The card's insides fill its box and show nothing of its place or size:
  // a gesture that moves or resizes many cards renders each root again and
  // stops there. Handlers inside reach the latest record through `latest`.
  const content = useContentRecord(item, PLACEMENT_AND_SIZE);
  const latest = useLatest(item);
  const startConnection = (e: ReactMouseEvent, side: Exclude<AnchorSide, 'auto'>) => {
    const store = useBoardStore.getState();
    if (isPassiveTool(store.tool)) return;
    e.stopPropagation();
    e.preventDefault();
    const anchor = connectionAnchor(latest.current, side);
    store.startConnecting(latest.current.id, side, anchor.x, anchor.y);
  };

  const insides = useMemo(
    () => (
      <CardInsides
        item={content}
        passive={passive}
        editing={editing}
        light={light}
        showControls={showControls}
        showAnchors={showAnchors}
        popoverOpen={popoverOpen}
        setPopoverOpen={setPopoverOpen}
        popoverRef={popoverRef}
        colorButtonRef={colorButtonRef}
        enter={enter}
        startConnection={startConnection}
      />
    ),
    // enter and startConnection read only refs and state setters.
    [content, passive, editing, light, showControls, showAnchors, popoverOpen],
  );

  return (
    <div
      className="board-item node-card"
      data-layer-type="node"
      data-node-id={item.id}
      {...styleWithNamedCursor(rootStyle)}
      onMouseDown={onRootMouseDown}
      onMouseEnter={enter}
      onMouseLeave={leave}
    >
      {insides}
    </div>
  );
}

interface CardInsidesProps {
  item: BoardItem;
  passive: boolean;
  editing: boolean;
  light: boolean;
  showControls: boolean;
  showAnchors: boolean;
  popoverOpen: boolean;
  setPopoverOpen: Dispatch<SetStateAction<boolean>>;
  popoverRef: RefObject<HTMLDivElement | null>;
  colorButtonRef: RefObject<HTMLButtonElement | null>;
  enter: () => void;
  startConnection: (e: ReactMouseEvent, side: Exclude<AnchorSide, 'auto'>) => void;
}

/** Everything inside a card's root, drawn from its content record. */
function CardInsides({
  item,
  passive,
  editing,
  light,
  showControls,
  showAnchors,
  popoverOpen,
  setPopoverOpen,
  popoverRef,
  colorButtonRef,
  enter,
  startConnection,
}: CardInsidesProps) {
  const cardColor = nodeCardColor(item);
  const dark = isDarkColor(cardColor);
  const ink = dark ? '#ffffff' : '#000000';
  const placeholderInk = dark ? 'rgba(255,255,255,0.45)' : 'rgba(0,0,0,0.45)';
  return (
    <>
      {!passive && (
        <div
          data-node-hover-halo="true"
          {...styleWithNamedCursor({ position: 'absolute', inset: -20, borderRadius: 38, zIndex: 0, pointerEvents: 'auto', cursor: DEFAULT_CURSOR })}
          onMouseEnter={enter}
        />
      )}
      <div
        data-node-front-layer="true"
        style={{ position: 'absolute', inset: 0, borderRadius: 20, background: cardColor, boxShadow: faceShadow(light), zIndex: 2, pointerEvents: 'none' }}
      />

      <div
        className="node-side-label"
        style={{ position: 'relative', zIndex: 3, display: 'flex', alignItems: 'center', justifyContent: 'space-between', gap: 8, flexShrink: 0 }}
      >
        <NodeTitle item={item} ink={ink} />
        <div
          style={{ display: 'flex', alignItems: 'center', gap: 6, flexShrink: 0 }}
          onClick={(e) => e.stopPropagation()}
          onMouseDown={(e) => e.stopPropagation()}
        >
          {showControls && (
            <button
              type="button"
              title="Delete node"
              aria-label="Delete node"
              className="node-card-button"
              style={{
                width: 20,
                height: 20,
                borderRadius: 6,
                display: 'flex',
                alignItems: 'center',
                justifyContent: 'center',
                color: ink,
                opacity: 0.6,
                background: 'transparent',
                border: 'none',
                padding: 0,
                cursor: 'pointer',
              }}
              onClick={() => useBoardStore.getState().removeItem(item.id)}
            >
              <SvgIcon name="close" size={12} strokeWidth={2.4} className="nuvra-icon-12" />
            </button>
          )}
          <button
            ref={colorButtonRef}
            type="button"
            title="Click to change color"
            aria-label="Click to change color"
            className="node-card-button"
            style={{
              width: 20,
              height: 20,
              borderRadius: '50%',
              border: `2px solid ${ink}`,
              background: 'transparent',
              boxShadow: '0 1px 2px rgba(0,0,0,0.05)',
              display: 'flex',
              alignItems: 'center',
              justifyContent: 'center',
              padding: 0,
              cursor: 'pointer',
            }}
            onClick={() => setPopoverOpen((open) => !open)}
          >
            <span style={{ width: 8, height: 8, borderRadius: '50%', background: cardColor }} />
          </button>
        </div>
      </div>

      <div style={{ position: 'relative', zIndex: 3, width: '100%', height: 2, borderRadius: 1, background: ink, margin: '8px 0', flexShrink: 0 }} />

      {popoverOpen && !passive && (
        <div
          ref={popoverRef}
          data-node-color-popover="true"
          style={{ ...palettePanelStyle, left: '100%', marginLeft: 12, top: 44 }}
          onClick={(e) => e.stopPropagation()}
          onMouseDown={(e) => e.stopPropagation()}
        >
          {nodeColorPalette.map((entry) => {
            const current = entry.value.toLowerCase() === cardColor.toLowerCase();
            return (
              <button
                key={entry.value}
                type="button"
                title={entry.name}
                aria-label={entry.name}
                aria-selected={current}
                className="palette-swatch"
                style={{
                  ...swatchStyle(entry.value, 24, current),
                  border: current ? '2px solid transparent' : '2px solid rgba(255,255,255,0.3)',
                  transform: current ? 'scale(1.1)' : undefined,
                }}
                onClick={() => {
                  useBoardStore.getState().updateItemColor(item.id, entry.value);
                  setPopoverOpen(false);
                }}
              >
                {current && <span style={{ width: 6, height: 6, borderRadius: '50%', background: '#ffffff' }} />}
              </button>
            );
          })}
        </div>
      )}

      <div
        style={{ position: 'relative', zIndex: 3, flex: '1 1 auto', minHeight: 0, display: 'flex' }}
        onMouseDown={(e) => {
          if (editing) e.stopPropagation();
        }}
        onDoubleClick={(e) => {
          if (item.locked || passive) return;
          e.stopPropagation();
          const store = useBoardStore.getState();
          store.select([item.id]);
          store.setEditingTextId(item.id);
        }}
      >
        <EditableText
          value={item.text ?? ''}
          editable={editing}
          autoFocus={editing}
          dataItemId={item.id}
          className="node-text"
          style={{
            width: '100%',
            maxHeight: '100%',
            overflowY: 'auto',
            outline: 'none',
            fontFamily: 'ui-sans-serif, system-ui, sans-serif',
            fontSize: 14,
            lineHeight: 1.5,
            color: ink,
            whiteSpace: 'pre-wrap',
            overflowWrap: 'anywhere',
            userSelect: editing ? 'text' : 'none',
            WebkitUserSelect: editing ? 'text' : 'none',
            cursor: editing ? toolCursors.text : toolCursors.grab,
          }}
          onInput={(text) => useBoardStore.getState().updateItemText(item.id, text)}
          onCommit={(text) => {
            useBoardStore.getState().updateItemText(item.id, text);
            const store = useBoardStore.getState();
            if (store.editingTextId === item.id) store.setEditingTextId(null);
          }}
        />
        {!item.text && (
          <span style={{ position: 'absolute', top: 0, left: 0, fontSize: 14, lineHeight: 1.5, color: placeholderInk, pointerEvents: 'none' }}>
            text
          </span>
        )}
      </div>

      {showControls && (
        <button
          type="button"
          title="Add connected child node (Tab)"
          aria-label="Add connected child node (Tab)"
          className="node-add-child"
          style={{
            position: 'absolute',
            right: 8,
            bottom: 8,
            zIndex: 20,
            width: 20,
            height: 20,
            borderRadius: '50%',
            border: 'none',
            padding: 0,
            display: 'flex',
            alignItems: 'center',
            justifyContent: 'center',
            background: dark ? 'rgba(255,255,255,0.2)' : 'rgba(0,0,0,0.15)',
            color: ink,
            cursor: 'pointer',
          }}
          onClick={(e) => {
            e.stopPropagation();
            useBoardStore.getState().addConnectedChildNode(item.id);
          }}
        >
          <SvgIcon name="plus" size={10} strokeWidth={2.6} className="nuvra-icon-10" />
        </button>
      )}

      {showAnchors &&
        ANCHORS.map(({ side, title, place }) => (
          <div
            key={side}
            title={title}
            data-node-anchor={side}
            className="cursor-crosshair"
            style={{
              position: 'absolute',
              ...place,
              width: ANCHOR_DOT + 2 * ANCHOR_REACH,
              height: ANCHOR_DOT + 2 * ANCHOR_REACH,
              transform: 'translate(-50%, -50%)',
              zIndex: 30,
              display: 'flex',
              alignItems: 'center',
              justifyContent: 'center',
            }}
            onMouseEnter={enter}
            onMouseDown={(e) => startConnection(e, side)}
          >
            <span
              style={{
                width: ANCHOR_DOT,
                height: ANCHOR_DOT,
                borderRadius: '50%',
                background: light ? '#000000' : '#ffffff',
                boxShadow: anchorShadow(light),
                pointerEvents: 'none',
              }}
            />
          </div>
        ))}
    </>
  );
}
