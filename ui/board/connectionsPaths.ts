// What the connections layer draws, worked out from the items alone: the
// curve of a connection, the world box it may paint into, the rubber band of
// a connection being dragged, and the region a glow filter needs around a
// curve.
import { connectionAnchor, connectionCurve, type Anchor } from './geometry';
import type { Rect } from './items/culling';
import type { BoardItem, Connection, PendingConnection } from './types';

export const ACCENT = '#b289ef';
export const SELECTED_LINE = '#ffffff';

export interface ConnectionEnds {
  start: Anchor;
  end: Anchor;
}

export { itemsById, type ItemLookup } from './itemIndex';

/** Where a drawn connection meets its two items; null when either is missing or hidden. */
export function connectionEnds(
  connection: Pick<Connection, 'fromSide' | 'toSide'>,
  from: BoardItem | undefined,
  to: BoardItem | undefined,
): ConnectionEnds | null {
  if (!from || !to || from.hidden || to.hidden) return null;
  return { start: connectionAnchor(from, connection.fromSide, to), end: connectionAnchor(to, connection.toSide, from) };
}

// A curve's control points lie at most this far from its ends, and it stays
// inside their hull; the label box and the glow reach further still. An end
// lies on its item's box or, for a node, 12 outside it.
const MAX_REACH = 180;
const LABEL_HALF_WIDTH = 70;
const GLOW_REACH = 32;
const ANCHOR_OFFSET = 12;
const PAINT_PAD = ANCHOR_OFFSET + MAX_REACH + LABEL_HALF_WIDTH + GLOW_REACH;
// At least the size the anchors assume for an item without one.
const SIZE_FALLBACK_W = 220;
const SIZE_FALLBACK_H = 220;

function size(value: number, fallback: number): number {
  return Number.isFinite(value) && value > 0 ? value : fallback;
}

/**
 * Whether a connection between these items may paint inside `view`. It
 * reads the two boxes only, without working out the curve, so a render can
 * afford it for every connection on the board.
 */
export function connectionMayShow(from: BoardItem, to: BoardItem, view: Rect): boolean {
  const fromRight = from.x + size(from.w, SIZE_FALLBACK_W);
  const toRight = to.x + size(to.w, SIZE_FALLBACK_W);
  const fromBottom = from.y + size(from.h, SIZE_FALLBACK_H);
  const toBottom = to.y + size(to.h, SIZE_FALLBACK_H);
  return (
    Math.min(from.x, to.x) - PAINT_PAD < view.right &&
    Math.max(fromRight, toRight) + PAINT_PAD > view.left &&
    Math.min(from.y, to.y) - PAINT_PAD < view.bottom &&
    Math.max(fromBottom, toBottom) + PAINT_PAD > view.top
  );
}

export interface RubberBand {
  d: string;
  endX: number;
  endY: number;
}

/**
 * The rubber band from the source's anchor to the chosen target's anchor, or
 * to the pointer. A free end faces left, so the band enters the pointer from
 * the left, except when it leaves the source on a side other than the right,
 * where it faces right.
 */
export function rubberBandPath(
  pending: PendingConnection,
  source: BoardItem | undefined,
  target: BoardItem | undefined,
): RubberBand | null {
  if (!source) return null;
  const start = connectionAnchor(source, pending.fromSide);
  let end: Anchor;
  if (pending.targetId !== null && target) {
    end = connectionAnchor(target, pending.targetSide ?? 'auto', source);
  } else {
    const side = pending.targetId !== null || pending.fromSide === 'right' ? 'left' : 'right';
    end = { x: pending.currentX, y: pending.currentY, side };
  }
  const curve = connectionCurve(start, end);
  return { d: curve.d, endX: end.x, endY: end.y };
}

export interface Region {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * The box of a path's points (end and control points alike) grown by
 * `margin`. A cubic curve lies inside the hull of its points, so a filter
 * region of this size never clips the curve's glow; it must be given in user
 * units because a level curve has a bounding box of zero height, which would
 * make a box-relative filter region empty.
 */
export function pathRegion(d: string, margin: number): Region | null {
  const numbers = d.match(/-?(?:\d+\.?\d*|\.\d+)(?:e[-+]?\d+)?/gi);
  if (!numbers || numbers.length < 2) return null;
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (let i = 0; i + 1 < numbers.length; i += 2) {
    const x = Number(numbers[i]);
    const y = Number(numbers[i + 1]);
    if (!Number.isFinite(x) || !Number.isFinite(y)) return null;
    minX = Math.min(minX, x);
    maxX = Math.max(maxX, x);
    minY = Math.min(minY, y);
    maxY = Math.max(maxY, y);
  }
  return { x: minX - margin, y: minY - margin, width: maxX - minX + 2 * margin, height: maxY - minY + 2 * margin };
}

/**
 * The part of `region` inside `bounds` (a world rectangle); empty (zero wide
 * and high) when they do not meet.
 */
export function clipRegion(region: Region, bounds: Rect): Region {
  const x = Math.max(region.x, bounds.left);
  const y = Math.max(region.y, bounds.top);
  const right = Math.min(region.x + region.width, bounds.right);
  const bottom = Math.min(region.y + region.height, bounds.bottom);
  return { x, y, width: Math.max(0, right - x), height: Math.max(0, bottom - y) };
}
