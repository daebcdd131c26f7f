// When the camera has come to rest: WORLD_SETTLE_MS after its last change
// and, on top of that, one animation frame without a change.
//
// The frame matters when frames are slow. A timer alone fires between two
// frames of a move whenever one frame takes longer than the delay; the world
// would then flip between its moving and resting forms (and the layers
// re-render) on every frame of the move, which makes every frame slower
// still. Waiting for a frame puts the check after the input of that frame.

/** How long the camera must be still before it counts as resting. */
export const WORLD_SETTLE_MS = 140;

export interface RestWatch {
  /** The camera changed. */
  moved(): void;
  /** Stops watching; `onRest` is not called any more. */
  dispose(): void;
}

export function watchCameraRest(onRest: () => void, delay = WORLD_SETTLE_MS): RestWatch {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let frame: number | null = null;
  let moves = 0;

  const check = () => {
    timer = null;
    const seen = moves;
    const decide = () => {
      frame = null;
      if (moves === seen) onRest();
    };
    if (typeof requestAnimationFrame === 'function') frame = requestAnimationFrame(decide);
    else decide();
  };

  return {
    moved() {
      moves += 1;
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(check, delay);
    },
    dispose() {
      if (timer !== null) clearTimeout(timer);
      if (frame !== null) cancelAnimationFrame(frame);
      timer = null;
      frame = null;
    },
  };
}
