// Pure geometry shared by connections, lines, arrows and mind maps: path
// texts with the boxes they live in, where a connection meets an item, the
// curve between two such points, and the tree layout of a mind map.
import type { AnchorSide, BoardItem, Connection, Point } from './types';

/** A path in coordinates relative to the box's top-left corner (x, y). */
export interface LocalBox {
  d: string;
  x: number;
  y: number;
  w: number;
  h: number;
}

export type ResolvedSide = Exclude<AnchorSide, 'auto'>;

/** The edges of a box: left, top, right and bottom. */
export interface Edges {
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
}

/**
 * The smallest box holding every element of `list`, each spanning from
 * (x, y) to (right, bottom), which default to x and y (points); Infinity
 * and -Infinity for an empty list.
 */
export function enclosingEdges<T>(
  list: Iterable<T>,
  x: (t: T) => number,
  y: (t: T) => number,
  right: (t: T) => number = x,
  bottom: (t: T) => number = y,
): Edges {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const t of list) {
    minX = Math.min(minX, x(t));
    minY = Math.min(minY, y(t));
    maxX = Math.max(maxX, right(t));
    maxY = Math.max(maxY, bottom(t));
  }
  return { minX, minY, maxX, maxY };
}

export interface Anchor {
  x: number;
  y: number;
  side: ResolvedSide;
}

export interface ConnectionCurve {
  d: string;
  midX: number;
  midY: number;
}

export interface LayoutPosition {
  id: string;
  x: number;
  y: number;
}

export const nodeColorPalette: ReadonlyArray<{ name: string; value: string }> = [
  { name: 'Nuvra', value: '#b289ef' },
  { name: 'Red', value: '#ef4444' },
  { name: 'Orange', value: '#f97316' },
  { name: 'Yellow', value: '#eab308' },
  { name: 'Green', value: '#22c55e' },
  { name: 'Cyan', value: '#06b6d4' },
  { name: 'Pink', value: '#ec4899' },
  { name: 'Dark', value: '#27272a' },
];

const ARROW_MARGIN = 24;
const ARROW_MIN_SIZE = 20;
const ARROW_WING = 14;
const ARROW_WING_ANGLE = 0.42;
const LINE_MARGIN = 12;
const LINE_MIN_SIZE = 16;

/** Shortest round-trip decimal text, the form every path number is written in. */
function num(n: number): string {
  return String(n);
}

function pt(p: Point): string {
  return `${num(p.x)} ${num(p.y)}`;
}

function cubic(c1: Point, c2: Point, end: Point): string {
  return ` C${pt(c1)}, ${pt(c2)}, ${pt(end)}`;
}

/**
 * A size member counts only when it is a usable number: records written by
 * older builds or agents may leave it out or set it to 0.
 */
function sizeOr(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) && value !== 0 ? value : fallback;
}

/** The local box of an arrow through start, the control points and end, with an open head at end. */
export function arrowPath(
  start: Point,
  end: Point,
  controlPoints: readonly Point[] = [],
  style: 'rounded' | 'sharp' = 'rounded',
): LocalBox {
  const points = [start, ...controlPoints, end];
  const { minX, minY, maxX, maxY } = enclosingEdges(points, (p) => p.x, (p) => p.y);
  const x = minX - ARROW_MARGIN;
  const y = minY - ARROW_MARGIN;
  const w = Math.max(ARROW_MIN_SIZE, maxX - minX + 2 * ARROW_MARGIN);
  const h = Math.max(ARROW_MIN_SIZE, maxY - minY + 2 * ARROW_MARGIN);
  const local = points.map((p) => ({ x: p.x - x, y: p.y - y }));
  const n = local.length;

  let d = `M${pt(local[0])}`;
  let angle: number;
  if (style === 'sharp' || n === 2) {
    for (let i = 1; i < n; i++) d += ` L${pt(local[i])}`;
    const a = local[n - 2];
    const b = local[n - 1];
    angle = Math.atan2(b.y - a.y, b.x - a.x);
  } else {
    // Catmull-Rom through every point; a missing neighbour is the reflection
    // of the next point across the segment's own end.
    let lastC2 = local[n - 1];
    for (let i = 0; i < n - 1; i++) {
      const p0 = local[i];
      const p1 = local[i + 1];
      const prev = i > 0 ? local[i - 1] : { x: 2 * p0.x - p1.x, y: 2 * p0.y - p1.y };
      const next = i + 2 < n ? local[i + 2] : { x: 2 * p1.x - p0.x, y: 2 * p1.y - p0.y };
      const c1 = { x: p0.x + (p1.x - prev.x) / 6, y: p0.y + (p1.y - prev.y) / 6 };
      const c2 = { x: p1.x - (next.x - p0.x) / 6, y: p1.y - (next.y - p0.y) / 6 };
      d += cubic(c1, c2, p1);
      lastC2 = c2;
    }
    const e = local[n - 1];
    if (Math.hypot(e.x - lastC2.x, e.y - lastC2.y) > 0.001) {
      angle = Math.atan2(e.y - lastC2.y, e.x - lastC2.x);
    } else {
      const s = local[n - 2];
      angle = Math.atan2(e.y - s.y, e.x - s.x);
    }
  }

  const e = local[n - 1];
  const w1 = {
    x: e.x - ARROW_WING * Math.cos(angle - ARROW_WING_ANGLE),
    y: e.y - ARROW_WING * Math.sin(angle - ARROW_WING_ANGLE),
  };
  const w2 = {
    x: e.x - ARROW_WING * Math.cos(angle + ARROW_WING_ANGLE),
    y: e.y - ARROW_WING * Math.sin(angle + ARROW_WING_ANGLE),
  };
  d += ` M${pt(e)} L${pt(w1)} M${pt(e)} L${pt(w2)}`;
  return { d, x, y, w, h };
}

/** The local box of a straight line between two points. */
export function linePath(start: Point, end: Point): LocalBox {
  const x = Math.min(start.x, end.x) - LINE_MARGIN;
  const y = Math.min(start.y, end.y) - LINE_MARGIN;
  const w = Math.max(LINE_MIN_SIZE, Math.abs(end.x - start.x) + 2 * LINE_MARGIN);
  const h = Math.max(LINE_MIN_SIZE, Math.abs(end.y - start.y) + 2 * LINE_MARGIN);
  const d = `M${num(start.x - x)} ${num(start.y - y)} L${num(end.x - x)} ${num(end.y - y)}`;
  return { d, x, y, w, h };
}

type Sized = Pick<BoardItem, 'kind' | 'x' | 'y'> & { w?: unknown; h?: unknown };

function anchorItemSize(item: Sized): { w: number; h: number } {
  if (item.kind === 'node') return { w: sizeOr(item.w, 200), h: sizeOr(item.h, 200) };
  if (item.kind === 'sticky') return { w: sizeOr(item.w, 220), h: sizeOr(item.h, 220) };
  return { w: sizeOr(item.w, 150), h: sizeOr(item.h, 100) };
}

function otherItemSize(item: Sized): { w: number; h: number } {
  const node = item.kind === 'node';
  return { w: sizeOr(item.w, node ? 200 : 240), h: sizeOr(item.h, node ? 200 : 140) };
}

/** Where a connection meets the item, and the concrete side it leaves from. */
export function connectionAnchor(item: Sized, side: AnchorSide | string = 'auto', other?: Sized | null): Anchor {
  const { w, h } = anchorItemSize(item);
  const cx = item.x + w / 2;
  const cy = item.y + h / 2;

  let resolved: string = side;
  if (side === 'auto') {
    if (!other) {
      resolved = 'right';
    } else {
      const o = otherItemSize(other);
      const dx = other.x + o.w / 2 - cx;
      const dy = other.y + o.h / 2 - cy;
      if (Math.abs(dx) >= Math.abs(dy)) resolved = dx >= 0 ? 'right' : 'left';
      else resolved = dy >= 0 ? 'bottom' : 'top';
    }
  }

  // Node anchors sit outside the card, clear of its own controls.
  const offset = item.kind === 'node' ? 12 : 0;
  switch (resolved) {
    case 'top':
      return { x: cx, y: item.y - offset, side: 'top' };
    case 'bottom':
      return { x: cx, y: item.y + h + offset, side: 'bottom' };
    case 'left':
      return { x: item.x - offset, y: cy, side: 'left' };
    default:
      return { x: item.x + w + offset, y: cy, side: 'right' };
  }
}

function sideVector(side: ResolvedSide): Point {
  switch (side) {
    case 'left':
      return { x: -1, y: 0 };
    case 'top':
      return { x: 0, y: -1 };
    case 'bottom':
      return { x: 0, y: 1 };
    default:
      return { x: 1, y: 0 };
  }
}

/** The connection's curve in world coordinates and its point at curve parameter 0.5. */
export function connectionCurve(a: Anchor, b: Anchor): ConnectionCurve {
  const distance = Math.hypot(b.x - a.x, b.y - a.y);
  const reach = Math.max(30, Math.min(180, 0.45 * distance));
  const va = sideVector(a.side);
  const vb = sideVector(b.side);
  const c1 = { x: a.x + va.x * reach, y: a.y + va.y * reach };
  const c2 = { x: b.x + vb.x * reach, y: b.y + vb.y * reach };
  const d = `M${pt(a)}${cubic(c1, c2, b)}`;
  return {
    d,
    midX: (a.x + 3 * c1.x + 3 * c2.x + b.x) / 8,
    midY: (a.y + 3 * c1.y + 3 * c2.y + b.y) / 8,
  };
}

const LAYOUT_DEFAULT_H = 140;
const LAYOUT_DEFAULT_W = 240;
const LAYOUT_BAND_GAP = 28;
const LAYOUT_COLUMN_GAP = 90;
const LAYOUT_TREE_GAP = 60;

interface LayoutNode {
  item: BoardItem;
  children: string[];
  incoming: number;
  band: number;
}

/**
 * New top-left positions for the nodes and stickies of a mind map, in placing
 * order; an id may appear more than once and its last entry counts.
 *
 * Maps are graphs, not trees: children may be shared (cross-links) and links
 * may form cycles. A subtree's height is therefore memoised and only thrown
 * away when one of the nodes it counted gets placed, so every subtree is
 * walked once per change instead of once per path through it (which grows
 * exponentially with cross-links). Both walks use explicit stacks, so a long
 * chain of nodes cannot exhaust the call stack.
 */
export function mindMapLayout(items: readonly BoardItem[], connections: readonly Connection[]): LayoutPosition[] {
  const nodes = new Map<string, LayoutNode>();
  const order: string[] = [];
  for (const item of items) {
    if (item.kind !== 'node' && item.kind !== 'sticky') continue;
    if (nodes.has(item.id)) continue; // a repeated id is one node; the first record stands for it
    nodes.set(item.id, {
      item,
      children: [],
      incoming: 0,
      band: sizeOr(item.h, LAYOUT_DEFAULT_H) + LAYOUT_BAND_GAP,
    });
    order.push(item.id);
  }
  if (order.length <= 1) return [];

  const parents = new Map<string, string[]>();
  for (const c of connections) {
    const from = nodes.get(c.fromId);
    const to = nodes.get(c.toId);
    if (!from || !to) continue;
    from.children.push(c.toId);
    to.incoming += 1;
    const list = parents.get(c.toId);
    if (list) list.push(c.fromId);
    else parents.set(c.toId, [c.fromId]);
  }

  const placed = new Set<string>();
  const memo = new Map<string, number>();
  const result: LayoutPosition[] = [];

  // A node's memoised height counted every unplaced node below it, so placing
  // a node makes the heights of its unplaced ancestors stale.
  const markPlaced = (id: string) => {
    placed.add(id);
    const stack = [id];
    while (stack.length > 0) {
      const current = stack.pop()!;
      for (const parent of parents.get(current) ?? []) {
        if (placed.has(parent) || !memo.has(parent)) continue;
        memo.delete(parent);
        stack.push(parent);
      }
    }
  };

  const height = (rootId: string): number => {
    const onPath = new Set<string>();
    interface Frame {
      id: string;
      open: string[];
      next: number;
      sum: number;
    }
    const stack: Frame[] = [];
    let returned = 0;

    // Either answers at once (a leaf of this walk) or opens a frame.
    const enter = (id: string): boolean => {
      const node = nodes.get(id)!;
      if (placed.has(id) || onPath.has(id)) {
        returned = node.band;
        return false;
      }
      const known = memo.get(id);
      if (known !== undefined) {
        returned = known;
        return false;
      }
      onPath.add(id);
      const open = node.children.filter((c) => !placed.has(c) && !onPath.has(c));
      if (open.length === 0) {
        onPath.delete(id);
        memo.set(id, node.band);
        returned = node.band;
        return false;
      }
      stack.push({ id, open, next: 0, sum: 0 });
      return true;
    };

    if (!enter(rootId)) return returned;
    while (stack.length > 0) {
      const frame = stack[stack.length - 1];
      if (frame.next < frame.open.length) {
        const child = frame.open[frame.next++];
        if (enter(child)) continue;
        frame.sum += returned;
        continue;
      }
      stack.pop();
      onPath.delete(frame.id);
      const value = Math.max(nodes.get(frame.id)!.band, frame.sum);
      memo.set(frame.id, value);
      returned = value;
      if (stack.length > 0) stack[stack.length - 1].sum += value;
    }
    return returned;
  };

  const place = (rootId: string, rootX: number, rootTop: number, rootHeight: number) => {
    interface Frame {
      column: number;
      open: string[];
      next: number;
      top: number;
    }
    const stack: Frame[] = [];
    const visit = (id: string, x: number, top: number, band: number) => {
      const node = nodes.get(id)!;
      markPlaced(id);
      const h = sizeOr(node.item.h, LAYOUT_DEFAULT_H);
      result.push({ id, x, y: Math.round(top + (band - h) / 2) });
      const open = node.children.filter((c) => !placed.has(c));
      if (open.length > 0) {
        const column = x + sizeOr(node.item.w, LAYOUT_DEFAULT_W) + LAYOUT_COLUMN_GAP;
        stack.push({ column, open, next: 0, top });
      }
    };

    visit(rootId, rootX, rootTop, rootHeight);
    while (stack.length > 0) {
      const frame = stack[stack.length - 1];
      if (frame.next >= frame.open.length) {
        stack.pop();
        continue;
      }
      const child = frame.open[frame.next++];
      const band = height(child);
      const top = frame.top;
      frame.top += band;
      visit(child, frame.column, top, band);
    }
  };

  const roots = order.filter((id) => nodes.get(id)!.incoming === 0);
  if (roots.length === 0) roots.push(order[0]);
  let top = nodes.get(roots[0])!.item.y;
  // Roots first, then whatever only cycles reach, each tree below the last.
  for (const id of [...roots, ...order]) {
    if (placed.has(id)) continue;
    const band = height(id);
    place(id, nodes.get(id)!.item.x, top, band);
    top += band + LAYOUT_TREE_GAP;
  }
  return result;
}
