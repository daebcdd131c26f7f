// Drawings (strokes and shapes) from far away, as small bitmaps for a CSS
// background.
//
// An svg element per drawing is what a far-away board costs most per frame
// in Chromium: the scale from its view box to its box cannot be folded into
// the world's layer, so each svg root splits the board into more layers
// (every item painted after one and meeting it gets a layer of its own). An
// SVG picture as a background is worse (a document per picture); a small
// bitmap costs next to nothing.
//
// Zooming out can bring thousands of drawings into view at once. Their
// bitmaps are drawn in slices of a few milliseconds between frames and
// encoded by the engine off the page's thread; a drawing shows once its
// bitmap is there. Bitmaps are shared by drawings that look alike and kept
// by what they show, not by record, so moving a drawing draws nothing again.
import { useEffect, useSyncExternalStore } from 'react';
import type { BoardItem } from '../types';
import { FULL_DETAIL_ZOOM } from './culling';

/** On-screen scale the bitmaps are made for (the light form's largest). */
const PICTURE_SCALE = FULL_DETAIL_ZOOM;
/** Drawing time per slice. */
const SLICE_MS = 6;
/** Bitmaps kept; the oldest go first. */
export const MAX_PICTURES = 8000;

export interface PictureRecipe {
  key: string;
  d: string;
  fill?: string;
  stroke?: string;
  strokeWidth: number;
  strokeOpacity: number;
  viewW: number;
  viewH: number;
  width: number;
  height: number;
}

/** What the bitmap of a drawing of box w x h with view box viewW x viewH shows. */
export function pictureRecipe(item: BoardItem, viewW: number, viewH: number, w: number, h: number, pixelRatio = 1): PictureRecipe {
  const ratio = Math.min(2, Math.max(1, pixelRatio));
  const width = Math.max(1, Math.ceil(w * PICTURE_SCALE * ratio));
  const height = Math.max(1, Math.ceil(h * PICTURE_SCALE * ratio));
  const recipe = {
    d: item.d ?? '',
    fill: item.fill && item.fill !== 'none' ? item.fill : undefined,
    stroke: item.stroke && item.stroke !== 'none' ? item.stroke : undefined,
    strokeWidth: item.strokeWidth ?? 1,
    strokeOpacity: item.strokeOpacity ?? 1,
    viewW,
    viewH,
    width,
    height,
  };
  return { ...recipe, key: JSON.stringify(recipe) };
}

interface Entry {
  recipe: PictureRecipe;
  /** The CSS background once drawn ('none' when it could not be). */
  background?: string;
  queued: boolean;
  listeners: Set<() => void>;
}

const entries = new Map<string, Entry>();
const queue: Entry[] = [];
let scheduled = false;

/** Draws the bitmap and hands it over as a CSS background. */
function draw(recipe: PictureRecipe, done: (background: string) => void): void {
  const canvas = document.createElement('canvas');
  canvas.width = recipe.width;
  canvas.height = recipe.height;
  const ctx = canvas.getContext('2d');
  if (!ctx) return done('none');
  const path = new Path2D(recipe.d);
  ctx.scale(recipe.width / recipe.viewW, recipe.height / recipe.viewH);
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  if (recipe.fill) {
    ctx.fillStyle = recipe.fill;
    ctx.fill(path);
  }
  if (recipe.stroke) {
    ctx.globalAlpha = recipe.strokeOpacity;
    ctx.strokeStyle = recipe.stroke;
    ctx.lineWidth = recipe.strokeWidth;
    ctx.stroke(path);
  }
  canvas.toBlob((blob) => done(blob ? `url("${URL.createObjectURL(blob)}")` : 'none'), 'image/png');
}

function settle(entry: Entry, background: string): void {
  entry.background = background;
  for (const listener of [...entry.listeners]) listener();
}

function forget(): void {
  for (const [key, entry] of entries) {
    if (entries.size <= MAX_PICTURES) return;
    if (entry.listeners.size > 0 || entry.background === undefined) continue;
    if (entry.background.startsWith('url("blob:')) URL.revokeObjectURL(entry.background.slice(5, -2));
    entries.delete(key);
  }
}

function runSlice(): void {
  scheduled = false;
  const started = performance.now();
  while (queue.length > 0 && performance.now() - started < SLICE_MS) {
    const entry = queue.shift()!;
    entry.queued = false;
    // Nobody shows it any more: drawn when it is asked for again.
    if (entry.listeners.size === 0 || entry.background !== undefined) continue;
    try {
      draw(entry.recipe, (background) => {
        settle(entry, background);
        forget();
      });
    } catch {
      settle(entry, 'none');
    }
  }
  if (queue.length > 0) schedule();
}

function schedule(): void {
  if (scheduled) return;
  scheduled = true;
  setTimeout(runSlice, 0);
}

function entryFor(recipe: PictureRecipe): Entry {
  let entry = entries.get(recipe.key);
  if (!entry) {
    entry = { recipe, queued: false, listeners: new Set() };
    entries.set(recipe.key, entry);
  }
  return entry;
}

const canDraw = () => typeof document !== 'undefined' && typeof Path2D !== 'undefined';

/** The drawing's bitmap as a CSS background, undefined until it is drawn (or where nothing can draw). */
export function useVectorPicture(recipe: PictureRecipe): string | undefined {
  const entry = entryFor(recipe);
  const background = useSyncExternalStore(
    (listener) => {
      entry.listeners.add(listener);
      return () => entry.listeners.delete(listener);
    },
    () => entry.background,
  );
  useEffect(() => {
    if (entry.background !== undefined || entry.queued || !canDraw()) return;
    entry.queued = true;
    queue.push(entry);
    schedule();
  }, [entry]);
  return background;
}
