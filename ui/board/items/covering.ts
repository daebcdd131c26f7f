// Which items cannot be seen because an opaque item drawn above them hides
// them whole, shadow included.
//
// Without accelerated compositing WebKit paints every element under a changed
// region again, blurred shadows and all, and caches none of it. An agent that
// piles notes one exactly on another (its cascade comes back to the same six
// places) leaves dozens under each top note; each repaint over the pile paints
// every one of their shadows. An item hidden like that is left out of the
// page, as one outside the view is, and comes back as soon as the item above
// it moves, changes or goes.
//
// An item is hidden by an opaque note, card or text box drawn above it when
// it lies within that one's box (and its rounded corners), and its shadow
// within that one's shadow: then every pixel the lower one paints is painted
// over by the upper one or lies in the upper one's shadow; what changes is
// that a pile casts one shadow, not the sum of all. Notes and cards (their
// box is their record's) and shapes and strokes (their outline bounded from
// their path) can be hidden; an item turned only by one of exactly its box
// and turn. A text box grows downwards with its text and a long word may run
// out of its side, so its record does not bound what it draws: it can be
// hidden, unturned, only once the page has measured it drawn from a record
// that lays its text out as the current one does (culling.ts), as that
// height and with nothing running out sideways. Pictures and containers are
// never left out.
import type { BoardItem, Theme } from '../types';
import { ACCENT } from './itemStyle';
import { NODE_DEFAULT_SIZE } from './nodeCard';
import { STICKY_DEFAULT_SIZE } from './stickyNote';
import { measuredText, type TextMeasure } from './culling';
import { TEXT_FITS_WIDTH, TEXT_MIN_HEIGHT } from './textItem';

/** How far an item's shadow reaches past its box, upwards, sideways and downwards. */
interface Reach {
  top: number;
  side: number;
  bottom: number;
}

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

interface Face {
  /** Box and turn, exactly. */
  key: string;
  /** The box it paints in, shadow left out (world units). */
  box: Box;
  /** Degrees; 0 when drawn unturned. */
  rotation: number;
  /** Corner radius of the painted box. */
  radius: number;
  reach: Reach;
  /** Its background hides what is under its box. */
  opaque: boolean;
  /** What it paints stays inside its box and shadow, whatever its content. */
  coverable: boolean;
}

// The reaches below follow the renderers' box shadows (offset y, blur b,
// spread s): top b + s - y, sides b + s, bottom b + s + y, the largest of
// each item's shadows. Keep them in step with stickyNote.tsx, nodeCard.tsx
// (faceShadow) and textItem.tsx.
const STICKY_REACH: Reach = { top: 2, side: 12, bottom: 22 };
const NODE_REACH: Record<Theme, Reach> = { light: { top: 14, side: 24, bottom: 34 }, dark: { top: 16, side: 28, bottom: 40 } };
const TEXT_REACH: Record<Theme, Reach> = { light: { top: 12, side: 22, bottom: 32 }, dark: { top: 14, side: 24, bottom: 34 } };
// Corner radii: --nuvra-radius (index.css) for notes, the cards' and text boxes' own.
const STICKY_RADIUS = 16;
const NODE_RADIUS = 20;
const TEXT_RADIUS = 12;

const opaqueColors = new Map<string, boolean>();

function opaqueAlpha(alpha: string | undefined): boolean {
  if (alpha === undefined) return true;
  const a = alpha.trim();
  return a.endsWith('%') ? Number(a.slice(0, -1)) >= 100 : Number(a) >= 1;
}

/**
 * Whether a CSS colour is fully opaque. Only the forms that can be read
 * without the engine count (hex, rgb(), hsl()); a name, a variable or
 * anything broken does not, so its item never hides another.
 */
export function isOpaqueColor(color: unknown): boolean {
  // Records come from files and agents: a colour may be anything.
  if (typeof color !== 'string') return false;
  const known = opaqueColors.get(color);
  if (known !== undefined) return known;
  const c = color.trim().toLowerCase();
  let opaque = false;
  if (/^#([0-9a-f]{3}|[0-9a-f]{6})$/.test(c)) opaque = true;
  else if (/^#[0-9a-f]{3}f$/.test(c) || /^#[0-9a-f]{6}ff$/.test(c)) opaque = true;
  else {
    const fn = /^(rgba?|hsla?)\(([^()]*)\)$/.exec(c);
    if (fn) {
      const parts = fn[2].split(/\s*[,/]\s*|\s+/).filter(Boolean);
      const numeric = parts.every((p) => /^-?[\d.]+(%|deg)?$/.test(p));
      if (numeric && parts.length === 3) opaque = true;
      else if (numeric && parts.length === 4) opaque = opaqueAlpha(parts[3]);
    }
  }
  if (opaqueColors.size > 1000) opaqueColors.clear();
  opaqueColors.set(color, opaque);
  return opaque;
}

function size(value: number, fallback: number): number {
  // As the renderers' sizeOr: a missing, unusable or zero size takes the default.
  return Number.isFinite(value) && value !== 0 ? value : fallback;
}

function faceOf(item: BoardItem, theme: Theme, measured?: TextMeasure): Face | null {
  if (item.hidden || !Number.isFinite(item.x) || !Number.isFinite(item.y)) return null;
  const turned = typeof item.rotation === 'number' && Number.isFinite(item.rotation) && item.rotation !== 0 ? item.rotation : 0;
  let w: number;
  let h: number;
  let radius: number;
  let reach: Reach;
  let color: unknown;
  let coverable: boolean;
  let rotation = turned;
  switch (item.kind) {
    case 'sticky':
      w = size(item.w, STICKY_DEFAULT_SIZE);
      h = size(item.h, STICKY_DEFAULT_SIZE);
      radius = STICKY_RADIUS;
      reach = STICKY_REACH;
      color = item.bg || ACCENT;
      coverable = true;
      break;
    case 'node':
      // A card is drawn unturned whatever its record says.
      rotation = 0;
      w = size(item.w, NODE_DEFAULT_SIZE);
      h = size(item.h, NODE_DEFAULT_SIZE);
      radius = NODE_RADIUS;
      reach = NODE_REACH[theme];
      color = item.color || item.bg || ACCENT;
      coverable = true;
      break;
    case 'text': {
      // A text box grows downwards with its text and turns about the middle
      // of what it draws: unturned, it is drawn at least as tall as its
      // stored box, and as tall as it was measured while that holds.
      if (rotation !== 0 || !(item.w > 0)) return null;
      w = item.w;
      h = item.h > 0 ? item.h : TEXT_MIN_HEIGHT;
      if (item.h < 0) return null;
      if (measured !== undefined) h = Math.max(h, measured.height);
      radius = TEXT_RADIUS;
      reach = TEXT_REACH[theme];
      color = item.highlight || ACCENT;
      // Its text stays inside its box sideways when the box is wide enough
      // for the text's least width and no word ran out of it when measured.
      coverable = measured !== undefined && measured.inside && w >= TEXT_FITS_WIDTH;
      break;
    }
    case 'shape':
    case 'stroke':
      return vectorFace(item, rotation);
    default:
      // Pictures and containers may let what is under them show, and are left as they are.
      return null;
  }
  if (!(w > 0) || !(h > 0)) return null;
  return {
    key: `${item.x},${item.y},${w},${h},${rotation}`,
    box: { left: item.x, top: item.y, right: item.x + w, bottom: item.y + h },
    rotation,
    radius,
    reach,
    opaque: isOpaqueColor(color),
    coverable,
  };
}

const NO_REACH: Reach = { top: 0, side: 0, bottom: 0 };

/**
 * A shape or a stroke: never opaque, and left out only unturned, without a
 * glow, and where its outline can be bounded (vectorItem.tsx: the path in
 * its view box stretched over the item's box, round joins and caps).
 */
function vectorFace(item: BoardItem, rotation: number): Face | null {
  if (rotation !== 0 || item.glow || typeof item.d !== 'string') return null;
  if (!(item.w > 0) || !(item.h > 0)) return null;
  const viewW = Math.max(1, item.svgW ?? item.w);
  const viewH = Math.max(1, item.svgH ?? item.h);
  if (!Number.isFinite(viewW) || !Number.isFinite(viewH)) return null;
  const path = cachedPathBounds(item.d);
  if (path === null) return null;
  const sx = item.w / viewW;
  const sy = item.h / viewH;
  const strokeWidth = typeof item.strokeWidth === 'number' && Number.isFinite(item.strokeWidth) ? Math.abs(item.strokeWidth) : 1;
  // Half the stroke, stretched as the drawing is, and a pixel of antialiasing.
  const margin = (strokeWidth / 2) * Math.max(sx, sy) + 1;
  const box = {
    left: Math.min(item.x, item.x + path.left * sx - margin),
    top: Math.min(item.y, item.y + path.top * sy - margin),
    right: Math.max(item.x + item.w, item.x + path.right * sx + margin),
    bottom: Math.max(item.y + item.h, item.y + path.bottom * sy + margin),
  };
  return { key: `${box.left},${box.top},${box.right},${box.bottom},v`, box, rotation: 0, radius: 0, reach: NO_REACH, opaque: false, coverable: true };
}

// By path: a gesture moves a stroke as new records with the same path.
const pathBoxes = new Map<string, Box | null>();

function cachedPathBounds(d: string): Box | null {
  let box = pathBoxes.get(d);
  if (box === undefined) {
    if (pathBoxes.size >= 2000) pathBoxes.clear();
    box = pathBounds(d);
    pathBoxes.set(d, box);
  }
  return box;
}

const PATH_TOKEN = /([MmLlHhVvCcSsQqTtAaZz])|(-?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)/g;
const ARGUMENTS: Record<string, number> = { m: 2, l: 2, h: 1, v: 1, c: 6, s: 4, q: 4, t: 2, a: 7, z: 0 };

/**
 * A box that holds everything an SVG path draws (curves within their
 * control points, arcs within their ellipse); null for a path it cannot
 * read, which then counts as unbounded.
 */
export function pathBounds(d: string): Box | null {
  const tokens: Array<string | number> = [];
  let consumed = 0;
  for (const match of d.matchAll(PATH_TOKEN)) {
    // Anything between tokens but separators makes the path unreadable here.
    if (!/^[\s,]*$/.test(d.slice(consumed, match.index))) return null;
    consumed = match.index! + match[0].length;
    tokens.push(match[1] ?? Number(match[2]));
  }
  if (!/^[\s,]*$/.test(d.slice(consumed))) return null;
  const box = { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity };
  const add = (x: number, y: number) => {
    box.left = Math.min(box.left, x);
    box.right = Math.max(box.right, x);
    box.top = Math.min(box.top, y);
    box.bottom = Math.max(box.bottom, y);
  };
  let x = 0;
  let y = 0;
  let startX = 0;
  let startY = 0;
  let command = '';
  let i = 0;
  while (i < tokens.length) {
    if (typeof tokens[i] === 'string') command = tokens[i++] as string;
    else if (command === '' || command === 'z' || command === 'Z') return null;
    const lower = command.toLowerCase();
    const count = ARGUMENTS[lower];
    const args = tokens.slice(i, i + count) as number[];
    if (args.length < count || args.some((a) => typeof a !== 'number')) return null;
    i += count;
    const relative = command === lower;
    const ax = (v: number) => (relative ? x + v : v);
    const ay = (v: number) => (relative ? y + v : v);
    switch (lower) {
      case 'z':
        x = startX;
        y = startY;
        continue;
      case 'm':
        x = ax(args[0]);
        y = ay(args[1]);
        [startX, startY] = [x, y];
        add(x, y);
        // Further pairs after a move are lines.
        command = relative ? 'l' : 'L';
        continue;
      case 'h':
        x = ax(args[0]);
        break;
      case 'v':
        y = ay(args[0]);
        break;
      case 'a': {
        const [rx, ry, turn, large, sweep] = args;
        // Flags written together with what follows ("0120") are not read here.
        if ((large !== 0 && large !== 1) || (sweep !== 0 && sweep !== 1)) return null;
        const ex = ax(args[5]);
        const ey = ay(args[6]);
        arcBounds(x, y, rx, ry, turn, large === 1, sweep === 1, ex, ey, add);
        x = ex;
        y = ey;
        break;
      }
      case 's':
      case 't':
        // A smooth curve's control point is the last one's reflection: not followed here.
        return null;
      default:
        // Lines and curves: the points given, control points included, hold
        // the curve between them.
        for (let k = 0; k < count; k += 2) add(ax(args[k]), ay(args[k + 1]));
        x = ax(args[count - 2]);
        y = ay(args[count - 1]);
    }
    add(x, y);
  }
  return Number.isFinite(box.left) ? box : null;
}

/** Adds to `add` a box around the arc from (x1, y1) to (x2, y2) (the SVG arc's centre, found as the SVG rules say). */
function arcBounds(x1: number, y1: number, rxIn: number, ryIn: number, turn: number, large: boolean, sweep: boolean, x2: number, y2: number, add: (x: number, y: number) => void): void {
  let rx = Math.abs(rxIn);
  let ry = Math.abs(ryIn);
  if (rx === 0 || ry === 0 || (x1 === x2 && y1 === y2)) {
    add(x2, y2);
    return;
  }
  const phi = (turn * Math.PI) / 180;
  const cos = Math.cos(phi);
  const sin = Math.sin(phi);
  const dx = (x1 - x2) / 2;
  const dy = (y1 - y2) / 2;
  const x1p = cos * dx + sin * dy;
  const y1p = -sin * dx + cos * dy;
  const lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
  if (lambda > 1) {
    rx *= Math.sqrt(lambda);
    ry *= Math.sqrt(lambda);
  }
  const num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
  const den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  const coef = (large === sweep ? -1 : 1) * Math.sqrt(Math.max(0, den === 0 ? 0 : num / den));
  const cxp = (coef * rx * y1p) / ry;
  const cyp = (-coef * ry * x1p) / rx;
  const cx = cos * cxp - sin * cyp + (x1 + x2) / 2;
  const cy = sin * cxp + cos * cyp + (y1 + y2) / 2;
  // The whole ellipse: upright exactly, turned within its larger radius.
  const [hx, hy] = phi % Math.PI === 0 ? [rx, ry] : [Math.max(rx, ry), Math.max(rx, ry)];
  add(cx - hx, cy - hy);
  add(cx + hx, cy + hy);
  add(x2, y2);
}

// By record: a render of the layer looks at every item in the page, and most
// records are the same as in the last render. A text box's face also
// depends on what was last measured of it.
const faces = new WeakMap<BoardItem, { theme: Theme; measure: TextMeasure | undefined; face: Face | null }>();

function cachedFace(item: BoardItem, theme: Theme): Face | null {
  const measure = item.kind === 'text' ? measuredText(item) : undefined;
  const known = faces.get(item);
  if (known && known.theme === theme && known.measure === measure) return known.face;
  const face = faceOf(item, theme, measure);
  faces.set(item, { theme, measure, face });
  return face;
}

/** Whether the item, drawn where its record says, may hide another one (an opaque note, card or text box). */
export function mayHide(item: BoardItem, theme: Theme): boolean {
  if (item.kind !== 'sticky' && item.kind !== 'node' && item.kind !== 'text') return false;
  return cachedFace(item, theme)?.opaque === true;
}

function reachesAsFar(a: Reach, b: Reach): boolean {
  return a.top >= b.top && a.side >= b.side && a.bottom >= b.bottom;
}

/** Whether the corners of `inner` lie in `outer` with its corners rounded by `radius`. */
function cornersInside(inner: Box, outer: Box, radius: number): boolean {
  for (const px of [inner.left, inner.right]) {
    for (const py of [inner.top, inner.bottom]) {
      const qx = Math.min(Math.max(px, outer.left + radius), outer.right - radius);
      const qy = Math.min(Math.max(py, outer.top + radius), outer.bottom - radius);
      if ((px - qx) ** 2 + (py - qy) ** 2 > radius * radius) return false;
    }
  }
  return true;
}

/** Whether `top`, drawn above `face`, hides it whole, shadow included. */
function hides(top: Face, face: Face): boolean {
  if (top.key === face.key) return top.radius <= face.radius && reachesAsFar(top.reach, face.reach);
  if (top.rotation !== 0 || face.rotation !== 0) return false;
  const a = top.box;
  const b = face.box;
  if (b.left < a.left || b.top < a.top || b.right > a.right || b.bottom > a.bottom) return false;
  // Its shadow within the top one's.
  if (b.left - face.reach.side < a.left - top.reach.side || b.right + face.reach.side > a.right + top.reach.side) return false;
  if (b.top - face.reach.top < a.top - top.reach.top || b.bottom + face.reach.bottom > a.bottom + top.reach.bottom) return false;
  // Its corners within the top one's rounded corners: as round or rounder is enough.
  return face.radius >= top.radius || cornersInside(b, a, top.radius);
}

// Unturned opaque items by the cells of a grid that their box meets, to find
// one that holds a smaller item (a shape laid on a note, then a note over
// both). A few per cell, the highest first, and only boxes of a few cells: a
// lookup stays a handful of comparisons however the board is made.
const CELL = 512;
const MOST_CELLS = 16;
const MOST_PER_CELL = 8;

function cellKey(cx: number, cy: number): string {
  return `${cx},${cy}`;
}

/**
 * The ids of the items among `items` (the items in the page, in paint order:
 * a later one is drawn above an earlier one) that an item drawn above them
 * hides whole. Items for which `keep` is true are never among them (they
 * may still hide others). One pass from the top, a few lookups per item.
 */
export function coveredItems(items: readonly BoardItem[], theme: Theme, keep: (item: BoardItem) => boolean): Set<string> {
  const covered = new Set<string>();
  const exact = new Map<string, Face>();
  const cells = new Map<string, Face[]>();
  for (let i = items.length - 1; i >= 0; i--) {
    const item = items[i];
    const kept = keep(item);
    // Shapes and strokes hide nothing, so one needs a look only if it may be
    // hidden: not when it stays, nor while no opaque item lies above it (the
    // newest stroke is on top, and bounding its path would read all of it).
    if ((kept || exact.size === 0) && (item.kind === 'shape' || item.kind === 'stroke')) continue;
    const face = cachedFace(item, theme);
    if (face === null) continue;
    if (face.coverable && !kept) {
      let hidden = false;
      const same = exact.get(face.key);
      if (same !== undefined) hidden = hides(same, face);
      if (!hidden && face.rotation === 0 && cells.size > 0) {
        const cx = Math.floor((face.box.left + face.box.right) / 2 / CELL);
        const cy = Math.floor((face.box.top + face.box.bottom) / 2 / CELL);
        for (const top of cells.get(cellKey(cx, cy)) ?? []) {
          if (hides(top, face)) {
            hidden = true;
            break;
          }
        }
      }
      if (hidden) {
        covered.add(item.id);
        // Left out, it hides nothing under it; the item that hides it does.
        continue;
      }
    }
    if (!face.opaque) continue;
    // An opaque item that is drawn hides what is under it; of two in one
    // place the one that hides more is kept.
    const same = exact.get(face.key);
    if (same === undefined || (reachesAsFar(face.reach, same.reach) && face.radius <= same.radius)) exact.set(face.key, face);
    if (same !== undefined || face.rotation !== 0) continue;
    const x0 = Math.floor(face.box.left / CELL);
    const x1 = Math.floor(face.box.right / CELL);
    const y0 = Math.floor(face.box.top / CELL);
    const y1 = Math.floor(face.box.bottom / CELL);
    if ((x1 - x0 + 1) * (y1 - y0 + 1) > MOST_CELLS) continue;
    for (let cx = x0; cx <= x1; cx++) {
      for (let cy = y0; cy <= y1; cy++) {
        const key = cellKey(cx, cy);
        const list = cells.get(key);
        if (list === undefined) cells.set(key, [face]);
        else if (list.length < MOST_PER_CELL) list.push(face);
      }
    }
  }
  return covered;
}
