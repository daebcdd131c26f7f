// The clip receiver: images and texts that the browser extension posts reach
// the page as host events and go either to the inspiration queue or onto the
// board, laid out in three columns near the middle of the view.

import { measureImage } from '../images/prepareImage';
import { newElementId } from '../board/documentIds';
import { useBoardStore } from '../board/store';
import { addClipToQueue } from './clipQueue';

export interface ClipPayload {
  type?: unknown;
  src?: unknown;
  text?: unknown;
  target?: unknown;
  pageUrl?: unknown;
  width?: unknown;
  height?: unknown;
}

export const CLIP_COLUMNS = 3;
export const CLIP_WIDTH = 320;
export const CLIP_GAP = 28;
const COLUMNS_SPAN = CLIP_COLUMNS * CLIP_WIDTH + (CLIP_COLUMNS - 1) * CLIP_GAP;
export const SESSION_IDLE_MS = 300_000;
export const SESSION_MAX_DRIFT = 1100;
export const DUPLICATE_WINDOW_MS = 1200;
const DUPLICATE_PRUNE_SIZE = 60;
const DUPLICATE_PRUNE_AGE_MS = 10_000;

// ---- duplicates ------------------------------------------------------------

const recentClips = new Map<string, number>();

/**
 * A 53-bit hash of the whole text (two interleaved 32-bit multiply-xor
 * lanes). The extension sends pictures as data URLs that share their first
 * hundred characters, so the key must cover all of it.
 */
export function clipHash(text: string): string {
  let h1 = 0xdeadbeef;
  let h2 = 0x41c6ce57;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ c, 2654435761);
    h2 = Math.imul(h2 ^ c, 1597334677);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return (4294967296 * (2097151 & h2) + (h1 >>> 0)).toString(36) + ':' + text.length.toString(36);
}

function clipKey(clip: ClipPayload): string {
  const type = clip.type ? String(clip.type) : 'clip';
  const source = clip.src ? String(clip.src) : clip.text ? String(clip.text) : '';
  return `${type}-${clipHash(source)}`;
}

/** True when the same clip was accepted less than 1200 ms ago; otherwise records it. */
export function isDuplicateClip(clip: ClipPayload, now = Date.now()): boolean {
  const key = clipKey(clip);
  const seen = recentClips.get(key);
  if (seen !== undefined && now - seen < DUPLICATE_WINDOW_MS) return true;
  recentClips.set(key, now);
  if (recentClips.size > DUPLICATE_PRUNE_SIZE) {
    for (const [k, t] of recentClips) if (now - t > DUPLICATE_PRUNE_AGE_MS) recentClips.delete(k);
  }
  return false;
}

// ---- placement -------------------------------------------------------------

interface ClipPlacementSession {
  anchorX: number;
  anchorY: number;
  colBottoms: [number, number, number];
  lastClipTime: number;
  clipCount: number;
}

let session: ClipPlacementSession | null = null;

/** Forgets the duplicate table and the placement session, as a reload does. For tests. */
export function resetClipStateForTests(): void {
  recentClips.clear();
  session = null;
}

export interface ClipPlace {
  x: number;
  y: number;
  w: number;
  h: number;
  row: number;
  column: number;
}

/** The board place of the next clip; advances the session (a new one after a pause or a move of the view). */
export function placeClip(height: number, now = Date.now()): ClipPlace {
  const { panX, panY, zoom } = useBoardStore.getState();
  const cx = (window.innerWidth / 2 - panX) / zoom;
  const cy = (window.innerHeight / 2 - panY) / zoom;
  if (
    !session ||
    now - session.lastClipTime > SESSION_IDLE_MS ||
    Math.hypot(cx - (session.anchorX + COLUMNS_SPAN / 2), cy - (session.anchorY + 120)) > SESSION_MAX_DRIFT
  ) {
    session = {
      anchorX: Math.round(cx - COLUMNS_SPAN / 2),
      anchorY: Math.round(cy - 160),
      colBottoms: [0, 0, 0],
      lastClipTime: now,
      clipCount: 0,
    };
  }
  const c = session.clipCount % CLIP_COLUMNS;
  const x = session.anchorX + (CLIP_WIDTH + CLIP_GAP) * c;
  const y = session.anchorY + session.colBottoms[c];
  session.colBottoms[c] += height + CLIP_GAP;
  session.clipCount += 1;
  session.lastClipTime = now;
  const n = session.clipCount;
  return { x, y, w: CLIP_WIDTH, h: height, row: Math.floor((n - 1) / CLIP_COLUMNS) + 1, column: ((n - 1) % CLIP_COLUMNS) + 1 };
}

// ---- the handler -----------------------------------------------------------

/** Height of a text clip's sticky: taller for long texts, within 170 to 320. */
export function stickyHeight(text: string): { h: number; fontSize: number } {
  const long = text.length > 70 || text.includes('\n');
  if (!long) return { h: 110, fontSize: 18 };
  return { h: Math.min(Math.max(140 + 16 * Math.floor(text.length / 35), 170), 320), fontSize: 15 };
}

async function aspectRatio(clip: ClipPayload, src: string): Promise<number> {
  const w = Number(clip.width);
  const h = Number(clip.height);
  if (clip.width != null && clip.height != null && w > 0 && h > 0) return h / w;
  const size = await measureImage(src);
  return size.h / size.w;
}

/** Places one clip; resolves when it is placed or refused. */
export async function handleClip(payload: unknown, showToast: (text: string) => void): Promise<void> {
  if (payload == null) return;
  const clip = payload as ClipPayload;
  if (isDuplicateClip(clip)) return;
  const toQueue = clip.target === 'queue';
  const text = typeof clip.text === 'string' ? clip.text : '';
  const src = clip.src ? String(clip.src) : '';

  if (text !== '' && (clip.type === 'text' || src === '')) {
    const trimmed = text.trim();
    if (trimmed === '') return;
    if (toQueue) {
      const pageUrl = typeof clip.pageUrl === 'string' ? clip.pageUrl : '';
      const taken = await addClipToQueue({ kind: 'text', text: trimmed, pageUrl });
      showToast(taken ? 'Note added to Inspiration Queue' : 'Note already in Queue');
      return;
    }
    const { h, fontSize } = stickyHeight(trimmed);
    const place = placeClip(h);
    useBoardStore.getState().addItem({
      id: newElementId(),
      kind: 'sticky',
      x: place.x,
      y: place.y,
      w: CLIP_WIDTH,
      h,
      text: trimmed,
      bg: '#b289ef',
      color: '#ffffff',
      fontSize,
    });
    showToast(`Note placed at [Row ${place.row}, Col ${place.column}]`);
    return;
  }

  if (src !== '') {
    if (toQueue) {
      const taken = await addClipToQueue({ kind: 'image', src });
      showToast(taken ? 'Image clipped to Inspiration Queue' : 'Image already in Queue');
      return;
    }
    const ratio = await aspectRatio(clip, src);
    const h = Math.round(Math.min(Math.max(CLIP_WIDTH * ratio, 150), 420));
    const place = placeClip(h);
    useBoardStore.getState().addItem({ id: newElementId(), kind: 'image', x: place.x, y: place.y, w: CLIP_WIDTH, h, src });
    showToast(`Image placed at [Row ${place.row}, Col ${place.column}]`);
  }
}
