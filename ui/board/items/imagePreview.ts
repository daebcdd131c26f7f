// Small copies of large pictures for the board seen from far away.
//
// A picture of 2560 px shown 60 px wide still costs its full decode: about
// 17 MB of pixels and tens of milliseconds, again each time the browser
// drops it from its cache, and every frame in an engine that repaints the
// view while the camera moves. From far away a board shows hundreds of them
// at once, so it draws a copy scaled to the size it can appear at instead.
// Copies are made one or two at a time in the background, once per picture
// and size, and dropped (least recently used first) once they hold more than
// PREVIEW_PIXEL_BUDGET pixels and nothing shows them.
import { useEffect, useSyncExternalStore } from 'react';

export const MIN_PREVIEW_SIDE = 64;
export const MAX_PREVIEW_SIDE = 2048;
/** A picture at most this much larger than the copy would be is shown as it is. */
export const PREVIEW_WORTH = 1.5;
export const PREVIEW_PIXEL_BUDGET = 48 * 1024 * 1024;
const PARALLEL = 2;

export interface Preview {
  /** What to show: an object URL of the copy, or the picture itself. */
  url: string;
  /** Pixels held by the copy (0 when `url` is the picture itself). */
  pixels: number;
}

export type PreviewMaker = (src: string, side: number) => Promise<Preview>;

/** The copy's longer side for a picture appearing at most `displaySide` CSS pixels long. */
export function previewSide(displaySide: number, pixelRatio = 1): number {
  const want = Math.max(1, displaySide) * Math.max(1, pixelRatio);
  let side = MIN_PREVIEW_SIDE;
  while (side < want && side < MAX_PREVIEW_SIDE) side *= 2;
  return side;
}

function original(src: string): Preview {
  return { url: src, pixels: 0 };
}

/** Decodes the picture and scales it down on a canvas; the picture itself where that is not possible or not worth it. */
export async function drawPreview(src: string, side: number): Promise<Preview> {
  const img = new Image();
  img.decoding = 'async';
  img.src = src;
  await img.decode();
  const long = Math.max(img.naturalWidth, img.naturalHeight);
  if (!long || long <= side * PREVIEW_WORTH) return original(src);
  const scale = side / long;
  const w = Math.max(1, Math.round(img.naturalWidth * scale));
  const h = Math.max(1, Math.round(img.naturalHeight * scale));
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext('2d');
  if (!ctx) return original(src);
  // Scaled while decoding where the engine can (off the page's thread).
  let bitmap: ImageBitmap | null = null;
  try {
    bitmap = await createImageBitmap(img, { resizeWidth: w, resizeHeight: h, resizeQuality: 'high' });
  } catch {
    bitmap = null;
  }
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(bitmap ?? img, 0, 0, w, h);
  bitmap?.close();
  // A picture from another origin cannot be read back (toBlob throws):
  // it is shown as it is.
  const blob = await new Promise<Blob | null>((done) => canvas.toBlob(done, 'image/webp', 0.92));
  if (!blob) return original(src);
  return { url: URL.createObjectURL(blob), pixels: w * h };
}

interface Entry {
  src: string;
  side: number;
  preview?: Preview;
  running: boolean;
  /** Mounted pictures asking for this copy. */
  wanted: number;
  listeners: Set<() => void>;
}

let maker: PreviewMaker = drawPreview;
/** Insertion order is recency of use: the first entries are dropped first. */
const entries = new Map<string, Entry>();
const queue: Entry[] = [];
let running = 0;
let heldPixels = 0;
/** Bumped by resetPreviews, so copies still being made for a dropped cache are let go. */
let generation = 0;

const keyOf = (src: string, side: number) => `${side}:${src}`;

function touch(key: string, entry: Entry): void {
  entries.delete(key);
  entries.set(key, entry);
}

function evict(): void {
  for (const [key, entry] of entries) {
    if (heldPixels <= PREVIEW_PIXEL_BUDGET) return;
    if (entry.wanted > 0 || !entry.preview || entry.preview.pixels === 0) continue;
    URL.revokeObjectURL(entry.preview.url);
    heldPixels -= entry.preview.pixels;
    entries.delete(key);
  }
}

function pump(): void {
  while (running < PARALLEL && queue.length > 0) {
    const entry = queue.shift()!;
    // Scrolled away before its turn: made when it is asked for again.
    if (entry.wanted === 0 || entry.preview || entry.running) continue;
    entry.running = true;
    running += 1;
    const made = generation;
    maker(entry.src, entry.side)
      .catch(() => original(entry.src))
      .then((preview) => {
        if (made !== generation) {
          if (preview.pixels > 0) URL.revokeObjectURL(preview.url);
          return;
        }
        running -= 1;
        entry.running = false;
        entry.preview = preview;
        heldPixels += preview.pixels;
        evict();
        for (const listener of [...entry.listeners]) listener();
        pump();
      });
  }
}

function entryFor(src: string, side: number): Entry {
  const key = keyOf(src, side);
  let entry = entries.get(key);
  if (!entry) {
    entry = { src, side, running: false, wanted: 0, listeners: new Set() };
    entries.set(key, entry);
  } else {
    touch(key, entry);
  }
  return entry;
}

/** Asks for the copy (made in the background); the returned function takes the request back. */
export function requestPreview(src: string, side: number): () => void {
  const entry = entryFor(src, side);
  entry.wanted += 1;
  if (!entry.preview && !entry.running) {
    queue.push(entry);
    pump();
  }
  let released = false;
  return () => {
    if (released) return;
    released = true;
    entry.wanted -= 1;
    if (entry.wanted === 0) evict();
  };
}

/** The copy when it is ready. */
export function previewUrl(src: string, side: number): string | undefined {
  return entries.get(keyOf(src, side))?.preview?.url;
}

function subscribe(src: string, side: number, listener: () => void): () => void {
  const entry = entryFor(src, side);
  entry.listeners.add(listener);
  return () => entry.listeners.delete(listener);
}

/** The copy of `src` for `side`, undefined until it is ready; asks for it while mounted. */
export function useImagePreview(src: string, side: number): string | undefined {
  const url = useSyncExternalStore(
    (listener) => subscribe(src, side, listener),
    () => previewUrl(src, side),
  );
  useEffect(() => (src ? requestPreview(src, side) : undefined), [src, side]);
  return src ? url : undefined;
}

/** For tests: replaces the maker and forgets every copy. */
export function resetPreviews(next: PreviewMaker = drawPreview): void {
  for (const entry of entries.values()) {
    if (entry.preview && entry.preview.pixels > 0) URL.revokeObjectURL(entry.preview.url);
  }
  entries.clear();
  queue.length = 0;
  running = 0;
  heldPixels = 0;
  generation += 1;
  maker = next;
}
