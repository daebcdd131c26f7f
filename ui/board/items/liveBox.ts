// While a gesture moves, resizes or turns a selection, most items change
// only where their root element sits and how big it is (a text box the
// size of its letters too, a line or an arrow its path). Rendering each of
// them through React every frame costs the gesture most of its frame, so the
// elements layer keeps such an item drawn from the record it had and writes
// the new box straight onto its root element, exactly as its renderer would
// write it. Once the gesture has ended the layer renders the items from
// their records again and React finds the page as it would have made it.
import { useMemo, type MutableRefObject } from 'react';
import type { BoardItem } from '../types';
import { PLACEMENT, PLACEMENT_AND_SIZE, sameBesides, turnOf, usableSize } from './itemStyle';
import { STICKY_DEFAULT_SIZE } from './stickyNote';
import { DEFAULT_FONT_SIZE, TEXT_MIN_HEIGHT } from './textItem';
import { LATE_HIT_PATH_CHARS } from './vectorItem';

/** A text box's placement, width, least height and the size of its letters. */
const TEXT_BOX: ReadonlySet<string> = new Set(['x', 'y', 'rotation', 'w', 'h', 'fontSize']);
/** A line's or an arrow's placement, box, view box and the path through its points. */
const LINE_DRAWING: ReadonlySet<string> = new Set(['x', 'y', 'rotation', 'w', 'h', 'svgW', 'svgH', 'd', 'startPt', 'endPt', 'controlPoints']);

const roots = new Map<string, HTMLElement>();
/**
 * What was last written onto each item's root, and the record its renderer
 * drew it from then: while that record is still the one drawn, only the
 * members that changed since need writing.
 */
const written = new Map<string, { drawn: BoardItem; box: BoardItem }>();

/**
 * A stable ref for an item's root element that lets the layer find it by the
 * item's id (and fills `also`, the renderer's own ref, if given).
 */
export function useLiveRoot<E extends HTMLElement>(id: string, also?: MutableRefObject<E | null>): (el: E | null) => void {
  return useFiledElement(id, roots, written, also);
}

/**
 * A stable ref that files element `id` in `elements` while it is in the page,
 * and forgets what was written onto it (`writtenFor`) once it leaves. Only the
 * element that filed itself takes itself out: a remount under the same id may
 * have filed its successor first.
 */
export function useFiledElement<E extends Element>(
  id: string,
  elements: Map<string, E>,
  writtenFor: { delete(id: string): unknown },
  also?: MutableRefObject<E | null>,
): (el: E | null) => void {
  return useMemo(() => {
    let mine: E | null = null;
    return (el: E | null) => {
      if (also) also.current = el;
      if (el) {
        mine = el;
        elements.set(id, el);
      } else {
        if (mine !== null && elements.get(id) === mine) {
          elements.delete(id);
          writtenFor.delete(id);
        }
        mine = null;
      }
    };
  }, [id, elements, writtenFor, also]);
}

/** The root element of the item with this id, if it is a child of `layer`. */
export function liveRoot(id: string, layer: HTMLElement | null): HTMLElement | undefined {
  const el = roots.get(id);
  return el !== undefined && layer !== null && el.parentElement === layer ? el : undefined;
}

function isVector(item: BoardItem): boolean {
  return item.kind === 'stroke' || item.kind === 'shape';
}

function usable(value: number | undefined): value is number {
  return usableSize(value) !== undefined;
}

/**
 * Whether the change from `drawn` to `now` is one the root element's box
 * alone shows, for an item whose renderer writes that box as liveBox does.
 */
export function isBoxChange(drawn: BoardItem, now: BoardItem): boolean {
  if (drawn.kind !== now.kind || drawn.hidden || now.hidden) return false;
  switch (now.kind) {
    case 'sticky':
    case 'image':
      return sameBesides(drawn, now, PLACEMENT_AND_SIZE);
    case 'text':
      // The box's height follows the text, which the page wraps anew itself.
      return sameBesides(drawn, now, TEXT_BOX);
    case 'stroke':
    case 'shape':
      if (sameBesides(drawn, now, PLACEMENT)) return true;
      // The drawing stretches over the box when its own view box is fixed.
      return usable(now.svgW) && usable(now.svgH) && sameBesides(drawn, now, PLACEMENT_AND_SIZE);
    default:
      return false;
  }
}

function isLine(item: BoardItem): boolean {
  return item.kind === 'shape' && (item.shape === 'line' || item.shape === 'arrow');
}

/** A path short enough that its renderer draws the hit path with the drawing (vectorItem.tsx). */
function shortPath(d: unknown): boolean {
  return typeof d === 'string' && d.length < LATE_HIT_PATH_CHARS;
}

/**
 * Whether the change from `drawn` to `now` is one liveBox can write: a box
 * alone, or a line or an arrow drawn through new points (its box, view box
 * and path; its look stays).
 */
export function isLiveChange(drawn: BoardItem, now: BoardItem): boolean {
  if (isBoxChange(drawn, now)) return true;
  return isLine(now) && !now.hidden && shortPath(now.d) && shortPath(drawn.d) && sameBesides(drawn, now, LINE_DRAWING);
}

/** A length as React writes a number into a style. */
function px(value: number): string {
  return value === 0 ? '0' : `${value}px`;
}

/** Whether a box was written onto the item's root since it was last drawn from a record. */
export function hasLiveBox(id: string): boolean {
  return written.size > 0 && written.has(id);
}

/**
 * Writes the box of `item` onto its root element, as the item's renderer
 * would style it; the root was last rendered from `drawn`.
 */
export function writeLiveBox(el: HTMLElement, item: BoardItem, drawn: BoardItem): void {
  const last = written.get(item.id);
  if (last !== undefined && last.drawn === drawn) {
    writeBox(el, item, last.box);
    last.box = item;
    return;
  }
  written.set(item.id, { drawn, box: item });
  writeBox(el, item, drawn);
}

/**
 * The item is drawn from `record` again. React wrote only what differs from
 * the record it drew before, which may be the very record the gesture
 * started from (an undo brings it back): the root is given the record's box
 * wherever the written one differs.
 */
export function settleLiveBox(el: HTMLElement | undefined, record: BoardItem): void {
  const last = written.get(record.id);
  if (last === undefined) return;
  written.delete(record.id);
  if (el !== undefined) writeBox(el, record, last.box);
}

/** Writes the members of `item`'s box that differ from `was`, whose box the root shows. */
function writeBox(el: HTMLElement, item: BoardItem, was: BoardItem): void {
  const style = el.style;
  if (item.x !== was.x) style.left = px(item.x);
  if (item.y !== was.y) style.top = px(item.y);
  const resized = item.w !== was.w || item.h !== was.h || item.svgW !== was.svgW || item.svgH !== was.svgH || item.fontSize !== was.fontSize;
  if (item.d !== was.d && isVector(item)) writePath(el, item.d);
  if (!resized && item.rotation === was.rotation) return;
  if (resized && item.kind === 'text') {
    style.width = usable(item.w) ? px(item.w) : '';
    style.minHeight = px(item.h || TEXT_MIN_HEIGHT);
    const text = el.firstElementChild;
    if (text instanceof HTMLElement) text.style.fontSize = px(item.fontSize || DEFAULT_FONT_SIZE);
  } else if (resized && item.kind === 'sticky') {
    style.width = px(usable(item.w) ? item.w : STICKY_DEFAULT_SIZE);
    style.height = px(usable(item.h) ? item.h : STICKY_DEFAULT_SIZE);
  } else if (resized) {
    style.width = usable(item.w) ? px(item.w) : '';
    style.height = usable(item.h) ? px(item.h) : '';
  }
  if (item.rotation !== was.rotation) {
    const turn = turnOf(item);
    style.transform = turn !== undefined ? `rotate(${turn}deg)` : '';
    style.transformOrigin = turn !== undefined ? '50% 50%' : '';
  }
  if (resized && isVector(item)) {
    const svg = el.firstElementChild;
    if (svg instanceof SVGSVGElement) {
      const viewW = Math.max(1, item.svgW ?? item.w);
      const viewH = Math.max(1, item.svgH ?? item.h);
      svg.setAttribute('width', String(usable(item.w) ? item.w : viewW));
      svg.setAttribute('height', String(usable(item.h) ? item.h : viewH));
      const wasW = Math.max(1, was.svgW ?? was.w);
      const wasH = Math.max(1, was.svgH ?? was.h);
      if (viewW !== wasW || viewH !== wasH) writeViewBox(svg, viewW, viewH);
    }
  }
}

/** The view box of a vector item's drawing, and the regions of its glows, which reach a fixed pad around it. */
function writeViewBox(svg: SVGSVGElement, viewW: number, viewH: number): void {
  svg.setAttribute('viewBox', `0 0 ${viewW} ${viewH}`);
  // The glows' definitions come first, when there are any.
  const defs = svg.firstElementChild;
  if (defs === null || defs.tagName !== 'defs') return;
  for (let filter = defs.firstElementChild; filter !== null; filter = filter.nextElementSibling) {
    if (filter.tagName !== 'filter') continue;
    const pad = -Number(filter.getAttribute('x'));
    filter.setAttribute('width', String(viewW + 2 * pad));
    filter.setAttribute('height', String(viewH + 2 * pad));
  }
}

/** The path of every outline of a vector item's drawing (the drawing, its highlight and its hit path). */
function writePath(el: HTMLElement, d: string | undefined): void {
  const svg = el.firstElementChild;
  if (!(svg instanceof SVGSVGElement)) return;
  for (let child = svg.firstElementChild; child !== null; child = child.nextElementSibling) {
    if (child.tagName === 'path') {
      if (d === undefined) child.removeAttribute('d');
      else child.setAttribute('d', d);
    }
  }
}
