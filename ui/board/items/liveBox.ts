// While a gesture moves, resizes or turns a selection, most items change
// only where their root element sits and how big it is. Rendering each of
// them through React every frame costs the gesture most of its frame, so the
// elements layer keeps such an item drawn from the record it had and writes
// the new box straight onto its root element, exactly as its renderer would
// write it. Once the gesture has ended the layer renders the items from
// their records again and React finds the page as it would have made it.
import { useMemo, type MutableRefObject } from 'react';
import type { BoardItem } from '../types';
import { sameBesides } from './itemStyle';
import { STICKY_DEFAULT_SIZE } from './stickyNote';

/** Members that place an item's root element: position and turn. */
const PLACE: ReadonlySet<string> = new Set(['x', 'y', 'rotation']);
/** Placement and the root's size, for items whose insides fill the root. */
const PLACE_AND_SIZE: ReadonlySet<string> = new Set(['x', 'y', 'rotation', 'w', 'h']);

const roots = new Map<string, HTMLElement>();

/**
 * A stable ref for an item's root element that lets the layer find it by the
 * item's id (and fills `also`, the renderer's own ref, if given).
 */
export function useLiveRoot<E extends HTMLElement>(id: string, also?: MutableRefObject<E | null>): (el: E | null) => void {
  return useMemo(() => {
    let mine: E | null = null;
    return (el: E | null) => {
      if (also) also.current = el;
      if (el) {
        mine = el;
        roots.set(id, el);
      } else {
        if (mine !== null && roots.get(id) === mine) roots.delete(id);
        mine = null;
      }
    };
  }, [id, also]);
}

/** The root element of the item with this id, if it is in the page. */
export function liveRoot(id: string): HTMLElement | undefined {
  const el = roots.get(id);
  return el !== undefined && el.isConnected ? el : undefined;
}

function isVector(item: BoardItem): boolean {
  return item.kind === 'stroke' || item.kind === 'shape';
}

function usable(value: number | undefined): value is number {
  return typeof value === 'number' && Number.isFinite(value) && value !== 0;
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
      return sameBesides(drawn, now, PLACE_AND_SIZE);
    case 'text':
      // The box's height follows the text, which a size change wraps anew.
      return sameBesides(drawn, now, PLACE);
    case 'stroke':
    case 'shape':
      if (sameBesides(drawn, now, PLACE)) return true;
      // The drawing stretches over the box when its own view box is fixed.
      return usable(now.svgW) && usable(now.svgH) && sameBesides(drawn, now, PLACE_AND_SIZE);
    default:
      return false;
  }
}

/** A length as React writes a number into a style. */
function px(value: number): string {
  return value === 0 ? '0' : `${value}px`;
}

/** Writes the item's box onto its root element, as the item's renderer would style it. */
export function writeLiveBox(el: HTMLElement, item: BoardItem): void {
  const style = el.style;
  style.left = px(item.x);
  style.top = px(item.y);
  if (item.kind === 'sticky') {
    style.width = px(usable(item.w) ? item.w : STICKY_DEFAULT_SIZE);
    style.height = px(usable(item.h) ? item.h : STICKY_DEFAULT_SIZE);
  } else if (item.kind !== 'text') {
    style.width = usable(item.w) ? px(item.w) : '';
    style.height = usable(item.h) ? px(item.h) : '';
  }
  const turned = typeof item.rotation === 'number' && Number.isFinite(item.rotation) && item.rotation !== 0;
  style.transform = turned ? `rotate(${item.rotation}deg)` : '';
  style.transformOrigin = turned ? '50% 50%' : '';
  if (isVector(item)) {
    const svg = el.firstElementChild;
    if (svg instanceof SVGSVGElement) {
      const viewW = Math.max(1, item.svgW ?? item.w);
      const viewH = Math.max(1, item.svgH ?? item.h);
      svg.setAttribute('width', String(usable(item.w) ? item.w : viewW));
      svg.setAttribute('height', String(usable(item.h) ? item.h : viewH));
    }
  }
}
