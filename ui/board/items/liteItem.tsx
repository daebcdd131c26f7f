// Items as drawn from far away (zoom under FULL_DETAIL_ZOOM): the same box,
// colours and text, without the parts that cost per frame while the camera
// moves and that no one can use at that size (shadows, glows, hover controls,
// scrolling text). Each is one grid-placed element with static content:
//
// - no element inside has its own layer (no positioning, overflow clip,
//   containment or z-index): Chromium lays out composited layers again on
//   every camera frame, at a cost that grows faster than the number of
//   layers, so thousands of layered items would take seconds per frame;
// - roots are placed by margins in one grid cell instead of left/top, which
//   would make every root a positioned layer. Paint order stays the array
//   order.
//
// Pressing, dragging and double-clicking work as on the full renderers; an
// item whose text is edited, or that a connection is drawn from or to, is
// drawn by its full renderer (the layer decides).
import { memo, type CSSProperties, type MouseEvent as ReactMouseEvent } from 'react';
import { isDarkColor, textColorOnFill } from '../colors';
import { SvgIcon } from '../icons';
import { useBoardStore } from '../store';
import type { BoardItem, Theme, Tool } from '../types';
import { hasArabicScript } from '../../text';
import { styleWithNamedCursor } from '../cursors';
import { containerColors, containerCursor } from './boardContainer';
import { ACCENT, NOT_ALLOWED, baseCursor, isPassiveTool, textBodyCursor, sizeOr, titleKey, type BeginDrag } from './itemStyle';
import { cssFontFamily } from '../../text/fontList';
import { FALLBACK_SIZE, FULL_DETAIL_ZOOM } from './culling';
import { previewSide, useImagePreview } from './imagePreview';
import { nodeCardColor } from './nodeCard';
import { pictureRecipe, useVectorPicture } from './vectorPicture';
import { isOutlineOnly } from './vectorItem';

export interface LiteItemProps {
  item: BoardItem;
  tool: Tool;
  theme: Theme;
  /**
   * Text is drawn only where it can be read; below that size strokes and
   * shapes are pictures as well (see LiteVector).
   */
  showText: boolean;
  onBeginDrag: BeginDrag;
  /** Called when the pointer enters a node card, which then gets its hover controls. */
  onNodeHover?: (id: string) => void;
}

/**
 * The text cut to what fits the box, judged from average glyph widths: the
 * lite items have no scrolling and no clipping.
 */
export function fitText(text: string, width: number, height: number, fontSize: number, lineHeight: number): string {
  const perLine = Math.max(1, Math.floor(width / (fontSize * 0.55)));
  const lines = Math.max(1, Math.floor(height / (fontSize * lineHeight)));
  let budget = perLine * lines;
  let out = '';
  for (const line of text.split('\n')) {
    const cost = Math.max(1, Math.ceil(line.length / perLine)) * perLine;
    if (cost <= budget) {
      out += (out ? '\n' : '') + line;
      budget -= cost;
      continue;
    }
    if (budget > 0) out += (out ? '\n' : '') + line.slice(0, Math.max(0, budget - 1)) + '…';
    else out += '…';
    break;
  }
  return out;
}

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** The box the light form gives an item (the far-away canvas draws the same). */
export function liteBox(item: BoardItem): Box {
  const fallback = FALLBACK_SIZE[item.kind];
  if (fallback) return { x: item.x, y: item.y, w: sizeOr(item.w, fallback.w), h: sizeOr(item.h, fallback.h) };
  if (item.kind === 'stroke' || item.kind === 'shape') {
    const viewW = Math.max(1, item.svgW ?? item.w);
    const viewH = Math.max(1, item.svgH ?? item.h);
    return { x: item.x, y: item.y, w: sizeOr(item.w, viewW), h: sizeOr(item.h, viewH) };
  }
  return { x: item.x, y: item.y, w: sizeOr(item.w, 0), h: sizeOr(item.h, 0) };
}

/**
 * The cursors by the stylesheet variables that hold them; the roots below
 * give them by name (styleWithNamedCursor): a variable holding a picture,
 * written in each item's own style, is still read for each item alone.
 */
const cursors = { grab: 'var(--nuvra-cursor-grab)', eraser: 'var(--nuvra-cursor-eraser)' };

function rootStyle(item: BoardItem, tool: Tool, w: number | undefined, h: number | undefined, rotate = true): CSSProperties {
  const style: CSSProperties = {
    gridArea: '1 / 1',
    marginLeft: item.x,
    marginTop: item.y,
    boxSizing: 'border-box',
    cursor: baseCursor(item, tool, cursors),
  };
  if (w !== undefined) style.width = w;
  if (h !== undefined) style.height = h;
  if (rotate && typeof item.rotation === 'number' && Number.isFinite(item.rotation) && item.rotation !== 0) {
    style.transform = `rotate(${item.rotation}deg)`;
    style.transformOrigin = '50% 50%';
  }
  return style;
}

export function startEditing(e: ReactMouseEvent, item: BoardItem, tool: Tool, key = item.id) {
  if (item.locked || isPassiveTool(tool)) return;
  e.stopPropagation();
  const store = useBoardStore.getState();
  store.select([item.id]);
  store.setEditingTextId(key);
}

const textBlock: CSSProperties = { whiteSpace: 'pre-wrap', overflowWrap: 'anywhere' };

function LiteNode({ item, tool, showText, onBeginDrag, onNodeHover }: LiteItemProps) {
  const { w, h } = liteBox(item);
  const color = nodeCardColor(item);
  const ink = isDarkColor(color) ? '#ffffff' : '#000000';
  return (
    <div
      className="board-item node-card is-lite"
      data-layer-type="node"
      data-node-id={item.id}
      {...styleWithNamedCursor({
        ...rootStyle(item, tool, w, h, false),
        background: color,
        borderRadius: 20,
        padding: '16px 18px',
        color: ink,
        cursor: tool === 'eraser' ? cursors.eraser : item.locked && tool !== 'hand' ? NOT_ALLOWED : cursors.grab,
        pointerEvents: isPassiveTool(tool) ? 'none' : undefined,
        userSelect: 'none',
      })}
      onMouseDown={(e) => onBeginDrag(e, item)}
      onMouseEnter={() => onNodeHover?.(item.id)}
      onDoubleClick={(e) => startEditing(e, item, tool)}
    >
      {showText && (
        <>
          <div style={{ fontWeight: 800, fontSize: 16, letterSpacing: '-0.025em', whiteSpace: 'nowrap' }}>
            {fitText(item.title || 'name', w - 64, 20, 16, 1.25)}
          </div>
          <div style={{ height: 2, borderRadius: 1, background: ink, margin: '8px 0' }} />
          <div style={{ ...textBlock, fontSize: 14, lineHeight: 1.5 }}>{fitText(item.text ?? '', w - 36, h - 70, 14, 1.5)}</div>
        </>
      )}
    </div>
  );
}

function LiteSticky({ item, tool, showText, onBeginDrag }: LiteItemProps) {
  const { w, h } = liteBox(item);
  const color = item.bg || ACCENT;
  const dark = isDarkColor(color);
  return (
    <div
      className="board-item sticky-note is-lite"
      data-layer-type="sticky"
      {...styleWithNamedCursor({
        ...rootStyle(item, tool, w, h),
        background: color,
        border: `1px solid ${dark ? 'rgba(255,255,255,0.14)' : 'rgba(0,0,0,0.12)'}`,
        borderRadius: 'var(--nuvra-radius)',
        padding: '38px 14px 14px',
        color: dark ? '#f4f4f5' : '#1a1d21',
        cursor: textBodyCursor(item, tool, false, cursors),
        userSelect: 'none',
      })}
      onMouseDown={(e) => onBeginDrag(e, item)}
      onDoubleClick={(e) => startEditing(e, item, tool)}
    >
      {showText && <div style={{ ...textBlock, fontSize: 18, lineHeight: 1.4 }}>{fitText(item.text ?? '', w - 30, h - 54, 18, 1.4)}</div>}
    </div>
  );
}

function LiteText({ item, tool, showText, onBeginDrag }: LiteItemProps) {
  const { w } = liteBox(item);
  const fontSize = item.fontSize || 24;
  const text = item.text ?? '';
  const rtl = hasArabicScript(text) || hasArabicScript(item.html ?? '');
  const box = item.highlight || ACCENT;
  const decorations = [item.underline ? 'underline' : '', item.strike ? 'line-through' : ''].filter(Boolean).join(' ');
  return (
    <div
      className="board-item is-lite"
      data-layer-type="text"
      {...styleWithNamedCursor({
        ...rootStyle(item, tool, w, undefined),
        minHeight: item.h || 60,
        padding: '10px 16px',
        background: box,
        borderRadius: 12,
        cursor: textBodyCursor(item, tool, false, cursors),
        userSelect: 'none',
      })}
      onMouseDown={(e) => onBeginDrag(e, item)}
      onDoubleClick={(e) => startEditing(e, item, tool)}
    >
      {showText && (
        <div
          dir={rtl ? 'rtl' : 'auto'}
          style={{
            ...textBlock,
            fontSize,
            fontFamily: item.fontFamily ? cssFontFamily(item.fontFamily) : undefined,
            fontWeight: item.bold ? 700 : undefined,
            fontStyle: item.italic ? 'italic' : undefined,
            textDecoration: decorations || undefined,
            textAlign: item.align ?? (rtl ? 'center' : undefined),
            lineHeight: rtl ? 1.55 : 1.35,
            color: item.color || '#09090b',
          }}
        >
          {fitText(text, w - 32, Math.max(item.h || 60, fontSize * 4), fontSize, rtl ? 1.55 : 1.35)}
        </div>
      )}
    </div>
  );
}

const imageStyle: CSSProperties = { width: '100%', height: '100%', objectFit: 'contain', pointerEvents: 'none', display: 'block' };
/** Where the picture's small copy is not ready yet. */
const PENDING_PICTURE = 'rgba(127, 127, 127, 0.18)';

function LiteImage({ item, tool, onBeginDrag }: LiteItemProps) {
  const w = sizeOr(item.w, 0) || undefined;
  const h = sizeOr(item.h, 0) || undefined;
  const ratio = (typeof window !== 'undefined' && window.devicePixelRatio) || 1;
  // One copy serves every zoom of the light form: made for the largest.
  const side = previewSide(Math.max(w ?? 0, h ?? 0, 1) * FULL_DETAIL_ZOOM, ratio);
  const src = useImagePreview(item.src ?? '', side);
  return (
    <div
      className="board-item is-lite"
      data-layer-type="image"
      {...styleWithNamedCursor({ ...rootStyle(item, tool, w, h), background: src ? undefined : PENDING_PICTURE })}
      onMouseDown={(e) => onBeginDrag(e, item)}
    >
      {src && <img src={src} alt="" draggable={false} decoding="async" style={imageStyle} />}
    </div>
  );
}

function LiteVector({ item, tool, theme, showText, onBeginDrag }: LiteItemProps) {
  const outlineOnly = isOutlineOnly(item);
  const viewW = Math.max(1, item.svgW ?? item.w);
  const viewH = Math.max(1, item.svgH ?? item.h);
  const { w, h } = liteBox(item);
  const ratio = (typeof window !== 'undefined' && window.devicePixelRatio) || 1;
  const picture = useVectorPicture(pictureRecipe(item, viewW, viewH, w, h, ratio));
  // Drawn as a bitmap (see vectorPicture.ts). Open outlines cannot be picked
  // from far away (their box would take presses meant for what lies under
  // them); closed shapes still are, by their box.
  return (
    <div
      className="board-item is-lite"
      data-layer-type={item.kind}
      data-item-id={item.id}
      {...styleWithNamedCursor({
        ...rootStyle(item, tool, w, h),
        backgroundImage: picture,
        backgroundSize: '100% 100%',
        pointerEvents: outlineOnly ? 'none' : undefined,
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
      })}
      onMouseDown={outlineOnly ? undefined : (e) => onBeginDrag(e, item)}
      onDoubleClick={outlineOnly ? undefined : (e) => startEditing(e, item, tool)}
    >
      {!outlineOnly && showText && item.text && (
        <div
          style={{
            ...textBlock,
            textAlign: 'center',
            padding: 12,
            fontFamily: 'ui-monospace, SFMono-Regular, Menlo, Consolas, monospace',
            fontSize: 16,
            lineHeight: 1.35,
            color: textColorOnFill(item.fill, theme),
          }}
        >
          {fitText(item.text, w - 24, h - 24, 16, 1.35)}
        </div>
      )}
    </div>
  );
}

function LiteBoard({ item, tool, theme, showText, onBeginDrag }: LiteItemProps) {
  const colors = containerColors(theme);
  return (
    <div
      className="board-item artboard-container is-lite"
      data-layer-type="board"
      data-item-id={item.id}
      {...styleWithNamedCursor({
        ...rootStyle(item, tool, sizeOr(item.w, 0) || undefined, sizeOr(item.h, 0) || undefined),
        borderRadius: 24,
        border: `2px dashed ${colors.frameBorder}`,
        background: colors.frameFill,
        cursor: containerCursor(item, tool, cursors),
      })}
      onMouseDown={(e) => onBeginDrag(e, item)}
    >
      <div
        className="artboard-title"
        style={{
          display: 'flex',
          alignItems: 'center',
          gap: 8,
          width: 'max-content',
          marginTop: -34,
          marginLeft: 10,
          padding: '4px 12px',
          borderRadius: 12,
          border: `1px solid ${colors.chipBorder}`,
          background: colors.chipFill,
          color: colors.chipInk,
          fontWeight: 700,
          fontSize: 12,
          whiteSpace: 'nowrap',
        }}
        onDoubleClick={(e) => startEditing(e, item, tool, titleKey(item.id))}
      >
        <SvgIcon name="board" size={14} className="nuvra-icon-14" />
        {showText ? item.title || 'Board' : null}
      </div>
    </div>
  );
}

function LiteItemBody(props: LiteItemProps) {
  const { item } = props;
  if (item.hidden) return null;
  switch (item.kind) {
    case 'node':
      return <LiteNode {...props} />;
    case 'sticky':
      return <LiteSticky {...props} />;
    case 'text':
      return <LiteText {...props} />;
    case 'image':
      return <LiteImage {...props} />;
    case 'stroke':
    case 'shape':
      return <LiteVector {...props} />;
    case 'board':
      return <LiteBoard {...props} />;
    default:
      return null;
  }
}

export const LiteItem = memo(LiteItemBody);
