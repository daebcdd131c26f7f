// The canvas camera's input rules and screen geometry, free of React and of
// the store so that each rule can be checked on its own.

/** What a wheel event does to the camera. */
export type CameraAction =
  | { kind: 'pan'; dx: number; dy: number }
  | { kind: 'zoom'; delta: number; x: number; y: number };

export interface WheelInput {
  deltaX: number;
  deltaY: number;
  deltaMode: number;
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  clientX: number;
  clientY: number;
}

const LINE_HEIGHT_PX = 24;
const WHEEL_LIKE_MIN_PX = 30;

/** deltaY in pixels: lines count 24 px, pages one window height. */
export function scaledDeltaY(e: Pick<WheelInput, 'deltaY' | 'deltaMode'>, viewportHeight: number): number {
  if (e.deltaMode === 1) return e.deltaY * LINE_HEIGHT_PX;
  if (e.deltaMode === 2) return e.deltaY * viewportHeight;
  return e.deltaY;
}

/**
 * A mouse wheel rather than a touchpad: one axis, and either counted in lines
 * or pages, or a large pixel step. WebKitGTK reports every wheel notch in
 * pixels (the viewport height to the power 2/3, 71 px and up for this
 * window's smallest size), so its notches pass the 30 px test.
 */
export function isWheelLike(e: Pick<WheelInput, 'deltaX' | 'deltaY' | 'deltaMode'>): boolean {
  return e.deltaX === 0 && (e.deltaMode !== 0 || Math.abs(e.deltaY) >= WHEEL_LIKE_MIN_PX);
}

/**
 * The camera action of one wheel event that reached the canvas.
 * `physicalCtrl` is whether the Ctrl key itself is down: a touchpad pinch
 * arrives as wheel events that carry ctrlKey without it.
 */
export function wheelCameraAction(e: WheelInput, physicalCtrl: boolean, viewportHeight: number): CameraAction {
  if (e.shiftKey) {
    const d = e.deltaY !== 0 ? e.deltaY : e.deltaX;
    return { kind: 'pan', dx: -d, dy: 0 };
  }
  const dy = scaledDeltaY(e, viewportHeight);
  if (e.ctrlKey && (physicalCtrl || (e.deltaX === 0 && e.deltaMode !== 0))) {
    return { kind: 'pan', dx: 0, dy: -dy };
  }
  if (e.ctrlKey || e.metaKey || e.altKey || isWheelLike(e)) {
    return { kind: 'zoom', delta: dy, x: e.clientX, y: e.clientY };
  }
  return { kind: 'pan', dx: -e.deltaX, dy: -e.deltaY };
}

/** Panels, menus, tool bars, dialogs and form fields keep the wheel for themselves. */
export const WHEEL_OWNER_SELECTOR = [
  '.sticky-text',
  '.node-text',
  '.dock',
  '.nuvra-panel',
  '#textToolbar',
  'aside',
  '[role="menu"]',
  '[role="toolbar"]',
  '[role="dialog"]',
  '[role="listbox"]',
  '[role="region"]',
  '[role="status"]',
  'input',
  'textarea',
  'select',
].join(', ');

const CANVAS_SURFACE_IDS = new Set(['board', 'world', 'elements-container']);

function scrolls(overflow: string): boolean {
  return overflow === 'auto' || overflow === 'scroll';
}

/**
 * Whether a wheel event over `target` belongs to the page rather than to the
 * camera: it lies in a panel or form field, or in content that scrolls.
 */
export function wheelLeftToPage(target: EventTarget | null, root: Element): boolean {
  const el =
    typeof Element !== 'undefined' && target instanceof Element
      ? target
      : typeof Node !== 'undefined' && target instanceof Node
        ? target.parentElement
        : null;
  if (!el) return false;
  if (el.closest(WHEEL_OWNER_SELECTOR)) return true;
  if (el === root || CANVAS_SURFACE_IDS.has(el.id) || el.localName === 'canvas') return false;

  const view = el.ownerDocument.defaultView;
  for (let cur: Element | null = el; cur && cur !== root; cur = cur.parentElement) {
    const taller = cur.scrollHeight > cur.clientHeight;
    const wider = cur.scrollWidth > cur.clientWidth;
    if (!taller && !wider) continue;
    const style = view?.getComputedStyle(cur);
    if (!style) continue;
    if ((taller && scrolls(style.overflowY)) || (wider && scrolls(style.overflowX))) return true;
  }
  return false;
}

/** Whether a Space press belongs to the focused text field rather than to the hand tool. */
export function isTypingTarget(el: Element | null): boolean {
  if (!el) return false;
  const tag = el.localName;
  if (tag === 'input' || tag === 'textarea') return true;
  if ((el as HTMLElement).isContentEditable) return true;
  return el.closest('.sticky-text, .node-text, [contenteditable="true"]') !== null;
}

export interface SafeCamera {
  zoom: number;
  panX: number;
  panY: number;
}

/** A camera that can always be drawn: broken zooms become 1, broken pans 0. */
export function sanitizeCamera(zoom: number, panX: number, panY: number): SafeCamera {
  return {
    zoom: Number.isFinite(zoom) && zoom > 0.01 ? zoom : 1,
    panX: Number.isFinite(panX) ? panX : 0,
    panY: Number.isFinite(panY) ? panY : 0,
  };
}

/** The composited form used while the camera moves. */
export function movingWorldTransform(c: SafeCamera): string {
  return `translate3d(${c.panX}px, ${c.panY}px, 0) scale(${c.zoom})`;
}

/** The form the world settles to once the camera has been still. */
export function settledWorldTransform(c: SafeCamera): string {
  return `matrix(${c.zoom}, 0, 0, ${c.zoom}, ${c.panX}, ${c.panY})`;
}

export interface DotGridMetrics {
  currentGap: number;
  dotRadius: number;
  offsetX: number;
  offsetY: number;
  bleed: number;
}

const GRID_UNIT = 24;
const GRID_MIN_GAP_PX = 10;

export function dotGridMetrics(zoom: number, panX: number, panY: number): DotGridMetrics {
  const { zoom: z, panX: px, panY: py } = sanitizeCamera(zoom, panX, panY);
  let m = 1;
  while (GRID_UNIT * m * z < GRID_MIN_GAP_PX && m < 4096) m *= 2;
  const gap = Math.max(GRID_MIN_GAP_PX, GRID_UNIT * m * z);
  const wrap = (v: number) => ((v % gap) + gap) % gap;
  return {
    currentGap: gap,
    dotRadius: Math.min(2.4, Math.max(1, 1.25 * z ** 0.35)),
    offsetX: wrap(px),
    offsetY: wrap(py),
    bleed: Math.ceil(gap) + 4,
  };
}

export function dotColor(theme: string): string {
  return theme === 'light' ? 'rgba(0, 0, 0, 0.07)' : 'rgba(255, 255, 255, 0.08)';
}

/** The dot pattern: a hard-edged disc of `dotRadius` in every tile. */
export function dotBackground(color: string, radius: number): string {
  return `radial-gradient(circle, ${color} ${radius}px, transparent ${radius}px)`;
}
