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
// Only the case that is cheap to prove and that piles make is handled: the
// hidden item has exactly the box (and turn) of an item above it that has a
// fully opaque background, corners at least as round and a shadow reaching
// at least as far on every side. Then every pixel the lower one paints, its
// shadow's too, is painted over by the upper one or lies in the upper one's
// shadow; what changes is that a pile casts one shadow, not the sum of all.
import type { BoardItem, Theme } from '../types';
import { ACCENT } from './itemStyle';

/** How far an item's shadow reaches past its box, upwards, sideways and downwards. */
interface Reach {
  top: number;
  side: number;
  bottom: number;
}

interface Face {
  /** Box and turn, exactly. */
  key: string;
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
const STICKY_SIZE = 220;
const NODE_SIZE = 200;
const TEXT_MIN_HEIGHT = 60;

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

function faceOf(item: BoardItem, theme: Theme): Face | null {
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
      w = size(item.w, STICKY_SIZE);
      h = size(item.h, STICKY_SIZE);
      radius = STICKY_RADIUS;
      reach = STICKY_REACH;
      color = item.bg || ACCENT;
      coverable = true;
      break;
    case 'node':
      // A card is drawn unturned whatever its record says.
      rotation = 0;
      w = size(item.w, NODE_SIZE);
      h = size(item.h, NODE_SIZE);
      radius = NODE_RADIUS;
      reach = NODE_REACH[theme];
      color = item.color || item.bg || ACCENT;
      coverable = true;
      break;
    case 'text':
      // A text box grows downwards with its text and turns about the middle
      // of what it draws: it hides the box it is given only unturned, and
      // what it hides is not bounded by its record (its text may run out of
      // its box sideways), so it is never left out itself.
      if (rotation !== 0 || !(item.w > 0)) return null;
      w = item.w;
      h = item.h > 0 ? item.h : TEXT_MIN_HEIGHT;
      if (item.h < 0) return null;
      radius = TEXT_RADIUS;
      reach = TEXT_REACH[theme];
      color = item.highlight || ACCENT;
      coverable = false;
      break;
    default:
      // Pictures, strokes, shapes and containers may let what is under them show.
      return null;
  }
  if (!(w > 0) || !(h > 0)) return null;
  return { key: `${item.x},${item.y},${w},${h},${rotation}`, radius, reach, opaque: isOpaqueColor(color), coverable };
}

// By record: a render of the layer looks at every item in the page, and most
// records are the same as in the last render.
const faces = new WeakMap<BoardItem, { theme: Theme; face: Face | null }>();

function cachedFace(item: BoardItem, theme: Theme): Face | null {
  const known = faces.get(item);
  if (known && known.theme === theme) return known.face;
  const face = faceOf(item, theme);
  faces.set(item, { theme, face });
  return face;
}

function reachesAsFar(a: Reach, b: Reach): boolean {
  return a.top >= b.top && a.side >= b.side && a.bottom >= b.bottom;
}

/**
 * The ids of the items among `items` (the items in the page, in paint order:
 * a later one is drawn above an earlier one) that an item drawn above them
 * hides whole. Items for which `keep` is true are never among them (they
 * may still hide others). One pass from the top, one lookup per item.
 */
export function coveredItems(items: readonly BoardItem[], theme: Theme, keep: (item: BoardItem) => boolean): Set<string> {
  const covered = new Set<string>();
  const above = new Map<string, Face>();
  for (let i = items.length - 1; i >= 0; i--) {
    const item = items[i];
    const face = cachedFace(item, theme);
    if (face === null) continue;
    const top = above.get(face.key);
    if (top !== undefined && face.coverable && top.radius <= face.radius && reachesAsFar(top.reach, face.reach) && !keep(item)) {
      covered.add(item.id);
      // Left out, it hides nothing under it; the item that hides it does.
      continue;
    }
    // An opaque item that is drawn hides what is under it; of two in one place
    // the one that hides more is kept.
    if (face.opaque && (top === undefined || (reachesAsFar(face.reach, top.reach) && face.radius <= top.radius))) above.set(face.key, face);
  }
  return covered;
}
