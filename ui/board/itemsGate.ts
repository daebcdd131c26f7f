// A layer's subscription to the items that lets a gesture step pass it by.
//
// A step of a gesture on a large selection hands the store a new items
// array every frame. For a layer that only writes the new boxes and curves
// of what it shows straight onto its elements (liveBox.ts), rendering the
// whole layer through React to find that out costs most of the frame. The
// layer hands the gate, after each render, a step function that knows what
// that render drew: given a step that changed only some positions, it either
// writes what the page must show itself and answers true, or answers false
// because the step brings something into or out of the page (or changes
// what the layer would draw in any other way), and the layer renders as
// before. A render always draws the store's current items, whatever the gate
// answered last.
import { useCallback, useRef } from 'react';
import { changedPositions } from './itemIndex';
import { isTransforming } from './items/transforming';
import { useBoardStore } from './store';
import type { BoardItem } from './types';

/**
 * Shows the step from `prev` to `next`, which changed the records at
 * `changed` only, without a render; false when the layer must render.
 */
export type PassStep = (next: readonly BoardItem[], changed: readonly number[]) => boolean;

/** The camera and history a render was drawn under: a step under other ones renders. */
export interface Moment {
  zoom: number;
  panX: number;
  panY: number;
  past: unknown;
  future: unknown;
}

export function momentOf(s: Moment): Moment {
  return { zoom: s.zoom, panX: s.panX, panY: s.panY, past: s.past, future: s.future };
}

export function sameMoment(a: Moment, b: Moment): boolean {
  return a.zoom === b.zoom && a.panX === b.panX && a.panY === b.panY && a.past === b.past && a.future === b.future;
}

interface Gate {
  /** The items the layer rendered last. */
  drawn: BoardItem[] | null;
  /** The last items the gate was asked about, and what it answered. */
  seen: BoardItem[] | null;
  answer: BoardItem[] | null;
  pass: PassStep | null;
}

export interface ItemsGate {
  /** The items to render from: the store's current ones. */
  items: BoardItem[];
  /**
   * Called from the layer's layout effect: how later gesture steps may be
   * shown without a render (null: every change renders).
   */
  setPass(pass: PassStep | null): void;
}

/**
 * The store's items for a layer that may let gesture steps pass by (see
 * above). Steps are passed by only while a gesture transforms the selection.
 */
export function useGatedItems(): ItemsGate {
  const gateRef = useRef<Gate>({ drawn: null, seen: null, answer: null, pass: null });
  const gate = gateRef.current;
  // A render draws what the store holds now, and what follows is measured from it.
  const items = useBoardStore.getState().items;
  gate.drawn = items;
  gate.seen = items;
  gate.answer = items;
  gate.pass = null;
  const select = useCallback((s: { items: BoardItem[] }): BoardItem[] => {
    const next = s.items;
    if (next === gate.seen) return gate.answer!;
    const prev = gate.seen;
    gate.seen = next;
    // Once a step needs a render, every later one goes with it.
    if (gate.answer !== gate.drawn || gate.pass === null || prev === null || !isTransforming()) return (gate.answer = next);
    const changed = changedPositions(prev, next);
    if (changed === null || !gate.pass(next, changed)) return (gate.answer = next);
    return gate.drawn!;
  }, [gate]);
  useBoardStore(select);
  const setPass = useCallback((pass: PassStep | null) => {
    gate.pass = pass;
  }, [gate]);
  return { items, setPass };
}
