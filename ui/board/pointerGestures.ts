// The arithmetic of the board's pointer tools, free of React and of the
// store: pan velocity and glide, what the eraser hits, the marquee's click
// rule and selection, the drop target of a connection drag, which press
// targets are chrome, and the items the tools place.
import { connectionEnds } from './connectionsPaths';
import { endPositions } from './itemIndex';
import { connectionCurve } from './geometry';
import type { BoardItem, Connection, Point } from './types';

// ---------------------------------------------------------------- pan

/** Moves further apart than this (ms) restart the velocity from the next move alone. */
export const PAN_VELOCITY_RESET_MS = 80;
/** A release this long (ms) after the last move adds no glide. */
export const PAN_GLIDE_WINDOW_MS = 60;
/** Slowest flick that glides on (px per ms). */
export const PAN_GLIDE_MIN_SPEED = 0.1;
export const PAN_GLIDE_LIMIT = 500;
export const PAN_GLIDE_HAND = 115;
export const PAN_GLIDE_BUTTON = 85;
/** A right-button pan that travels further than this (px) shows no context menu. */
export const PAN_MENU_TRAVEL = 4;
export const MENU_BLOCK_MS = 120;

export interface Velocity {
  vx: number;
  vy: number;
}

/** The velocity after one move of (dx, dy) screen px, `elapsed` ms after the previous one. */
export function nextPanVelocity(v: Velocity, dx: number, dy: number, elapsed: number): Velocity {
  const dt = Math.max(4, elapsed);
  if (dt > PAN_VELOCITY_RESET_MS) return { vx: dx / dt, vy: dy / dt };
  return { vx: 0.62 * v.vx + 0.38 * (dx / dt), vy: 0.62 * v.vy + 0.38 * (dy / dt) };
}

function clamp(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, value));
}

/** How much further the pan targets move after the release; zero when the hand had stopped. */
export function panGlide(v: Velocity, sinceLastMove: number, handPan: boolean): { dx: number; dy: number } {
  if (sinceLastMove >= PAN_GLIDE_WINDOW_MS || Math.hypot(v.vx, v.vy) <= PAN_GLIDE_MIN_SPEED) return { dx: 0, dy: 0 };
  const k = handPan ? PAN_GLIDE_HAND : PAN_GLIDE_BUTTON;
  return { dx: clamp(v.vx * k, -PAN_GLIDE_LIMIT, PAN_GLIDE_LIMIT), dy: clamp(v.vy * k, -PAN_GLIDE_LIMIT, PAN_GLIDE_LIMIT) };
}

// ---------------------------------------------------------------- eraser

/** Screen px of a large shape's edge band, and of the slack around a stroke. */
export const ERASER_BAND_PX = 28;
export const STROKE_SLACK_PX = 12;
/** Shapes narrower or lower than this (world units) are erased anywhere inside. */
export const SMALL_SHAPE = 60;
const CONNECTION_MID_REACH = 24;
const CONNECTION_END_REACH = 20;

export type EraseHit = { kind: 'item'; id: string } | { kind: 'connection'; id: string };

function sizeOr(value: number, fallback: number): number {
  return Number.isFinite(value) && value > 0 ? value : fallback;
}

/** Whether world point (px, py) erases `item`; `z` is the zoom with its floor. */
function erases(item: BoardItem, px: number, py: number, z: number): boolean {
  const w = sizeOr(item.w, 200);
  const h = sizeOr(item.h, 150);
  let x = px;
  let y = py;
  if (item.rotation) {
    // Test in the item's own frame: turn the point back about the centre.
    const cx = item.x + w / 2;
    const cy = item.y + h / 2;
    const a = (-item.rotation * Math.PI) / 180;
    const cos = Math.cos(a);
    const sin = Math.sin(a);
    x = cx + (px - cx) * cos - (py - cy) * sin;
    y = cy + (px - cx) * sin + (py - cy) * cos;
  }
  const grow = item.kind === 'stroke' ? STROKE_SLACK_PX / z : 0;
  const left = item.x - grow;
  const top = item.y - grow;
  const right = item.x + w + grow;
  const bottom = item.y + h + grow;
  if (x < left || x > right || y < top || y > bottom) return false;
  if (item.kind !== 'shape' || w < SMALL_SHAPE || h < SMALL_SHAPE) return true;
  // A large shape's inside is not erasable, only the band along its edges.
  const band = ERASER_BAND_PX / z;
  return x - item.x < band || item.x + w - x < band || y - item.y < band || item.y + h - y < band;
}

// A connection's ends lie at most 12 outside its items' boxes (sized at
// least 240 x 220 when they have no size), and its middle inside the hull of
// the ends and the control points, at most 180 further out.
const CONNECTION_REACH = 12 + 180 + CONNECTION_MID_REACH;

/** Whether `p` is too far from both items for their connection to be erased there. */
function farFromConnection(a: BoardItem, b: BoardItem, p: Point): boolean {
  const left = Math.min(a.x, b.x) - CONNECTION_REACH;
  const top = Math.min(a.y, b.y) - CONNECTION_REACH;
  const right = Math.max(a.x + sizeOr(a.w, 240), b.x + sizeOr(b.w, 240)) + CONNECTION_REACH;
  const bottom = Math.max(a.y + sizeOr(a.h, 220), b.y + sizeOr(b.h, 220)) + CONNECTION_REACH;
  return !(p.x >= left && p.x <= right && p.y >= top && p.y <= bottom);
}

/**
 * What one eraser step at world point `p` removes: the topmost erasable
 * item, else the first connection near its middle or an end; null for none.
 */
export function eraseTarget(
  items: readonly BoardItem[],
  connections: readonly Connection[],
  p: Point,
  zoom: number,
): EraseHit | null {
  if (!Number.isFinite(p.x) || !Number.isFinite(p.y)) return null;
  const z = Math.max(0.2, Number.isFinite(zoom) && zoom !== 0 ? zoom : 1);
  for (let i = items.length - 1; i >= 0; i--) {
    const item = items[i];
    if (item.locked || item.hidden) continue;
    if (erases(item, p.x, p.y, z)) return { kind: 'item', id: item.id };
  }
  if (connections.length === 0) return null;
  // An eraser drag tests the same connections on every move: where their
  // ends sit is worked out once per items array (and shared with the layers).
  const at = endPositions(connections, items);
  for (let k = 0; k < connections.length; k++) {
    const c = connections[k];
    const from = at.from[k] < 0 ? undefined : items[at.from[k]];
    const to = at.to[k] < 0 ? undefined : items[at.to[k]];
    if (!from || !to || farFromConnection(from, to, p)) continue;
    const ends = connectionEnds(c, from, to);
    if (!ends) continue;
    const curve = connectionCurve(ends.start, ends.end);
    if (
      Math.hypot(p.x - curve.midX, p.y - curve.midY) <= CONNECTION_MID_REACH ||
      Math.hypot(p.x - ends.start.x, p.y - ends.start.y) <= CONNECTION_END_REACH ||
      Math.hypot(p.x - ends.end.x, p.y - ends.end.y) <= CONNECTION_END_REACH
    ) {
      return { kind: 'connection', id: c.id };
    }
  }
  return null;
}

// ---------------------------------------------------------------- marquee

export interface Marquee {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

/** Screen px (|dx| + |dy|) up to which a marquee counts as a click. */
export const MARQUEE_CLICK_PX = 6;

export function marqueeIsClick(m: Marquee): boolean {
  return Math.abs(m.x1 - m.x0) + Math.abs(m.y1 - m.y0) <= MARQUEE_CLICK_PX;
}

/** The screen rectangle the frame draws for the marquee. */
export function marqueeBox(m: Marquee): { left: number; top: number; width: number; height: number } {
  return { left: Math.min(m.x0, m.x1), top: Math.min(m.y0, m.y1), width: Math.abs(m.x1 - m.x0), height: Math.abs(m.y1 - m.y0) };
}

/**
 * The selection a dragged marquee makes: `base`, then every visible item
 * whose stored box overlaps the world rectangle strictly, without repeats.
 */
export function marqueeSelection(items: readonly BoardItem[], base: readonly string[], a: Point, b: Point): string[] {
  const left = Math.min(a.x, b.x);
  const right = Math.max(a.x, b.x);
  const top = Math.min(a.y, b.y);
  const bottom = Math.max(a.y, b.y);
  const chosen = new Set(base);
  const result = [...chosen];
  for (const item of items) {
    if (item.hidden || chosen.has(item.id)) continue;
    if (item.x < right && item.x + item.w > left && item.y < bottom && item.y + item.h > top) {
      chosen.add(item.id);
      result.push(item.id);
    }
  }
  return result;
}

// ---------------------------------------------------------------- connection drag

const DROP_SLACK = 15;
/** World units a drag must travel for a release on the empty board to grow a node. */
export const NEW_NODE_TRAVEL = 25;

/** The node or sticky a connection dragged from `fromId` would end on at world point `p`. */
export function connectionDropTarget(items: readonly BoardItem[], fromId: string, p: Point): string | null {
  for (const item of items) {
    if (item.id === fromId || item.hidden || (item.kind !== 'node' && item.kind !== 'sticky')) continue;
    const w = sizeOr(item.w, 240);
    const h = sizeOr(item.h, 140);
    if (p.x >= item.x - DROP_SLACK && p.x <= item.x + w + DROP_SLACK && p.y >= item.y - DROP_SLACK && p.y <= item.y + h + DROP_SLACK) {
      return item.id;
    }
  }
  return null;
}

// ---------------------------------------------------------------- targets

const CHROME_SELECTOR = 'button, input, textarea, aside, [role="menu"], [role="dialog"], #dock, #leftControls, #rightControls, #textToolbar';
const NO_DOUBLE_CLICK_SELECTOR =
  '.board-item, aside, button, input, textarea, select, [role="menu"], [role="dialog"], [role="toolbar"], #dock, #leftControls, #rightControls, #topCenter, #textToolbar';

function elementOf(target: EventTarget | null): Element | null {
  if (typeof Element !== 'undefined' && target instanceof Element) return target;
  if (typeof Node !== 'undefined' && target instanceof Node) return target.parentElement;
  return null;
}

/** Controls of the workspace, which keep presses for themselves. */
export function isChromeTarget(target: EventTarget | null): boolean {
  return elementOf(target)?.closest(CHROME_SELECTOR) != null;
}

/** Whether a press here belongs to the board's tools: empty board, or a node's hover halo. */
export function isBoardSurface(target: EventTarget | null): boolean {
  const el = elementOf(target);
  if (!el) return true;
  return !el.closest('.board-item') || el.closest('[data-node-hover-halo="true"]') !== null;
}

export function doubleClickCreatesNode(target: EventTarget | null): boolean {
  return elementOf(target)?.closest(NO_DOUBLE_CLICK_SELECTOR) == null;
}

// ---------------------------------------------------------------- placed items

const ACCENT = '#b289ef';

export function textToolItem(id: string, p: Point): BoardItem {
  return { id, kind: 'text', x: p.x, y: p.y, w: 240, h: 60, text: 'Type something...', fontSize: 24, color: '#09090b', highlight: ACCENT };
}

export function nodeToolItem(id: string, p: Point): BoardItem {
  return { id, kind: 'node', x: Math.round(p.x - 110), y: Math.round(p.y - 100), w: 220, h: 200, title: 'Topic', text: '', color: ACCENT };
}

export function doubleClickNode(id: string, p: Point): BoardItem {
  return { id, kind: 'node', x: Math.round(p.x - 100), y: Math.round(p.y - 100), w: 200, h: 200, title: 'New Topic', text: '', color: ACCENT };
}

export function centralNode(id: string, c: Point): BoardItem {
  return { id, kind: 'node', x: Math.round(c.x - 100), y: Math.round(c.y - 100), w: 200, h: 200, title: 'Central Topic', text: '', color: ACCENT };
}

export function stickyAt(id: string, c: Point): BoardItem {
  return { id, kind: 'sticky', x: c.x - 110, y: c.y - 110, w: 220, h: 220, text: '', bg: ACCENT };
}

export function queueImage(id: string, c: Point, size: { w: number; h: number }, src: string): BoardItem {
  return { id, kind: 'image', x: Math.round(c.x - size.w / 2), y: Math.round(c.y - size.h / 2), w: size.w, h: size.h, src };
}
