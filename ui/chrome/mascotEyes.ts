// Where the mascot's eyes look: pure arithmetic in the picture's drawing units.

export interface Offset {
  x: number;
  y: number;
}

export const EYE_REACH_PX = 350;
export const EYE_MAX_X = 2.2;
export const EYE_MAX_Y = 1.5;
export const EYE_EASE = 0.18;
export const EYE_SETTLE = 0.015;
export const EYE_TILT_PER_UNIT = 1.5;

/** The offset the eyes head for when the pointer is at (px, py) and the mascot's centre at (cx, cy). */
export function eyeTarget(px: number, py: number, cx: number, cy: number): Offset {
  const dx = px - cx;
  const dy = py - cy;
  const d = Math.hypot(dx, dy);
  if (d < 1) return { x: 0, y: 0 };
  const a = Math.atan2(dy, dx);
  const reach = Math.min(1, d / EYE_REACH_PX);
  return { x: Math.cos(a) * EYE_MAX_X * reach, y: Math.sin(a) * EYE_MAX_Y * reach };
}

/** One animation frame: the eased offset, and whether another frame is wanted. */
export function stepEyes(current: Offset, target: Offset): { next: Offset; moving: boolean } {
  const dx = target.x - current.x;
  const dy = target.y - current.y;
  return {
    next: { x: current.x + dx * EYE_EASE, y: current.y + dy * EYE_EASE },
    moving: Math.abs(dx) > EYE_SETTLE || Math.abs(dy) > EYE_SETTLE,
  };
}

/** The eyes' SVG transform: the offset, then a tilt about the point between the eyes. */
export function eyesTransform(o: Offset): string {
  return `translate(${o.x.toFixed(2)} ${o.y.toFixed(2)}) rotate(${(o.x * EYE_TILT_PER_UNIT).toFixed(1)} 10 7.8)`;
}
