// The board drawn onto an off-screen canvas for export. Every item is drawn
// from its record, not from the page: the board only mounts the items near
// the view, so most of a large board has no element to copy.
import { connectionCurve } from '../board/geometry';
import { connectionEnds, itemsById, type ItemLookup } from '../board/connectionsPaths';
import { isDarkColor, textColorOnFill } from '../board/colors';
import { nodeCardColor } from '../board/items/nodeCard';
import { dataUrlBlob } from '../board/items/imagePreview';
import { useBoardStore } from '../board/store';
import type { BoardItem, Connection, Theme } from '../board/types';
import { encodeOffThread } from './encodeOffThread';
import { encodeImageWithHost } from './hostEncode';
import { exportTextContent, roundedRectPath, wrapTextCentered, wrapTextLines } from './canvasText';
import { exportPixelScale, exportPixelSize, itemsExportBounds, viewportWorldRect, type ExportRegion } from './region';

export type RasterFormat = 'png' | 'jpeg' | 'webp';

const SANS = 'system-ui, -apple-system, sans-serif';
const CONNECTION_DEFAULT = '#b289ef';
const STICKY_DEFAULT = '#FFF7AE';
const IMAGE_TIMEOUT_MS = 8000;
/** Longest stretch of drawing between two yields to the page. */
const SLICE_MS = 24;

/** Progress of a long export, 0..1, for the dialog's bar. */
export type ExportProgress = (fraction: number) => void;

export function exportTheme(): Theme {
  if (typeof document !== 'undefined' && document.body?.classList.contains('theme-light')) return 'light';
  return useBoardStore.getState().theme === 'light' ? 'light' : 'dark';
}

/** The region an export shows: the target camera's view, or every visible item with a margin. */
export function exportRegion(matchView: boolean): ExportRegion {
  const state = useBoardStore.getState();
  const visible = state.items.filter((item) => !item.hidden);
  const bounds = matchView ? null : itemsExportBounds(visible);
  return bounds ?? viewportWorldRect(state.targetPanX, state.targetPanY, state.targetZoom, window.innerWidth, window.innerHeight);
}

/** Loads an image for drawing; rejects with "timeout" or "blocked". */
export function loadImageForExport(src: string, timeoutMs = IMAGE_TIMEOUT_MS): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.crossOrigin = 'anonymous';
    const timer = setTimeout(() => {
      img.src = '';
      reject(new Error('timeout'));
    }, timeoutMs);
    img.onload = () => {
      clearTimeout(timer);
      // Decoding before drawing keeps a large picture's decode off the
      // drawing slice that uses it, where the engine can do it in parallel.
      const decoded = typeof img.decode === 'function' ? img.decode().catch(() => undefined) : Promise.resolve();
      void decoded.then(() => resolve(img));
    };
    img.onerror = () => {
      clearTimeout(timer);
      reject(new Error('blocked'));
    };
    img.src = src;
  });
}

/** Pictures decoding at once. */
const PARALLEL_LOADS = 12;

type Picture = CanvasImageSource;

/**
 * A data URL picture decoded and scaled to the pixels it covers in the
 * export, by the engine off the page's thread; another address through an
 * image element. A large board's pictures appear a few dozen pixels wide,
 * and decoding hundreds of 2560 px pictures on the page's thread would
 * freeze it for seconds.
 */
async function loadPicture(src: string, _width: number, _height: number): Promise<Picture> {
  const blob = (() => {
    try {
      return dataUrlBlob(src);
    } catch {
      return null;
    }
  })();
  if (!blob) return loadImageForExport(src);
  const url = URL.createObjectURL(blob);
  try {
    return await loadImageForExport(url);
  } finally {
    URL.revokeObjectURL(url);
  }
}

/** Starts loading the items' pictures in paint order, a few at a time. */
function loadInOrder(items: readonly BoardItem[], scale: number): Map<string, Promise<Picture | null>> {
  const sizes = new Map<string, { w: number; h: number }>();
  for (const item of items) {
    if (item.kind !== 'image' || !item.src) continue;
    const size = sizes.get(item.src) ?? { w: 1, h: 1 };
    size.w = Math.max(size.w, Math.ceil((item.w || 200) * scale));
    size.h = Math.max(size.h, Math.ceil((item.h || 200) * scale));
    sizes.set(item.src, size);
  }
  const sources = [...sizes.keys()];
  const images = new Map<string, Promise<Picture | null>>();
  const starters: Array<() => void> = [];
  for (const src of sources) {
    images.set(
      src,
      new Promise<Picture | null>((resolve) => {
        starters.push(() => {
          const { w, h } = sizes.get(src)!;
          loadPicture(src, w, h)
            .catch(() => null)
            .then((picture) => {
              resolve(picture);
              next();
            });
        });
      }),
    );
  }
  let at = 0;
  const next = () => {
    if (at < starters.length) starters[at++]();
  };
  for (let i = 0; i < PARALLEL_LOADS; i++) next();
  return images;
}

const nextTurn = () => new Promise<void>((done) => setTimeout(done, 0));

interface DrawContext {
  ctx: CanvasRenderingContext2D;
  region: ExportRegion;
  theme: Theme;
  images: Map<string, Promise<Picture | null>>;
}

function drawConnection(c: DrawContext, connection: Connection, byId: ItemLookup): void {
  const ends = connectionEnds(connection, byId.get(connection.fromId), byId.get(connection.toId));
  if (!ends) return;
  const { ctx, theme } = c;
  const color = connection.color || CONNECTION_DEFAULT;
  const curve = connectionCurve(ends.start, ends.end);
  ctx.save();
  ctx.translate(-c.region.x, -c.region.y);
  ctx.strokeStyle = color;
  ctx.lineWidth = 2.5;
  ctx.lineCap = 'round';
  ctx.stroke(new Path2D(curve.d));

  const tip = ends.end;
  // The head points into the item: away from the side it meets.
  const back = { left: [-1, 0], right: [1, 0], top: [0, -1], bottom: [0, 1] }[tip.side] ?? [-1, 0];
  const [bx, by] = back;
  ctx.fillStyle = color;
  ctx.beginPath();
  ctx.moveTo(tip.x, tip.y);
  ctx.lineTo(tip.x + bx * 9 - by * 5, tip.y + by * 9 + bx * 5);
  ctx.lineTo(tip.x + bx * 9 + by * 5, tip.y + by * 9 - bx * 5);
  ctx.closePath();
  ctx.fill();

  if (connection.label) {
    ctx.font = `500 11px ${SANS}`;
    const width = ctx.measureText(connection.label).width + 16;
    roundedRectPath(ctx, curve.midX - width / 2, curve.midY - 10, width, 20, 10);
    ctx.fillStyle = theme === 'light' ? '#ffffff' : '#181824';
    ctx.fill();
    ctx.lineWidth = 1;
    ctx.strokeStyle = color;
    ctx.stroke();
    ctx.fillStyle = theme === 'light' ? '#18181b' : '#ffffff';
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillText(connection.label, curve.midX, curve.midY);
  }
  ctx.restore();
}

function textFont(item: BoardItem, size: number): string {
  const family = item.fontFamily ? `"${item.fontFamily.replace(/"/g, '')}", ` : '';
  return `${item.bold ? 700 : 600} ${size}px ${family}${SANS}`;
}

function drawText(c: DrawContext, item: BoardItem, x: number, y: number, w: number): void {
  const { ctx, theme } = c;
  const size = item.fontSize || 24;
  const width = Math.max(w, 200);
  if (item.highlight) {
    roundedRectPath(ctx, x, y + 4, width, size * 1.4, 6);
    ctx.fillStyle = item.highlight;
    ctx.fill();
  }
  const color = item.color || (theme === 'light' ? '#09090b' : '#ffffff');
  ctx.font = textFont(item, size);
  ctx.fillStyle = color;
  const lines = wrapTextLines(ctx, exportTextContent(item.text, item.html), x + 4, y + size, width, size * 1.3);
  if (!item.underline && !item.strike) return;
  ctx.strokeStyle = color;
  ctx.lineWidth = Math.max(1, size * 0.08);
  lines.forEach((line, i) => {
    const baseline = y + size + i * size * 1.3;
    const length = Math.min(ctx.measureText(line).width, width);
    if (length <= 0) return;
    const rule = (at: number) => {
      ctx.beginPath();
      ctx.moveTo(x + 4, at);
      ctx.lineTo(x + 4 + length, at);
      ctx.stroke();
    };
    if (item.underline) rule(baseline + 3);
    if (item.strike) rule(baseline - size * 0.32);
  });
}

/** A stroke or shape from its path data, stretched from its view box to its box like the board's svg. */
function drawVector(c: DrawContext, item: BoardItem, x: number, y: number, w: number, h: number): void {
  const { ctx } = c;
  if (item.d) {
    const viewW = Math.max(1, item.svgW ?? w);
    const viewH = Math.max(1, item.svgH ?? h);
    ctx.save();
    ctx.translate(x, y);
    ctx.scale(w / viewW, h / viewH);
    const path = new Path2D(item.d);
    ctx.lineCap = 'round';
    ctx.lineJoin = 'round';
    if (item.fill && item.fill !== 'none') {
      ctx.fillStyle = item.fill;
      ctx.fill(path);
    }
    if (item.stroke && item.stroke !== 'none') {
      ctx.strokeStyle = item.stroke;
      ctx.lineWidth = item.strokeWidth ?? 4;
      ctx.globalAlpha = item.strokeOpacity ?? 1;
      if (item.glow) {
        ctx.shadowColor = item.stroke;
        ctx.shadowBlur = 8;
      }
      ctx.stroke(path);
    }
    ctx.restore();
  }
  if (item.kind === 'shape' && item.text) {
    ctx.font = `500 18px ${SANS}`;
    ctx.fillStyle = textColorOnFill(item.fill, c.theme);
    ctx.textBaseline = 'middle';
    wrapTextCentered(ctx, item.text, x + w / 2, y + h / 2, w - 28, 22);
    ctx.textBaseline = 'alphabetic';
  }
}

/** Draws one item; answers false when its picture could not be loaded. */
async function drawItem(c: DrawContext, item: BoardItem): Promise<boolean> {
  const { ctx, region, theme } = c;
  const w = item.w || 200;
  const h = item.h || 200;
  const x = item.x - region.x;
  const y = item.y - region.y;
  let picture: Picture | null = null;
  if (item.kind === 'image') {
    if (!item.src) return true;
    picture = (await c.images.get(item.src)) ?? null;
    if (!picture) return false;
  }
  ctx.save();
  try {
    if (item.rotation) {
      ctx.translate(x + w / 2, y + h / 2);
      ctx.rotate((item.rotation * Math.PI) / 180);
      ctx.translate(-(x + w / 2), -(y + h / 2));
    }
    switch (item.kind) {
      case 'image':
        ctx.drawImage(picture!, x, y, w, h);
        break;
      case 'node': {
        roundedRectPath(ctx, x, y, w, h, 14);
        ctx.fillStyle = theme === 'light' ? '#ffffff' : '#14141c';
        ctx.fill();
        ctx.lineWidth = 1.5;
        ctx.strokeStyle = nodeCardColor(item);
        ctx.stroke();
        ctx.font = `bold 13px ${SANS}`;
        ctx.fillStyle = theme === 'light' ? '#09090b' : '#ffffff';
        wrapTextLines(ctx, item.title || 'Central Topic', x + 12, y + 22, w - 24, 16);
        if (item.text) {
          ctx.font = `400 12px ${SANS}`;
          ctx.fillStyle = theme === 'light' ? '#27272a' : '#d4d4d8';
          wrapTextLines(ctx, item.text, x + 12, y + 42, w - 24, 18);
        }
        break;
      }
      case 'sticky': {
        const bg = item.bg || STICKY_DEFAULT;
        roundedRectPath(ctx, x, y, w, h, 14);
        ctx.fillStyle = bg;
        ctx.fill();
        if (item.text) {
          ctx.font = `500 16px ${SANS}`;
          // Dark ink on a dark note would vanish: light ink there, as the board shows it.
          ctx.fillStyle = isDarkColor(bg) ? '#f4f4f5' : '#1a1d21';
          wrapTextLines(ctx, item.text, x + 14, y + 28, w - 28, 22);
        }
        break;
      }
      case 'text':
        drawText(c, item, x, y, w);
        break;
      case 'stroke':
      case 'shape':
        drawVector(c, item, x, y, w, h);
        break;
      default:
        // Board containers and unknown kinds are not part of a picture.
        break;
    }
  } catch {
    // One item that cannot be drawn leaves a gap, not a failed export.
  } finally {
    ctx.restore();
  }
  return true;
}

export interface RenderedBoard {
  canvas: HTMLCanvasElement;
  region: ExportRegion;
  skippedImages: number;
}

/**
 * Draws the board onto a new canvas. Drawing runs in short slices with a
 * turn of the event loop between them, so a large board never freezes the
 * page; `onProgress` hears how far it got.
 */
export async function drawBoardCanvas(
  options: { matchView: boolean; background: boolean },
  onProgress?: ExportProgress,
): Promise<RenderedBoard> {
  const state = useBoardStore.getState();
  const theme = exportTheme();
  const region = exportRegion(options.matchView);
  const scale = exportPixelScale(region);
  const size = exportPixelSize(region, scale);
  const canvas = document.createElement('canvas');
  canvas.width = size.width;
  canvas.height = size.height;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('Could not create canvas 2D context');
  ctx.scale(scale, scale);
  if (options.background) {
    ctx.fillStyle = theme === 'light' ? '#ffffff' : '#09090b';
    ctx.fillRect(0, 0, region.width, region.height);
  }

  const items = state.items.filter((item) => !item.hidden);
  const images = loadInOrder(items, scale);
  const c: DrawContext = { ctx, region, theme, images };
  const byId = itemsById(state.items);
  const total = state.connections.length + items.length;
  let done = 0;
  let sliceStart = performance.now();
  const maybeYield = async () => {
    if (performance.now() - sliceStart < SLICE_MS) return;
    onProgress?.(done / Math.max(1, total));
    await nextTurn();
    sliceStart = performance.now();
  };

  for (const connection of state.connections) {
    try {
      drawConnection(c, connection, byId);
    } catch {
      // A connection that cannot be drawn is left out.
    }
    done++;
    await maybeYield();
  }
  let skippedImages = 0;
  for (const item of items) {
    if (!(await drawItem(c, item))) skippedImages++;
    done++;
    await maybeYield();
  }
  onProgress?.(1);
  return { canvas, region, skippedImages };
}

const MIME: Record<RasterFormat, string> = { png: 'image/png', jpeg: 'image/jpeg', webp: 'image/webp' };

function canvasBlob(canvas: HTMLCanvasElement, mime: string, quality?: number): Promise<Blob> {
  return new Promise((resolve, reject) =>
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('Could not encode the picture'))), mime, quality),
  );
}

/** The canvas encoded by the worker; null where it cannot be. */
async function blobOffThread(canvas: HTMLCanvasElement, type: string, quality?: number): Promise<Blob | null> {
  if (typeof createImageBitmap !== 'function') return null;
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(canvas);
  } catch {
    return null;
  }
  const answer = await encodeOffThread({ job: 'image', bitmap, type, quality }, [bitmap]);
  if (!answer) bitmap.close();
  return answer?.blob ?? null;
}

export function blobToDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('Could not read the picture'));
    reader.readAsDataURL(blob);
  });
}

/** The canvas as a data URL of `format`; null when the engine writes another format instead. */
export async function encodeCanvas(canvas: HTMLCanvasElement, format: RasterFormat): Promise<string | null> {
  const quality = format === 'png' ? undefined : 0.92;
  const blob = (await blobOffThread(canvas, MIME[format], quality)) ?? (await canvasBlob(canvas, MIME[format], quality));
  // WebKitGTK answers a WebP request with PNG: never pass that off as WebP.
  if (blob.type !== MIME[format]) return null;
  return blobToDataUrl(blob);
}

export function showSkippedImagesAlert(skipped: number): void {
  if (skipped > 0) window.alert(`Exported (${skipped} remote image(s) skipped due to CORS)`);
}

/**
 * The board as a PNG, JPEG or WebP data URL. Where the engine cannot write
 * WebP itself the host encodes the pixels.
 */
export async function renderBoardImage(
  format: RasterFormat,
  matchView: boolean,
  transparent = false,
  onProgress?: ExportProgress,
): Promise<string> {
  const background = format === 'jpeg' || !transparent;
  const rendered = await drawBoardCanvas({ matchView, background }, onProgress);
  let url = await encodeCanvas(rendered.canvas, format);
  if (url === null) url = await encodeImageWithHost(rendered.canvas, format);
  showSkippedImagesAlert(rendered.skippedImages);
  return url;
}

