// The eased camera animation: one animation frame at a time, and only while
// the current camera differs from its target.

export interface CameraFields {
  zoom: number;
  panX: number;
  panY: number;
  targetZoom: number;
  targetPanX: number;
  targetPanY: number;
  tick: (dt?: number) => void;
}

export interface CameraStoreApi<S extends CameraFields = CameraFields> {
  getState: () => S;
  subscribe: (listener: (state: S, previous: S) => void) => () => void;
}

export interface FrameScheduler {
  request: (callback: (timestamp: number) => void) => number;
  cancel: (id: number) => void;
  now: () => number;
}

const MAX_FRAME_DT = 64;

export const browserFrameScheduler: FrameScheduler = {
  request: (cb) => window.requestAnimationFrame(cb),
  cancel: (id) => window.cancelAnimationFrame(id),
  now: () => performance.now(),
};

export function cameraMoving(s: CameraFields): boolean {
  return s.zoom !== s.targetZoom || s.panX !== s.targetPanX || s.panY !== s.targetPanY;
}

function targetsChanged(a: CameraFields, b: CameraFields): boolean {
  return a.targetZoom !== b.targetZoom || a.targetPanX !== b.targetPanX || a.targetPanY !== b.targetPanY;
}

/**
 * Starts the loop (if the camera already moves) and restarts it whenever a
 * target changes, whoever changed it. Returns the function that stops it.
 */
export function startCameraLoop(store: CameraStoreApi, scheduler: FrameScheduler = browserFrameScheduler): () => void {
  let pending: number | null = null;
  let previousTime: number | null = null;

  const frame = (timestamp: number) => {
    pending = null;
    const dt = Math.min(MAX_FRAME_DT, timestamp - (previousTime ?? timestamp));
    previousTime = timestamp;
    store.getState().tick(dt);
    if (cameraMoving(store.getState())) pending = scheduler.request(frame);
    else previousTime = null;
  };

  const kick = () => {
    if (pending !== null || !cameraMoving(store.getState())) return;
    previousTime = scheduler.now();
    pending = scheduler.request(frame);
  };

  const unsubscribe = store.subscribe((state, previous) => {
    if (targetsChanged(state, previous)) kick();
  });
  kick();

  return () => {
    unsubscribe();
    if (pending !== null) scheduler.cancel(pending);
    pending = null;
  };
}
