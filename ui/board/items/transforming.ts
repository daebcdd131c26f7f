import { useRef, useSyncExternalStore } from 'react';

// While a gesture moves, resizes or turns many items, an engine that paints
// every visible item on every frame (the real app: WebKitGTK without
// accelerated compositing) drops what is expensive to paint, as it does while
// the camera moves (items.css); at the release it comes back.

/**
 * Whether the board's engine paints every visible item on every frame.
 * Chromium moves and repaints the board as composited layers, and switching
 * would make it paint everything at the start and the end of every gesture.
 */
export const repaintsEveryFrame = typeof navigator === 'undefined' || !/Chrom(e|ium)\//.test(navigator.userAgent);

/** Class of the elements layer while a gesture transforms items (items.css). */
export const TRANSFORMING_CLASS = 'is-transforming';

let transforming = false;
const transformEnds = new Set<() => void>();

/** Whether a gesture on the selection is moving, resizing or turning it now. */
export function isTransforming(): boolean {
  return transforming;
}

/** Calls `listener` whenever such a gesture ends; answers the unsubscribe. */
export function onTransformEnd(listener: () => void): () => void {
  transformEnds.add(listener);
  return () => transformEnds.delete(listener);
}

/** Marks the start (true) and the end (false) of a gesture that transforms items. */
export function markTransforming(on: boolean): void {
  const ended = transforming && !on;
  transforming = on;
  if (ended) for (const listener of [...transformEnds]) listener();
  if (!repaintsEveryFrame || typeof document === 'undefined') return;
  document.getElementById('elements-container')?.classList.toggle(TRANSFORMING_CLASS, on);
}

// An agent batch longer than one slice of the interpreter lands over many
// frames, each a repaint of the board where its items pile up; there the
// items leave out their shadows too (items.css), and get them back in one
// repaint once the batch is in and the elements layer has mounted the last
// of its items.

/** Class of the elements layer while an agent batch lands (items.css). */
export const LANDING_CLASS = 'is-landing';

/** Frames after a batch's last command in which the layer renders what it changed. */
const LANDING_TAIL_FRAMES = 2;

let batchesLanding = 0;
let tailFrames = 0;
let layerBehind = false;

// The items a batch that lands over several frames has added. Each one the
// layer mounts costs the engine about a millisecond of its frame beyond its
// layout and paint (even hidden), on top of the interpreter's slice and a
// repaint of the view, so the layer takes them in smaller batches than what
// a camera move brings into view (elementsLayer.tsx).
const landedIds = new Set<string>();

function showLanding(on: boolean): void {
  if (!repaintsEveryFrame || typeof document === 'undefined') return;
  document.getElementById('elements-container')?.classList.toggle(LANDING_CLASS, on);
}

// The connections layer is one vector root, and WebKit repaints the whole of
// a root, every curve in it, whenever one of its children changes. A batch's
// connections run from all over the board to its pile in the view, so each
// slice that added one repainted the whole view; and as each connection
// command selects its connection, each such slice also blurred a new glow
// over the selected curve's whole region. While a batch lands the layer
// therefore keeps drawing what it drew before it. When the batch is in, what
// the layer kept back comes in over three frames of its own, each a repaint
// of much of the view: its connections, then the selection's glow, then the
// items' shadows (the landing class comes off).

/** What the layer keeps: 2 its content and its selection, 1 its selection only, 0 nothing. */
let heldLevel = 0;
/** Whether the layer rendered values it kept back while they were held. */
let heldChanged = false;
let releasing = false;
const heldListeners = new Set<() => void>();

/** Counts the releases begun, so that one a new batch has overtaken stops. */
let releases = 0;

function holdConnections(level: number): void {
  if (heldLevel === level) return;
  if (level === 2) {
    heldChanged = false;
    releasing = false;
    releases += 1;
  }
  heldLevel = level;
  for (const listener of [...heldListeners]) listener();
}

/** Lets the connections come in, their selection a frame later, and the rest of the landing settle a frame after that. */
function releaseConnections(): void {
  if (releasing) return;
  if (!heldChanged || typeof requestAnimationFrame !== 'function') {
    holdConnections(0);
    settleLanding();
    return;
  }
  releasing = true;
  const release = ++releases;
  holdConnections(1);
  requestAnimationFrame(() => {
    if (release !== releases) return;
    holdConnections(0);
    requestAnimationFrame(() => {
      if (release !== releases) return;
      releasing = false;
      settleLanding();
    });
  });
}

function subscribeHeld(listener: () => void): () => void {
  heldListeners.add(listener);
  return () => heldListeners.delete(listener);
}

const heldContent = () => heldLevel >= 2;
const heldSelection = () => heldLevel >= 1;
const notHeld = () => false;

/** Whether the connections layer keeps its content or its selection as they were before a landing batch. */
export function useLandingHeld(what: 'content' | 'selection'): boolean {
  return useSyncExternalStore(subscribeHeld, what === 'content' ? heldContent : heldSelection, notHeld);
}

function sameValues(a: readonly unknown[], b: readonly unknown[]): boolean {
  return a.length === b.length && a.every((value, i) => value === b[i]);
}

/**
 * The values as they were when an agent batch began to land, while it lands
 * (in an engine that paints every visible item on every frame), and for the
 * selection one frame longer; the current ones otherwise. A component that
 * mounts while they are held shows `unseen` until they come in. The caller
 * renders again when they do.
 */
export function useHeldWhileLanding<T extends readonly unknown[]>(what: 'content' | 'selection', values: T, unseen: T = values): T {
  const held = useLandingHeld(what);
  const shown = useRef<T | null>(null);
  if (!held) shown.current = values;
  else if (shown.current === null) shown.current = unseen;
  if (held && !sameValues(values, shown.current)) heldChanged = true;
  return shown.current;
}

function settleLanding(): void {
  if (batchesLanding !== 0 || tailFrames !== 0) return;
  if (heldLevel !== 0 || releasing) {
    releaseConnections();
    return;
  }
  if (!layerBehind) {
    showLanding(false);
    landedIds.clear();
  }
}

/** Notes items a landing batch has added (their stored ids). */
export function noteLandedItems(ids: Iterable<string>): void {
  for (const id of ids) landedIds.add(id);
}

/** Whether the item came with a batch that is landing, or whose last items the layer has still to mount. */
export function isLandedItem(id: string): boolean {
  return landedIds.size > 0 && landedIds.has(id);
}

/** Marks the start (true) and the end (false) of an agent batch that lands over several frames. */
export function markLanding(on: boolean): void {
  if (on) {
    batchesLanding += 1;
    showLanding(true);
    if (repaintsEveryFrame) holdConnections(2);
    return;
  }
  batchesLanding = Math.max(0, batchesLanding - 1);
  if (typeof requestAnimationFrame !== 'function') {
    settleLanding();
    return;
  }
  tailFrames = LANDING_TAIL_FRAMES;
  const frame = () => {
    tailFrames = Math.max(0, tailFrames - 1);
    if (tailFrames > 0) requestAnimationFrame(frame);
    else settleLanding();
  };
  requestAnimationFrame(frame);
}

/** The elements layer tells whether items it is to show still wait for a frame of their own. */
export function markLayerBehind(behind: boolean): void {
  layerBehind = behind;
  settleLanding();
}
