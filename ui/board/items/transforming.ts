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

/** Marks the start (true) and the end (false) of a gesture that transforms items. */
export function markTransforming(on: boolean): void {
  if (!repaintsEveryFrame || typeof document === 'undefined') return;
  document.getElementById('elements-container')?.classList.toggle(TRANSFORMING_CLASS, on);
}
