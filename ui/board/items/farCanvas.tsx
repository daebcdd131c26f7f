// The board from very far away (zoom under FAR_CANVAS_ZOOM) as one canvas.
//
// There every item is a coloured box, a small picture or a drawing a few
// pixels across, and thousands are in view. As page elements each costs the
// engine its own paint on every frame of a camera move (the real app paints
// the whole view on every frame) and its own layout when it comes into view;
// drawn into one canvas they cost one picture. The canvas covers the cull
// rectangle and is drawn again only when that moves, the items in it change
// or a picture's small copy arrives. The connections between the items it
// draws are drawn into it as well, over the items: an outline layer over a
// canvas would cost the engine a layer per connection.
//
// It draws what the light form draws (see liteItem.tsx) and takes presses
// the same way: a press picks the topmost item whose box holds the point
// (open outlines excepted) and starts its drag; a double-click starts
// editing. Items that are selected, edited, hovered or at the end of a
// connection being drawn are left to the page elements above the canvas.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type MouseEvent } from 'react';
import { containerColors } from './boardContainer';
import { ACCENT, baseCursor, isPassiveTool, sizeOr, type BeginDrag } from './itemStyle';
import { TEXT_DETAIL_ZOOM, nearestMiddleFirst, type Rect } from './culling';
import { farPreviewSide, litePreviewSide, onAnyPreview, readyPreview, requestPreview, type Preview } from './imagePreview';
import { liteBox, startEditing, type Box } from './liteItem';
import { nodeCardColor } from './nodeCard';
import { isOutlineOnly } from './vectorItem';
import { ACCENT as CONNECTION_ACCENT, connectionEnds, type ItemLookup } from '../connectionsPaths';
import { connectionCurve } from '../geometry';
import type { BoardItem, Connection, Theme, Tool } from '../types';

/** Below this zoom the board is drawn into one canvas. */
export const FAR_CANVAS_ZOOM = TEXT_DETAIL_ZOOM;
/** The canvas's longer side at most, in device pixels (it is then drawn a little softer). */
export const MAX_CANVAS_SIDE = 4096;
const PENDING_PICTURE = 'rgba(127, 127, 127, 0.18)';
const GRAB = 'var(--nuvra-cursor-grab)';
const ERASER = 'var(--nuvra-cursor-eraser)';
const DEFAULT = 'var(--nuvra-cursor)';

function rotation(item: BoardItem): number {
  return item.kind !== 'node' && typeof item.rotation === 'number' && Number.isFinite(item.rotation) ? item.rotation : 0;
}

/** The topmost item whose box holds world point (x, y) and that a press may pick; null for none. */
export function pickAt(items: readonly BoardItem[], x: number, y: number, tool: Tool): BoardItem | null {
  for (let i = items.length - 1; i >= 0; i--) {
    const item = items[i];
    if (item.hidden || isOutlineOnly(item)) continue;
    if (item.kind === 'node' && isPassiveTool(tool)) continue;
    const box = liteBox(item);
    let px = x;
    let py = y;
    const angle = rotation(item);
    if (angle !== 0) {
      // The point turned back around the box's centre.
      const cx = box.x + box.w / 2;
      const cy = box.y + box.h / 2;
      const a = (-angle * Math.PI) / 180;
      const dx = x - cx;
      const dy = y - cy;
      px = cx + dx * Math.cos(a) - dy * Math.sin(a);
      py = cy + dx * Math.sin(a) + dy * Math.cos(a);
    }
    if (px >= box.x && px <= box.x + box.w && py >= box.y && py <= box.y + box.h) return item;
  }
  return null;
}

/** Device pixels per world pixel of the canvas over `cull`. */
export function canvasScale(cull: Rect, zoom: number, pixelRatio: number): number {
  const scale = zoom * Math.min(2, Math.max(1, pixelRatio));
  const side = Math.max(cull.right - cull.left, cull.bottom - cull.top) * scale;
  return side > MAX_CANVAS_SIDE ? (scale * MAX_CANVAS_SIDE) / side : scale;
}

/**
 * The copy side a picture item asks for: the largest it can appear here,
 * which for most pictures is a copy far cheaper to make, keep and draw than
 * the light form's.
 */
function pictureSide(item: BoardItem, pixelRatio: number): number {
  return farPreviewSide(sizeOr(item.w, 0), sizeOr(item.h, 0), pixelRatio);
}

/** The copy to draw: the canvas's own, else the light form's while the canvas's is made (the same picture, only finer). */
function readyCopy(item: BoardItem, pixelRatio: number): Preview | undefined {
  if (!item.src) return undefined;
  return readyPreview(item.src, pictureSide(item, pixelRatio)) ?? readyPreview(item.src, litePreviewSide(sizeOr(item.w, 0), sizeOr(item.h, 0), pixelRatio));
}

const paths = new Map<string, Path2D>();
function pathFor(d: string): Path2D {
  let path = paths.get(d);
  if (!path) {
    if (paths.size > 20000) paths.clear();
    path = new Path2D(d);
    paths.set(d, path);
  }
  return path;
}

/** A picture ready to draw, with its size. */
export interface FarPicture {
  source: CanvasImageSource;
  width: number;
  height: number;
}

/**
 * Decoded copies by address; a picture draws once decoded. A copy with its
 * bytes at hand is decoded straight to a bitmap: loading hundreds of picture
 * elements from object URLs costs the engine about twice as much.
 */
const loadedPictures = new Map<string, { picture: FarPicture | null; close?: () => void }>();
function pictureFor(preview: Preview, onLoad: () => void): FarPicture | null {
  const { url } = preview;
  let loaded = loadedPictures.get(url);
  if (!loaded) {
    if (loadedPictures.size > 4000) {
      for (const old of loadedPictures.values()) old.close?.();
      loadedPictures.clear();
    }
    const slot: { picture: FarPicture | null; close?: () => void } = { picture: null };
    loaded = slot;
    loadedPictures.set(url, slot);
    const fromElement = () => {
      const img = new Image();
      img.decoding = 'async';
      img.onload = () => {
        slot.picture = { source: img, width: img.naturalWidth, height: img.naturalHeight };
        onLoad();
      };
      img.src = url;
    };
    if (preview.blob && typeof createImageBitmap === 'function') {
      createImageBitmap(preview.blob).then(
        (bitmap) => {
          if (loadedPictures.get(url) !== slot) {
            bitmap.close();
            return;
          }
          slot.picture = { source: bitmap, width: bitmap.width, height: bitmap.height };
          slot.close = () => bitmap.close();
          onLoad();
        },
        fromElement,
      );
    } else {
      fromElement();
    }
  }
  const picture = loaded.picture;
  return picture && picture.width > 0 ? picture : null;
}

function roundBox(ctx: CanvasRenderingContext2D, box: Box, radius: number): void {
  ctx.beginPath();
  if (typeof ctx.roundRect === 'function') ctx.roundRect(box.x, box.y, box.w, box.h, Math.min(radius, box.w / 2, box.h / 2));
  else ctx.rect(box.x, box.y, box.w, box.h);
}

function drawVector(ctx: CanvasRenderingContext2D, item: BoardItem, box: Box): void {
  const viewW = Math.max(1, item.svgW ?? item.w);
  const viewH = Math.max(1, item.svgH ?? item.h);
  const path = pathFor(item.d ?? '');
  ctx.translate(box.x, box.y);
  ctx.scale(box.w / viewW, box.h / viewH);
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  if (item.fill && item.fill !== 'none') {
    ctx.fillStyle = item.fill;
    ctx.fill(path);
  }
  if (item.stroke && item.stroke !== 'none') {
    ctx.globalAlpha = item.strokeOpacity ?? 1;
    ctx.strokeStyle = item.stroke;
    ctx.lineWidth = item.strokeWidth ?? 1;
    ctx.stroke(path);
  }
}

function drawPicture(ctx: CanvasRenderingContext2D, picture: FarPicture | null, box: Box): void {
  if (!picture) {
    ctx.fillStyle = PENDING_PICTURE;
    ctx.fillRect(box.x, box.y, box.w, box.h);
    return;
  }
  // Fitted inside the box, as the picture element's object-fit: contain.
  const fit = Math.min(box.w / picture.width, box.h / picture.height);
  const w = picture.width * fit;
  const h = picture.height * fit;
  ctx.drawImage(picture.source, box.x + (box.w - w) / 2, box.y + (box.h - h) / 2, w, h);
}

function drawBoard(ctx: CanvasRenderingContext2D, box: Box, theme: Theme): void {
  const colors = containerColors(theme);
  roundBox(ctx, box, 24);
  ctx.fillStyle = colors.frameFill;
  ctx.fill();
  ctx.setLineDash([6, 4]);
  ctx.lineWidth = 2;
  ctx.strokeStyle = colors.frameBorder;
  ctx.stroke();
  ctx.setLineDash([]);
  // The title chip, without its text (too small to read out here).
  roundBox(ctx, { x: box.x + 10, y: box.y - 34, w: 72, h: 26 }, 12);
  ctx.fillStyle = colors.chipFill;
  ctx.fill();
}

/** Draws `items` as the light form shows them, in order, into a context set to world units. */
export function drawFarItems(
  ctx: CanvasRenderingContext2D,
  items: readonly BoardItem[],
  theme: Theme,
  picture: (item: BoardItem) => FarPicture | null,
): void {
  for (const item of items) {
    if (item.hidden) continue;
    const box = liteBox(item);
    if (box.w <= 0 || box.h <= 0) continue;
    ctx.save();
    const angle = rotation(item);
    if (angle !== 0) {
      ctx.translate(box.x + box.w / 2, box.y + box.h / 2);
      ctx.rotate((angle * Math.PI) / 180);
      ctx.translate(-(box.x + box.w / 2), -(box.y + box.h / 2));
    }
    switch (item.kind) {
      case 'node':
        roundBox(ctx, box, 20);
        ctx.fillStyle = nodeCardColor(item);
        ctx.fill();
        break;
      case 'sticky':
        roundBox(ctx, box, 16);
        ctx.fillStyle = item.bg || ACCENT;
        ctx.fill();
        break;
      case 'text':
        roundBox(ctx, box, 12);
        ctx.fillStyle = item.highlight || ACCENT;
        ctx.fill();
        break;
      case 'image':
        drawPicture(ctx, picture(item), box);
        break;
      case 'stroke':
      case 'shape':
        drawVector(ctx, item, box);
        break;
      case 'board':
        drawBoard(ctx, box, theme);
        break;
      default:
        break;
    }
    ctx.restore();
  }
}

/** A connection as the canvas draws it: its line with the arrowhead at its end. */
export interface FarConnection {
  d: string;
  color: string;
}

/** The connections of `connections` whose two ends are in `byId`, as curves. */
export function farConnections(
  connections: readonly Connection[],
  byId: ItemLookup,
  keep: (connection: Connection, from: BoardItem, to: BoardItem) => boolean,
): FarConnection[] {
  const out: FarConnection[] = [];
  for (const connection of connections) {
    const from = byId.get(connection.fromId);
    const to = byId.get(connection.toId);
    const ends = connectionEnds(connection, from, to);
    if (!ends || !keep(connection, from!, to!)) continue;
    out.push({ d: connectionCurve(ends.start, ends.end).d, color: connection.color || CONNECTION_ACCENT });
  }
  return out;
}

/** The line's width and the arrowhead's scale (the marker is 7 line widths across its 10-unit box). */
const LINE_WIDTH = 2;
const ARROW_SCALE = (7 * LINE_WIDTH) / 10;

function drawConnections(ctx: CanvasRenderingContext2D, connections: readonly FarConnection[]): void {
  ctx.lineWidth = LINE_WIDTH;
  ctx.globalAlpha = 0.85;
  for (const { d, color } of connections) {
    ctx.strokeStyle = color;
    ctx.fillStyle = color;
    ctx.stroke(pathFor(d));
    // The arrowhead follows the curve's last control point to its end.
    const numbers = d.match(/-?\d+(?:\.\d+)?(?:e-?\d+)?/g);
    if (!numbers || numbers.length < 4) continue;
    const [cx, cy, ex, ey] = numbers.slice(-4).map(Number);
    const angle = Math.atan2(ey - cy, ex - cx);
    ctx.save();
    ctx.translate(ex, ey);
    ctx.rotate(angle);
    ctx.scale(ARROW_SCALE, ARROW_SCALE);
    ctx.beginPath();
    ctx.moveTo(-8, -3.5);
    ctx.lineTo(0, 0);
    ctx.lineTo(-8, 3.5);
    ctx.closePath();
    ctx.fill();
    ctx.restore();
  }
  ctx.globalAlpha = 1;
}

export interface FarCanvasProps {
  /** What the canvas draws, in paint order. */
  items: BoardItem[];
  /** Connections drawn over the items. */
  connections: FarConnection[];
  cull: Rect;
  zoom: number;
  theme: Theme;
  tool: Tool;
  onBeginDrag: BeginDrag;
  onNodeHover?: (id: string) => void;
}

function pixelRatio(): number {
  return (typeof window !== 'undefined' && window.devicePixelRatio) || 1;
}

/** How long copies that arrive are gathered before the canvas is drawn again. */
const REDRAW_BATCH_MS = 100;

export const FarCanvas = memo(function FarCanvas({ items, connections, cull, zoom, theme, tool, onBeginDrag, onNodeHover }: FarCanvasProps) {
  const ref = useRef<HTMLCanvasElement>(null);
  const [pictures, setPictures] = useState(0);
  const redrawRef = useRef<(() => void) | null>(null);
  /** What the last drawing cost, in ms. */
  const drawCost = useRef(0);
  const ratio = pixelRatio();
  const scale = canvasScale(cull, zoom, ratio);
  const width = Math.max(1, Math.round((cull.right - cull.left) * scale));
  const height = Math.max(1, Math.round((cull.bottom - cull.top) * scale));
  // Nearest the middle of the view first: their copies are made first.
  const pictureItems = useMemo(() => nearestMiddleFirst(items.filter((item) => item.kind === 'image' && item.src), cull), [items, cull]);

  // Small copies of the pictures, asked for while they are drawn here; each
  // that arrives draws the canvas again (at most once a frame).
  useEffect(() => {
    const releases = pictureItems.map((item) => requestPreview(item.src!, pictureSide(item, ratio)));
    return () => releases.forEach((release) => release());
  }, [pictureItems, ratio]);
  useEffect(() => {
    let frame: number | null = null;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let lastDraw = -Infinity;
    // Drawing the whole board again costs tens of milliseconds: while copies
    // stream in, they are drawn in batches rather than one redraw a frame,
    // the page's thread kept free at least 60 % of the time (it also hands
    // the copies to their threads and takes them back). The first
    // after a quiet spell is drawn at the next frame.
    const redraw = () => {
      if (frame !== null || timer !== null) return;
      const draw = () => {
        timer = null;
        frame = requestAnimationFrame(() => {
          frame = null;
          lastDraw = performance.now();
          setPictures((n) => n + 1);
        });
      };
      const wait = lastDraw + Math.max(REDRAW_BATCH_MS, 1.5 * drawCost.current) - performance.now();
      if (wait <= 0) draw();
      else timer = setTimeout(draw, wait);
    };
    // A copy is decoded as soon as it arrives, so that the redraw finds it ready.
    const unsubscribe = onAnyPreview((preview) => {
      if (preview.blob) pictureFor(preview, redraw);
      redraw();
    });
    redrawRef.current = redraw;
    return () => {
      unsubscribe();
      redrawRef.current = null;
      if (frame !== null) cancelAnimationFrame(frame);
      if (timer !== null) clearTimeout(timer);
    };
  }, []);

  useLayoutEffect(() => {
    const canvas = ref.current;
    // Nothing to draw with (a page without canvas drawing): the canvas still takes presses.
    if (!canvas || typeof Path2D === 'undefined') return;
    const started = performance.now();
    let ctx: CanvasRenderingContext2D | null = null;
    try {
      ctx = canvas.getContext('2d');
    } catch {
      ctx = null;
    }
    if (!ctx) return;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, width, height);
    ctx.setTransform(scale, 0, 0, scale, -cull.left * scale, -cull.top * scale);
    let pending = 0;
    drawFarItems(ctx, items, theme, (item) => {
      const copy = readyCopy(item, ratio);
      const picture = copy ? pictureFor(copy, () => redrawRef.current?.()) : null;
      if (!picture) pending += 1;
      return picture;
    });
    drawConnections(ctx, connections);
    canvas.dataset.pendingPictures = String(pending);
    drawCost.current = performance.now() - started;
    canvas.dataset.drawMs = String(Math.round(drawCost.current));
  }, [items, connections, cull, scale, width, height, theme, ratio, pictures]);

  const worldPoint = (e: MouseEvent<HTMLCanvasElement>) => {
    const rect = e.currentTarget.getBoundingClientRect();
    const fx = rect.width > 0 ? (e.clientX - rect.left) / rect.width : 0;
    const fy = rect.height > 0 ? (e.clientY - rect.top) / rect.height : 0;
    return { x: cull.left + fx * (cull.right - cull.left), y: cull.top + fy * (cull.bottom - cull.top) };
  };
  const itemAt = (e: MouseEvent<HTMLCanvasElement>) => {
    const p = worldPoint(e);
    return pickAt(items, p.x, p.y, tool);
  };

  const style: CSSProperties = {
    gridArea: '1 / 1',
    marginLeft: cull.left,
    marginTop: cull.top,
    width: cull.right - cull.left,
    height: cull.bottom - cull.top,
    display: 'block',
    cursor: DEFAULT,
  };

  return (
    <canvas
      ref={ref}
      className="far-canvas"
      data-testid="far-canvas"
      width={width}
      height={height}
      style={style}
      onMouseDown={(e) => {
        const item = itemAt(e);
        if (item) onBeginDrag(e, item);
      }}
      onDoubleClick={(e) => {
        const item = itemAt(e);
        // As in the light form: pictures and containers are not edited from here.
        if (item && item.kind !== 'image' && item.kind !== 'board') startEditing(e, item, tool);
      }}
      onMouseMove={(e) => {
        const item = itemAt(e);
        e.currentTarget.style.cursor = item ? baseCursor(item, tool, { grab: GRAB, eraser: ERASER }) : DEFAULT;
        if (item?.kind === 'node') onNodeHover?.(item.id);
      }}
    />
  );
});
