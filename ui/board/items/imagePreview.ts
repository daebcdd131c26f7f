// Small copies of large pictures for the board seen from far away.
//
// A picture of 2560 px shown 60 px wide still costs its full decode: about
// 17 MB of pixels and tens of milliseconds, again each time the browser
// drops it from its cache, and every frame in an engine that repaints the
// view while the camera moves. From far away a board shows hundreds of them
// at once, so it draws a copy scaled to the size it can appear at instead.
// Copies are made in the background, several at once on worker threads (in
// the app, those of WebP pictures by the host, whose libwebp decodes straight
// to the small size), once per picture and size; the small ones are kept across starts
// (previewKeep). A picture prepared by the page gets its copies from the
// preparation, which has it decoded already (offerPreview). They are dropped from memory (least recently used first)
// once they hold more than PREVIEW_PIXEL_BUDGET pixels and nothing shows them.
import { useEffect, useSyncExternalStore } from 'react';
import { invoke, isDesktopHost } from '../../shell/hostBridge';
import { FULL_DETAIL_ZOOM, TEXT_DETAIL_ZOOM } from './culling';
import { dataUrlBlob } from './pictureBytes';
import { KEPT_SIDE_MAX, keepCopy, keptCopyKey, readKeptCopy, readKeptSoon, type KeptCopy } from './previewKeep';
import type { CopyAnswer, CopyJob } from './previewWorker';
import { workerPool } from './workerPool';

export const MIN_PREVIEW_SIDE = 64;
export const MAX_PREVIEW_SIDE = 2048;
/** A picture at most this much larger than the copy would be is shown as it is. */
export const PREVIEW_WORTH = 1.5;
export const PREVIEW_PIXEL_BUDGET = 48 * 1024 * 1024;
/**
 * Copies asked for at once. Most of them are found among the kept copies;
 * those that must be made wait for a worker thread (see workerSlots).
 */
export const PREVIEW_PARALLEL = 256;
let parallel = PREVIEW_PARALLEL;

export interface Preview {
  /** What to show: an object URL of the copy, or the picture itself. */
  url: string;
  /** Pixels held by the copy (0 when `url` is the picture itself). */
  pixels: number;
  /** The copy's bytes (a canvas decodes them straight to a bitmap, without loading a picture element). */
  blob?: Blob;
}

export type PreviewMaker = (src: string, side: number) => Promise<Preview>;

/** The copy's longer side for a picture appearing at most `displaySide` CSS pixels long. */
export function previewSide(displaySide: number, pixelRatio = 1): number {
  const want = Math.max(1, displaySide) * Math.max(1, pixelRatio);
  let side = MIN_PREVIEW_SIDE;
  while (side < want && side < MAX_PREVIEW_SIDE) side *= 2;
  return side;
}

/** The copy side the far-away canvas draws a picture item of w x h with (it is never shown larger there). */
export function farPreviewSide(w: number, h: number, pixelRatio = 1): number {
  return previewSide(Math.max(w, h, 1) * TEXT_DETAIL_ZOOM, pixelRatio);
}

/** The copy side the light form shows a picture item of w x h with. */
export function litePreviewSide(w: number, h: number, pixelRatio = 1): number {
  return previewSide(Math.max(w, h, 1) * FULL_DETAIL_ZOOM, pixelRatio);
}

/**
 * The copies worth making at once for a picture of w x h placed at that
 * size: those of the far-away canvas and of the light form that are smaller
 * than the picture and small enough to keep.
 */
export function entrySides(w: number, h: number, pixelRatio = 1): number[] {
  const long = Math.max(w, h);
  const sides = new Set([farPreviewSide(w, h, pixelRatio), litePreviewSide(w, h, pixelRatio)]);
  return [...sides].filter((side) => side <= KEPT_SIDE_MAX && long > side * PREVIEW_WORTH);
}

function original(src: string): Preview {
  return { url: src, pixels: 0 };
}

export { dataUrlBlob };

function loaded(img: HTMLImageElement): Promise<void> {
  return new Promise((done, fail) => {
    if (img.complete && img.naturalWidth > 0) done();
    img.onload = () => done();
    img.onerror = () => fail(new Error('the picture did not load'));
  });
}

/**
 * The picture decoded and scaled to w x h. From a Blob the engine decodes
 * and scales on a thread of its own; drawing the picture element itself
 * decodes 17 MB of pixels on the page's thread, tens of milliseconds during
 * which no frame is drawn, so that is only the way for pictures that are not
 * data URLs.
 */
async function scaledBitmap(src: string, img: HTMLImageElement, w: number, h: number): Promise<CanvasImageSource> {
  const options: ImageBitmapOptions = { resizeWidth: w, resizeHeight: h, resizeQuality: 'high' };
  let blob: Blob | null = null;
  try {
    blob = dataUrlBlob(src);
  } catch {
    blob = null;
  }
  if (blob) {
    try {
      return await createImageBitmap(blob, options);
    } catch {
      // Falls through to the picture element.
    }
  }
  return img;
}

/** Decodes the picture and scales it down on a canvas; the picture itself where that is not possible or not worth it. */
async function makeCopy(src: string, side: number): Promise<{ blob: Blob; pixels: number } | null> {
  const img = new Image();
  img.decoding = 'async';
  img.src = src;
  // Loading gives the size without decoding the pixels.
  await loaded(img);
  const long = Math.max(img.naturalWidth, img.naturalHeight);
  if (!long || long <= side * PREVIEW_WORTH) return null;
  const scale = side / long;
  const w = Math.max(1, Math.round(img.naturalWidth * scale));
  const h = Math.max(1, Math.round(img.naturalHeight * scale));
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  const source = await scaledBitmap(src, img, w, h);
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(source, 0, 0, w, h);
  if (typeof ImageBitmap !== 'undefined' && source instanceof ImageBitmap) source.close();
  // A picture from another origin cannot be read back (toBlob throws):
  // it is shown as it is.
  const blob = await new Promise<Blob | null>((done) => canvas.toBlob(done, 'image/webp', 0.92));
  return blob ? { blob, pixels: w * h } : null;
}

/** Threads that make copies of data-URL pictures: several decode at once, off the page's thread. */
/** Worker threads at most: more only contend for the cores with the page's own threads. */
export const PREVIEW_WORKERS_MAX = 8;
const WORKERS = Math.max(1, Math.min(PREVIEW_WORKERS_MAX, ((typeof navigator !== 'undefined' && navigator.hardwareConcurrency) || 2) - 1));
/**
 * Copies given to the workers at once: a few each, so that a worker finds
 * its next picture waiting when it finishes one, also while the page's
 * thread is busy drawing and cannot hand it more; the rest wait in order
 * (the pictures nearest the middle of the view were asked for first).
 */
let workerSlots = WORKERS * 4;
const slotWaiters: Array<() => void> = [];
const copyWorkers = workerPool<CopyJob, CopyAnswer>(WORKERS, () => new Worker(new URL('./previewWorker.ts', import.meta.url), { type: 'module' }));

/**
 * The bytes of a copy of `src` at least twice `side` (kept, or made on this
 * start), from which the copy for `side` is made without decoding the
 * picture; undefined when there is none.
 */
async function largerCopy(src: string, side: number): Promise<Blob | undefined> {
  for (const [size, entry] of entries.get(src) ?? []) {
    if (size >= side * 2 && entry.preview?.blob) return entry.preview.blob;
  }
  for (let size = side * 2; size <= KEPT_SIDE_MAX; size *= 2) {
    const key = await keptCopyKey(src, size);
    if (!key) return undefined;
    const kept = await readKeptCopy(key);
    if (kept) return kept.blob;
  }
  return undefined;
}

/** The copy made on a worker, from the picture or from `from` (a larger copy of it); undefined where no worker can make it. */
async function copyOnWorker(src: string, side: number, from?: Blob): Promise<KeptCopy | undefined> {
  if (!from && !src.startsWith('data:')) return undefined;
  if (copyWorkers.workers().length === 0) return undefined;
  if (workerSlots === 0) await new Promise<void>((go) => slotWaiters.push(go));
  else workerSlots -= 1;
  let answer: CopyAnswer;
  try {
    answer = await copyWorkers.run((id) =>
      from ? { id, src: '', bytes: from, side, worth: PREVIEW_WORTH } : { id, src, side, worth: PREVIEW_WORTH },
    );
  } finally {
    const next = slotWaiters.shift();
    if (next) next();
    else workerSlots += 1;
  }
  if (answer.failed) return undefined;
  return answer.blob ? { blob: answer.blob, pixels: answer.pixels ?? 0 } : null;
}

/** What the host answers for a picture copy: the picture's size and the copy as base64 WebP. */
interface HostCopy {
  width: number;
  height: number;
  copy: string | null;
}

const HOST_COPY_PREFIX = 'data:image/webp;base64,';

function base64Blob(text: string, type: string): Blob {
  const body = atob(text);
  const bytes = new Uint8Array(body.length);
  for (let i = 0; i < body.length; i++) bytes[i] = body.charCodeAt(i);
  return new Blob([bytes], { type });
}

/**
 * The copy made by the desktop host, for WebP data URLs: libwebp there
 * decodes the picture straight to the copy's size, three to four times
 * cheaper than the web view's full decode, on threads of the host's own.
 * Undefined where there is no host or it could not make it (the workers
 * then make it).
 */
async function copyOnHost(src: string, side: number): Promise<KeptCopy | undefined> {
  if (!src.startsWith(HOST_COPY_PREFIX) || !isDesktopHost()) return undefined;
  let answer: HostCopy;
  try {
    answer = await invoke<HostCopy>('make_picture_copy', { dataUrl: src, side });
  } catch {
    return undefined;
  }
  const long = Math.max(answer.width, answer.height);
  if (!long || long <= side * PREVIEW_WORTH) return null;
  if (!answer.copy) return undefined;
  const scale = side / long;
  const w = Math.max(1, Math.round(answer.width * scale));
  const h = Math.max(1, Math.round(answer.height * scale));
  return { blob: base64Blob(answer.copy, 'image/webp'), pixels: w * h };
}

/**
 * The copy for `side`: from the copies kept from earlier starts when there
 * is one, else made now (and kept for the next start).
 */
export async function drawPreview(src: string, side: number): Promise<Preview> {
  const key = await keptCopyKey(src, side);
  const kept = key ? await readKeptCopy(key) : undefined;
  let copy: KeptCopy;
  if (kept !== undefined) {
    copy = kept;
  } else {
    // A larger copy at hand is scaled down instead of decoding the picture
    // (a picture prepared at one size and then resized on the board).
    const larger = await largerCopy(src, side);
    let made = larger ? await copyOnWorker(src, side, larger) : undefined;
    if (made === null) made = undefined;
    if (made === undefined) made = await copyOnHost(src, side);
    if (made === undefined) made = await copyOnWorker(src, side);
    copy = made !== undefined ? made : await makeCopy(src, side);
    if (key) keepCopy(key, copy);
  }
  return copy ? { url: URL.createObjectURL(copy.blob), pixels: copy.pixels, blob: copy.blob } : original(src);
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
/**
 * Copies by picture, then by size. A picture's address is megabytes of
 * text: it is used as a key as it is (the engine hashes a string once),
 * never pasted into a longer one. Insertion order is recency of use: the
 * first pictures are dropped first.
 */
const entries = new Map<string, Map<number, Entry>>();
const queue: Entry[] = [];
let running = 0;
let heldPixels = 0;
/** Hear of every copy made (the far-away canvas draws them as they come). */
const anyReady = new Set<(preview: Preview) => void>();
/** Bumped by resetPreviews, so copies still being made for a dropped cache are let go. */
let generation = 0;

function evict(): void {
  for (const [src, sizes] of entries) {
    for (const [side, entry] of sizes) {
      if (heldPixels <= PREVIEW_PIXEL_BUDGET) return;
      if (entry.wanted > 0 || !entry.preview || entry.preview.pixels === 0) continue;
      URL.revokeObjectURL(entry.preview.url);
      heldPixels -= entry.preview.pixels;
      sizes.delete(side);
    }
    if (sizes.size === 0) entries.delete(src);
  }
}

function pump(): void {
  while (running < parallel && queue.length > 0) {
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
        if (entry.preview) {
          // Offered meanwhile (offerPreview): that one stays.
          if (preview.pixels > 0) URL.revokeObjectURL(preview.url);
          pump();
          return;
        }
        entry.preview = preview;
        heldPixels += preview.pixels;
        evict();
        for (const listener of [...entry.listeners]) listener();
        for (const listener of [...anyReady]) listener(preview);
        pump();
      });
  }
}

function entryFor(src: string, side: number): Entry {
  let sizes = entries.get(src);
  if (sizes) {
    entries.delete(src);
  } else {
    sizes = new Map();
  }
  entries.set(src, sizes);
  let entry = sizes.get(side);
  if (!entry) {
    entry = { src, side, running: false, wanted: 0, listeners: new Set() };
    sizes.set(side, entry);
  }
  return entry;
}

/** Asks for the copy (made in the background); the returned function takes the request back. */
export function requestPreview(src: string, side: number): () => void {
  const entry = entryFor(src, side);
  entry.wanted += 1;
  if (!entry.preview && !entry.running) {
    // The threads start and the kept copies are read while the first
    // pictures are hashed.
    if (maker === drawPreview) {
      readKeptSoon();
      if (src.startsWith('data:') && !(src.startsWith(HOST_COPY_PREFIX) && isDesktopHost())) copyWorkers.workers();
    }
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

/**
 * Takes a copy made elsewhere (by the picture's preparation, which had it
 * decoded already): shown at once where it is asked for, and kept for later
 * starts. A copy already at hand is left as it is.
 */
export async function offerPreview(src: string, side: number, copy: { blob: Blob; pixels: number }): Promise<void> {
  const made = generation;
  const key = await keptCopyKey(src, side);
  if (key) keepCopy(key, copy);
  if (made !== generation) return;
  const entry = entryFor(src, side);
  if (entry.preview) return;
  entry.preview = { url: URL.createObjectURL(copy.blob), pixels: copy.pixels, blob: copy.blob };
  heldPixels += copy.pixels;
  evict();
  for (const listener of [...entry.listeners]) listener();
  for (const listener of [...anyReady]) listener(entry.preview);
}

/** Calls `listener` whenever a copy is ready; returns the unsubscribe. */
export function onAnyPreview(listener: (preview: Preview) => void): () => void {
  anyReady.add(listener);
  return () => anyReady.delete(listener);
}

/** The copy when it is ready. */
export function previewUrl(src: string, side: number): string | undefined {
  return entries.get(src)?.get(side)?.preview?.url;
}

/** The copy with its bytes when it is ready. */
export function readyPreview(src: string, side: number): Preview | undefined {
  return entries.get(src)?.get(side)?.preview;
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

/** For tests: replaces the maker (and how many copies it makes at once) and forgets every copy. */
export function resetPreviews(next: PreviewMaker = drawPreview, limit = PREVIEW_PARALLEL): void {
  parallel = limit;
  for (const sizes of entries.values()) {
    for (const entry of sizes.values()) {
      if (entry.preview && entry.preview.pixels > 0) URL.revokeObjectURL(entry.preview.url);
    }
  }
  entries.clear();
  queue.length = 0;
  running = 0;
  heldPixels = 0;
  generation += 1;
  maker = next;
}
