// The arithmetic of the selection frame and its gestures: the frame box and
// its turn, the handles' metrics, and what a move, a resize and a rotation do
// to each item. Pure functions over item records; the overlay
// (selectionOverlay.tsx) turns pointer positions into their arguments.
import { arrowPath, enclosingEdges, linePath } from './geometry';
import { positionsOf } from './itemIndex';
import { containerContents, dragStarts, type DragStarts } from './items/itemDrag';
import type { ArrowCurveStyle, BoardItem, ItemPatch, Point } from './types';

/** Sizes the frame counts for items that have none. */
const DEFAULT_W = 200;
const DEFAULT_H = 150;
/** No item and no frame is resized below this many world units per side. */
export const MIN_SIZE = 24;
const DEFAULT_FONT_SIZE = 24;
const MIN_FONT_SIZE = 8;
const MAX_FONT_SIZE = 200;
/** Shift turns in steps of this many degrees. */
export const ROTATE_STEP = 15;
/** Turns smaller than this (degrees) do not count as a gesture. */
export const ROTATE_THRESHOLD = 0.01;
/** World units (|dx| + |dy|) a resize must travel before it changes anything. */
export const RESIZE_THRESHOLD = 1;
/** Screen distances become world distances with at least this zoom. */
export const MIN_GESTURE_ZOOM = 0.05;

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

export type Corner = 'nw' | 'ne' | 'se' | 'sw';

export interface ResizeCorner {
  corner: Corner;
  dirX: -1 | 1;
  dirY: -1 | 1;
}

export const resizeCorners: readonly ResizeCorner[] = [
  { corner: 'nw', dirX: -1, dirY: -1 },
  { corner: 'ne', dirX: 1, dirY: -1 },
  { corner: 'se', dirX: 1, dirY: 1 },
  { corner: 'sw', dirX: -1, dirY: 1 },
];

export const selectionKindLabels: Record<BoardItem['kind'], string> = {
  text: 'Text',
  sticky: 'Sticky',
  shape: 'Shape',
  stroke: 'Drawing',
  image: 'Image',
  node: 'Node',
  board: 'Board',
};

/** An angle in degrees brought into [0, 360). */
export function normalizeDegrees(degrees: number): number {
  const turned = ((degrees % 360) + 360) % 360;
  // -0 and a remainder that rounds up to 360 both mean no turn.
  return turned === 360 || Object.is(turned, -0) ? 0 : turned;
}

export function gestureZoom(zoom: number): number {
  return Math.max(MIN_GESTURE_ZOOM, Number.isFinite(zoom) ? zoom : 1);
}

function widthOf(item: BoardItem): number {
  return item.w || DEFAULT_W;
}

function heightOf(item: BoardItem): number {
  return item.h || DEFAULT_H;
}

function rotationOf(item: BoardItem): number {
  return typeof item.rotation === 'number' && Number.isFinite(item.rotation) ? item.rotation : 0;
}

/** The selected items that are drawn, in paint order. */
export function selectedVisibleItems(items: readonly BoardItem[], selectedIds: readonly string[]): BoardItem[] {
  if (selectedIds.length === 0) return [];
  const selection: BoardItem[] = [];
  for (const at of positionsOf(items, selectedIds)) if (!items[at].hidden) selection.push(items[at]);
  return selection;
}

/** The union of the items' boxes, or null for no items. */
export function selectionBounds(items: readonly BoardItem[]): Box | null {
  if (items.length === 0) return null;
  const { minX, minY, maxX, maxY } = enclosingEdges(
    items,
    (item) => item.x,
    (item) => item.y,
    (item) => item.x + widthOf(item),
    (item) => item.y + heightOf(item),
  );
  return { x: minX, y: minY, w: maxX - minX, h: maxY - minY };
}

/** The turn all the items share (within 0.01 degree), else 0. */
export function commonRotation(items: readonly BoardItem[]): number {
  if (items.length === 0) return 0;
  const first = rotationOf(items[0]);
  for (const item of items) if (Math.abs(rotationOf(item) - first) > ROTATE_THRESHOLD) return 0;
  return first;
}

/** The frame's turn: none around a node (cards are never drawn turned). */
export function frameRotation(items: readonly BoardItem[]): number {
  return items.some((item) => item.kind === 'node') ? 0 : commonRotation(items);
}

export function isShapeOf(items: readonly BoardItem[], ...shapes: string[]): boolean {
  return items.length === 1 && items[0].kind === 'shape' && shapes.includes(items[0].shape ?? '');
}

/** Corner radius of the frame, in world units or as a percentage. */
export function selectionCornerRadius(items: readonly BoardItem[], box: Box): number | string {
  if (items.length !== 1) return 12;
  const item = items[0];
  switch (item.kind) {
    case 'shape':
      if (item.shape === 'circle' || item.shape === 'oval') return '50%';
      if (item.shape === 'rect') return Math.min(20, Math.max(4, 0.18 * Math.min(box.w, box.h)));
      return 12;
    case 'node':
      return 20;
    case 'sticky':
      return 16;
    case 'board':
      return 24;
    default:
      return 12;
  }
}

export function selectionLabel(items: readonly BoardItem[]): string {
  return items.length === 1 ? selectionKindLabels[items[0].kind] ?? '' : `${items.length} selected`;
}

const NUMBER = '([+-]?(?:\\d+\\.?\\d*|\\.\\d+))';
const MOVE_LINE = new RegExp(`^\\s*[Mm]\\s*${NUMBER}[\\s,]*${NUMBER}\\s*[Ll]\\s*${NUMBER}[\\s,]*${NUMBER}`);

/** The two end points of a line, from its stored points, its path, or its box. */
export function lineEndpoints(item: BoardItem): { start: Point; end: Point } {
  if (item.startPt && item.endPt) return { start: item.startPt, end: item.endPt };
  const match = typeof item.d === 'string' ? MOVE_LINE.exec(item.d) : null;
  if (match) {
    const [x1, y1, x2, y2] = match.slice(1, 5).map(Number);
    return { start: { x: item.x + x1, y: item.y + y1 }, end: { x: item.x + x2, y: item.y + y2 } };
  }
  return { start: { x: item.x + 8, y: item.y + 8 }, end: { x: item.x + item.w - 8, y: item.y + item.h - 8 } };
}

export interface ArrowPoints {
  start: Point;
  end: Point;
  controls: Point[];
  style: ArrowCurveStyle;
  /** start, the controls in order, end. */
  points: Point[];
}

/** An arrow's points with the overlay's defaults for what it does not store. */
export function arrowPoints(item: BoardItem): ArrowPoints {
  const start = item.startPt ?? { x: item.x + 24, y: item.y + 24 };
  const end = item.endPt ?? { x: item.x + item.w - 24, y: item.y + item.h - 24 };
  const controls = item.controlPoints ?? [{ x: (start.x + end.x) / 2, y: (start.y + end.y) / 2 }];
  const style = item.arrowCurveStyle ?? 'rounded';
  return { start, end, controls, style, points: [start, ...controls, end] };
}

function turn(p: Point, radians: number): Point {
  const c = Math.cos(radians);
  const s = Math.sin(radians);
  return { x: p.x * c - p.y * s, y: p.x * s + p.y * c };
}

const toRadians = (degrees: number) => (degrees * Math.PI) / 180;

// ---------------------------------------------------------------- move

/**
 * The items a selection move carries: the unlocked selected items, and what
 * every unlocked board container among them holds.
 */
export function moveSet(items: readonly BoardItem[], selection: readonly BoardItem[]): DragStarts {
  const ids = new Set<string>();
  for (const item of selection) {
    if (item.locked) continue;
    ids.add(item.id);
    if (item.kind === 'board') for (const id of containerContents(items, item)) ids.add(id);
  }
  return dragStarts(items, [...ids]);
}

// ---------------------------------------------------------------- resize and rotate

/** What a gesture remembers of an item at the press. */
export interface ItemSnapshot {
  id: string;
  kind: BoardItem['kind'];
  shape?: string;
  x: number;
  y: number;
  w: number;
  h: number;
  rotation: number;
  fontSize: number;
  /** Lines and arrows that store their points: drawn from them, so transformed through them. */
  points: { start: Point; end: Point; controls?: Point[]; style?: ArrowCurveStyle } | null;
}

export function snapshotOf(item: BoardItem): ItemSnapshot {
  const lineLike = item.kind === 'shape' && (item.shape === 'line' || item.shape === 'arrow');
  return {
    id: item.id,
    kind: item.kind,
    shape: item.shape,
    x: item.x,
    y: item.y,
    w: widthOf(item),
    h: heightOf(item),
    rotation: rotationOf(item),
    fontSize: item.fontSize ?? DEFAULT_FONT_SIZE,
    points:
      lineLike && item.startPt && item.endPt
        ? {
            start: item.startPt,
            end: item.endPt,
            controls: item.shape === 'arrow' ? (item.controlPoints ?? []) : undefined,
            style: item.shape === 'arrow' ? (item.arrowCurveStyle ?? 'rounded') : undefined,
          }
        : null,
  };
}

export interface ResizePlan {
  box: Box;
  /** Frame turn in radians. */
  theta: number;
  dirX: -1 | 1;
  dirY: -1 | 1;
  snapshots: ItemSnapshot[];
  sxMin: number;
  syMin: number;
}

/** The resize a handle starts, or null when every item is locked. */
export function planResize(selection: readonly BoardItem[], corner: ResizeCorner): ResizePlan | null {
  const box = selectionBounds(selection);
  if (!box) return null;
  const snapshots = selection.filter((item) => !item.locked).map(snapshotOf);
  if (snapshots.length === 0) return null;
  let sxMin = MIN_SIZE / Math.max(1, box.w);
  let syMin = MIN_SIZE / Math.max(1, box.h);
  for (const g of snapshots) {
    sxMin = Math.max(sxMin, MIN_SIZE / g.w);
    syMin = Math.max(syMin, MIN_SIZE / g.h);
  }
  return {
    box,
    theta: toRadians(frameRotation(selection)),
    dirX: corner.dirX,
    dirY: corner.dirY,
    snapshots,
    sxMin,
    syMin,
  };
}

/** Whether a resize has travelled far enough (world units) to count. */
export function passedResizeThreshold(d: Point): boolean {
  return Math.abs(d.x) + Math.abs(d.y) > RESIZE_THRESHOLD;
}

/** The frame's scale for a pointer offset `d` (world units). */
export function resizeScale(plan: ResizePlan, d: Point, keepRatio: boolean): { sx: number; sy: number } {
  const u = turn(d, -plan.theta);
  let sx = Math.max(plan.sxMin, (plan.box.w + plan.dirX * u.x) / Math.max(1, plan.box.w));
  let sy = Math.max(plan.syMin, (plan.box.h + plan.dirY * u.y) / Math.max(1, plan.box.h));
  const lone = plan.snapshots.length === 1 ? plan.snapshots[0] : null;
  if (keepRatio || (lone?.kind === 'shape' && lone.shape === 'circle')) {
    sx = sy = Math.max(sx, sy);
  }
  return { sx, sy };
}

/** A line or arrow redrawn through new points. */
function pointsPatch(g: ItemSnapshot, map: (p: Point) => Point): ItemPatch {
  const pts = g.points!;
  const start = map(pts.start);
  const end = map(pts.end);
  if (pts.controls) {
    const controls = pts.controls.map(map);
    const box = arrowPath(start, end, controls, pts.style);
    return { d: box.d, x: box.x, y: box.y, w: box.w, h: box.h, svgW: box.w, svgH: box.h, startPt: start, endPt: end, controlPoints: controls };
  }
  const box = linePath(start, end);
  return { d: box.d, x: box.x, y: box.y, w: box.w, h: box.h, svgW: box.w, svgH: box.h, startPt: start, endPt: end };
}

/**
 * Patches of every unlocked item for the frame scale (sx, sy).
 *
 * One unlocked item keeps the corner opposite the handle of its own box, in
 * its own turn: locked neighbours widen the frame, and anchoring the item at
 * the frame's corner would throw it across the board. Lines and arrows that
 * store their points are drawn from them, so their points take the frame's
 * mapping and their path and box are rebuilt from the new points.
 */
export function resizePatches(plan: ResizePlan, sx: number, sy: number): Array<{ id: string; patch: ItemPatch }> {
  const { box, theta, dirX, dirY, snapshots } = plan;
  const cx = box.x + box.w / 2;
  const cy = box.y + box.h / 2;
  const ax = (-dirX * box.w) / 2;
  const ay = (-dirY * box.h) / 2;
  // A step maps a thousand points: the turns' sines and cosines once, and no
  // point objects on the way (the sums are the same as turn's, in its order).
  const cosIn = Math.cos(-theta);
  const sinIn = Math.sin(-theta);
  const cosOut = Math.cos(theta);
  const sinOut = Math.sin(theta);
  let mappedX = 0;
  let mappedY = 0;
  /** A point of the frame scaled about the fixed corner, in the frame's own turn, into mappedX and mappedY. */
  const mapXY = (px: number, py: number): void => {
    const dx = px - cx;
    const dy = py - cy;
    const rx = dx * cosIn - dy * sinIn;
    const ry = dx * sinIn + dy * cosIn;
    const qx = ax + (rx - ax) * sx;
    const qy = ay + (ry - ay) * sy;
    mappedX = cx + (qx * cosOut - qy * sinOut);
    mappedY = cy + (qx * sinOut + qy * cosOut);
  };
  const mapPoint = (p: Point): Point => {
    mapXY(p.x, p.y);
    return { x: mappedX, y: mappedY };
  };
  const result: Array<{ id: string; patch: ItemPatch }> = [];
  for (const g of snapshots) {
    let patch: ItemPatch;
    if (g.points) {
      patch = pointsPatch(g, mapPoint);
    } else {
      let w = Math.max(MIN_SIZE, g.w * sx);
      let h = Math.max(MIN_SIZE, g.h * sy);
      if (snapshots.length === 1) {
        if (g.kind === 'shape' && g.shape === 'circle') w = h = Math.max(w, h);
        const own = g.kind === 'node' ? 0 : toRadians(g.rotation);
        const gc = { x: g.x + g.w / 2, y: g.y + g.h / 2 };
        const fixed = add(gc, turn({ x: (-dirX * g.w) / 2, y: (-dirY * g.h) / 2 }, own));
        const centre = sub(fixed, turn({ x: (-dirX * w) / 2, y: (-dirY * h) / 2 }, own));
        mappedX = centre.x;
        mappedY = centre.y;
      } else {
        mapXY(g.x + g.w / 2, g.y + g.h / 2);
      }
      patch = { x: mappedX - w / 2, y: mappedY - h / 2, w, h };
    }
    if (g.kind === 'text') {
      patch.fontSize = Math.min(MAX_FONT_SIZE, Math.max(MIN_FONT_SIZE, Math.round((g.fontSize * (sx + sy)) / 2)));
    }
    result.push({ id: g.id, patch });
  }
  return result;
}

export interface RotatePlan {
  centre: Point;
  snapshots: ItemSnapshot[];
}

/** The rotation a rotate zone starts, or null around a node or when every item is locked. */
export function planRotate(selection: readonly BoardItem[]): RotatePlan | null {
  if (selection.some((item) => item.kind === 'node')) return null;
  const box = selectionBounds(selection);
  if (!box) return null;
  const snapshots = selection.filter((item) => !item.locked).map(snapshotOf);
  if (snapshots.length === 0) return null;
  return { centre: { x: box.x + box.w / 2, y: box.y + box.h / 2 }, snapshots };
}

/** The turn in degrees between two pointer angles (radians), in Shift's steps when asked. */
export function rotateDelta(startAngle: number, angle: number, stepped: boolean): number {
  let delta = ((angle - startAngle) * 180) / Math.PI;
  if (stepped) delta = Math.round(delta / ROTATE_STEP) * ROTATE_STEP;
  return delta;
}

/**
 * Patches of every unlocked item turned by `delta` degrees about the frame's
 * centre. Lines and arrows that store their points turn through them: their
 * points go round the centre and path and box are rebuilt, unturned.
 */
export function rotatePatches(plan: RotatePlan, delta: number): Array<{ id: string; patch: ItemPatch }> {
  const C = plan.centre;
  const radians = toRadians(delta);
  const turnPoint = (p: Point) => add(C, turn(sub(p, C), radians));
  // One sine and cosine per step, not per item (the sums are turn's, in its order).
  const c = Math.cos(radians);
  const s = Math.sin(radians);
  return plan.snapshots.map((g) => {
    if (g.points) return { id: g.id, patch: pointsPatch(g, turnPoint) };
    const dx = g.x + g.w / 2 - C.x;
    const dy = g.y + g.h / 2 - C.y;
    return {
      id: g.id,
      patch: { x: C.x + (dx * c - dy * s) - g.w / 2, y: C.y + (dx * s + dy * c) - g.h / 2, rotation: normalizeDegrees(g.rotation + delta) },
    };
  });
}

function add(p: Point, q: Point): Point {
  return { x: p.x + q.x, y: p.y + q.y };
}

function sub(p: Point, q: Point): Point {
  return { x: p.x - q.x, y: p.y - q.y };
}

