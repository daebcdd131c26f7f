// Which items the layer mounts: those whose box meets the view grown by a
// margin. Pure geometry, so the layer can test a camera against it in a
// store subscription without rendering.
import type { BoardItem } from '../types';

export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface CameraView {
  zoom: number;
  panX: number;
  panY: number;
}

/**
 * Sizes assumed for items that have none, and slack for what an item draws
 * outside its box (node halo and anchors, a container's title chip, shadows,
 * a text box that grows with its text).
 */
export const FALLBACK_SIZE: Readonly<Record<string, { w: number; h: number }>> = {
  node: { w: 200, h: 200 },
  sticky: { w: 220, h: 220 },
  text: { w: 240, h: 60 },
};
const OUTSIDE_SLACK = 48;

// A text box grows with its text past its stored height. Its drawn height is
// known once it has been in the page (the text item reports it); before that
// it is estimated from the text, generously: a box kept in the page a little
// longer costs little, one culled while in view is gone from the screen.
const drawnTextHeights = new Map<string, number>();
// By id, with what the estimate was made from: a moved or turned box is a new
// record with the same text, and a gesture must not measure its text again. A
// resize changes the width and the font size on every step but not the text,
// so the paragraphs' lengths are kept apart from the last estimate.
interface TextEstimate {
  text: string | undefined;
  html: string | undefined;
  paragraphs: number[];
  fontSize: number | undefined;
  width: number;
  height: number;
}
const estimatedTextHeights = new Map<string, TextEstimate>();
const TEXT_PADDING_Y = 20;
const TEXT_PADDING_X = 32;
const TEXT_MIN_WIDTH = 120;
const LINE_HEIGHT = 1.55;
const CHAR_WIDTH = 0.6;

/** Records the height (world units) a text item was drawn at. */
export function noteDrawnTextHeight(id: string, height: number): void {
  if (Number.isFinite(height) && height > 0) drawnTextHeights.set(id, height);
}

// What the page measured of each text box it drew, by id: its height and
// whether everything it draws stays inside its box sideways, with the record
// it was laid out from. A text box left out of the page under an equal one
// (covering.ts) is proved hidden only by this: its record tells neither how
// far down its text grows nor whether a long word runs out of its side. A
// measurement holds while the record lays its text out as the measured one
// did; it is kept while the box is out of the page, as it still holds then.
export interface TextMeasure {
  /** The record the box was drawn from (only its layout inputs count). */
  record: BoardItem;
  /** World units, the border box's. */
  height: number;
  /** Its text runs out of no side of its inner box. */
  inside: boolean;
}
const textMeasures = new Map<string, TextMeasure>();
/** The members a text box's layout is drawn from: its place, turn and colours are not among them. */
export const TEXT_LAYOUT_INPUTS = ['kind', 'text', 'html', 'w', 'h', 'fontSize', 'fontFamily', 'bold', 'italic', 'align'] as const;

function sameTextLayout(a: BoardItem, b: BoardItem): boolean {
  if (a === b) return true;
  for (const key of TEXT_LAYOUT_INPUTS) if (a[key] !== b[key]) return false;
  return true;
}

/** The measurement of the text box that holds for `item` as it is now, if any. */
export function measuredText(item: BoardItem): TextMeasure | undefined {
  const known = textMeasures.get(item.id);
  return known !== undefined && sameTextLayout(known.record, item) ? known : undefined;
}

let measuresVersion = 0;
let tellPending = false;
const measureListeners = new Set<() => void>();
const remeasurers = new Set<() => void>();

function tellListeners(): void {
  if (tellPending) return;
  tellPending = true;
  // Once a frame: a batch of text boxes that came into the page reports in
  // one round of the observers, and the layer renders once for all of them.
  const tell = () => {
    tellPending = false;
    measuresVersion++;
    for (const listener of [...measureListeners]) listener();
  };
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(tell);
  else setTimeout(tell, 0);
}

/**
 * Records what the page measured of the text box drawn from `record`. Its
 * listeners hear of it in the next frame when it may change what is hidden
 * (a box measured for the first time, or measured otherwise); a box drawn
 * again as it was measured costs nothing.
 */
export function noteTextMeasure(record: BoardItem, height: number, inside: boolean): void {
  watchFonts();
  const known = measuredText(record);
  if (!Number.isFinite(height) || height <= 0) {
    if (textMeasures.delete(record.id) && known !== undefined) tellListeners();
    return;
  }
  const same = known !== undefined && known.height === height && known.inside === inside;
  textMeasures.set(record.id, same ? { ...known, record } : { record, height, inside });
  if (!same) tellListeners();
}

/** Forgets what was measured of a text box (its element showed something else than its record). */
export function forgetTextMeasure(id: string): void {
  if (textMeasures.delete(id)) tellListeners();
}

/** Calls `listener` in the frame after measurements changed; answers the unsubscribe. */
export function subscribeTextMeasures(listener: () => void): () => void {
  measureListeners.add(listener);
  return () => measureListeners.delete(listener);
}

/** Changes whenever the listeners are told of changed measurements. */
export function textMeasuresVersion(): number {
  return measuresVersion;
}

/**
 * Registers how a text box in the page measures itself again (fonts that
 * came in later change its layout without changing its record); answers
 * the unregister.
 */
export function onTextRemeasure(remeasure: () => void): () => void {
  remeasurers.add(remeasure);
  return () => remeasurers.delete(remeasure);
}

let fontsWatched = false;

// A font that finishes loading after a box was measured lays its text out
// anew: every measurement may be wrong. The boxes left out come back and are
// measured again; those in the page measure themselves again.
function watchFonts(): void {
  if (fontsWatched || typeof document === 'undefined') return;
  fontsWatched = true;
  const fonts = (document as Document & { fonts?: FontFaceSet }).fonts;
  fonts?.addEventListener?.('loadingdone', () => {
    if (textMeasures.size === 0) return;
    textMeasures.clear();
    tellListeners();
    for (const remeasure of [...remeasurers]) remeasure();
  });
}

function paragraphLengths(item: BoardItem): number[] {
  const text = item.text ?? (item.html ?? '').replace(/<br\s*\/?>|<\/(p|div|li)>/gi, '\n').replace(/<[^>]*>/g, '');
  return text.split('\n').map((paragraph) => paragraph.length);
}

function estimatedTextHeight(item: BoardItem, width: number): number {
  const known = estimatedTextHeights.get(item.id);
  const sameText = known !== undefined && known.text === item.text && known.html === item.html;
  if (sameText && known.fontSize === item.fontSize && known.width === width) return known.height;
  const paragraphs = sameText ? known.paragraphs : paragraphLengths(item);
  const fontSize = Number.isFinite(item.fontSize) && item.fontSize! > 0 ? item.fontSize! : 24;
  const perLine = Math.max(1, Math.floor(Math.max(TEXT_MIN_WIDTH, width - TEXT_PADDING_X) / (fontSize * CHAR_WIDTH)));
  let lines = 0;
  for (const length of paragraphs) lines += Math.max(1, Math.ceil(length / perLine));
  const height = TEXT_PADDING_Y + lines * fontSize * LINE_HEIGHT;
  estimatedTextHeights.set(item.id, { text: item.text, html: item.html, paragraphs, fontSize: item.fontSize, width, height });
  return height;
}

/** The height a text item takes on the board: stored, drawn or estimated, whichever is greatest. */
export function textDrawnHeight(item: BoardItem, width: number, stored: number): number {
  return Math.max(stored, drawnTextHeights.get(item.id) ?? 0, estimatedTextHeight(item, width));
}

/** Below this zoom items take their light form (items/liteItem.tsx). */
export const FULL_DETAIL_ZOOM = 0.5;
/** Below this zoom the light form leaves text out: it would be a few pixels high. */
export const TEXT_DETAIL_ZOOM = 0.2;

/** Fraction of the view's width and height added on every side. */
export const CULL_MARGIN = 0.5;

function finite(value: number, fallback: number): number {
  return Number.isFinite(value) ? value : fallback;
}

/** The world rectangle the window shows. */
export function viewRect(camera: CameraView, width: number, height: number): Rect {
  const zoom = Number.isFinite(camera.zoom) && camera.zoom > 0.01 ? camera.zoom : 1;
  const panX = finite(camera.panX, 0);
  const panY = finite(camera.panY, 0);
  const left = -panX / zoom;
  const top = -panY / zoom;
  return { left, top, right: left + width / zoom, bottom: top + height / zoom };
}

export function grow(rect: Rect, fraction: number): Rect {
  const dx = (rect.right - rect.left) * fraction;
  const dy = (rect.bottom - rect.top) * fraction;
  return { left: rect.left - dx, top: rect.top - dy, right: rect.right + dx, bottom: rect.bottom + dy };
}

export function containsRect(outer: Rect, inner: Rect): boolean {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

/** The world box an item may paint into, rotation and outside decorations included. */
export function itemPaintBounds(item: BoardItem): Rect {
  return paintBoundsInto(item, { left: 0, top: 0, right: 0, bottom: 0 });
}

/** itemPaintBounds written into `out` (a layer tests thousands of items a frame). */
function paintBoundsInto(item: BoardItem, out: Rect): Rect {
  const fallback = FALLBACK_SIZE[item.kind] ?? { w: 200, h: 150 };
  const w = Number.isFinite(item.w) && item.w > 0 ? item.w : fallback.w;
  let h = Number.isFinite(item.h) && item.h > 0 ? item.h : fallback.h;
  if (item.kind === 'text') h = textDrawnHeight(item, w, h);
  const x = finite(item.x, 0);
  const y = finite(item.y, 0);
  let halfW = w / 2;
  let halfH = h / 2;
  if (item.rotation && item.kind !== 'node') {
    const a = (item.rotation * Math.PI) / 180;
    const cos = Math.abs(Math.cos(a));
    const sin = Math.abs(Math.sin(a));
    const turnedW = halfW * cos + halfH * sin;
    halfH = halfW * sin + halfH * cos;
    halfW = turnedW;
  }
  const cx = x + w / 2;
  const cy = y + h / 2;
  out.left = cx - halfW - OUTSIDE_SLACK;
  out.top = cy - halfH - OUTSIDE_SLACK;
  out.right = cx + halfW + OUTSIDE_SLACK;
  out.bottom = cy + halfH + OUTSIDE_SLACK;
  return out;
}

export function intersects(a: Rect, b: Rect): boolean {
  return a.left < b.right && a.right > b.left && a.top < b.bottom && a.bottom > b.top;
}

const scratch: Rect = { left: 0, top: 0, right: 0, bottom: 0 };

/** Whether the item's paint bounds meet `rect`. */
export function paintMeets(item: BoardItem, rect: Rect): boolean {
  return intersects(paintBoundsInto(item, scratch), rect);
}

/** Whether the layer mounts the item for this cull rectangle. */
export function isItemInCull(item: BoardItem, cull: Rect): boolean {
  return paintMeets(item, cull);
}

/** Sorts items nearest the middle of `rect` first (what the user looks at comes in first). */
export function nearestMiddleFirst(items: BoardItem[], rect: Rect): BoardItem[] {
  const cx = (rect.left + rect.right) / 2;
  const cy = (rect.top + rect.bottom) / 2;
  const distance = (item: BoardItem) => Math.hypot(item.x + (item.w || 0) / 2 - cx, item.y + (item.h || 0) / 2 - cy);
  return items.sort((a, b) => distance(a) - distance(b));
}
