import { describe, expect, it } from 'vitest';
import { startCameraLoop, type FrameScheduler } from './cameraLoop';
import { createBoardStore } from './store';

/** Animation frames that run only when the test says so. */
function manualFrames(start = 1000) {
  let clock = start;
  let nextId = 1;
  const pending = new Map<number, (t: number) => void>();
  const scheduler: FrameScheduler = {
    request: (cb) => {
      const id = nextId++;
      pending.set(id, cb);
      return id;
    },
    cancel: (id) => {
      pending.delete(id);
    },
    now: () => clock,
  };
  return {
    scheduler,
    pendingCount: () => pending.size,
    /** Advances the clock and runs the frames that were pending. */
    frame(ms: number) {
      clock += ms;
      const due = [...pending.values()];
      pending.clear();
      for (const cb of due) cb(clock);
    },
  };
}

function storeWithTickLog() {
  const store = createBoardStore();
  const realTick = store.getState().tick;
  const dts: number[] = [];
  store.setState({
    tick: (dt?: number) => {
      dts.push(dt ?? 16);
      realTick(dt);
    },
  });
  return { store, dts };
}

describe('camera animation loop', () => {
  it('requests nothing while the camera rests and reacts to any target change', () => {
    const { store } = storeWithTickLog();
    const frames = manualFrames();
    const stop = startCameraLoop(store, frames.scheduler);
    expect(frames.pendingCount()).toBe(0);

    // panBy moves current and target together: nothing to animate.
    store.getState().panBy(40, 0);
    expect(frames.pendingCount()).toBe(0);

    store.getState().setPanTarget(500, 0);
    store.getState().zoomBy(100, 10, 10);
    expect(frames.pendingCount()).toBe(1);
    stop();
  });

  it('eases until the camera sits exactly on its target, then stops by itself', () => {
    const { store, dts } = storeWithTickLog();
    const frames = manualFrames();
    const stop = startCameraLoop(store, frames.scheduler);
    store.getState().zoomBy(100, 300, 200);
    const target = store.getState();

    let count = 0;
    while (frames.pendingCount() > 0 && count < 1000) {
      frames.frame(16);
      count++;
    }
    const s = store.getState();
    expect(count).toBeGreaterThan(2);
    expect(count).toBeLessThan(1000);
    expect([s.zoom, s.panX, s.panY]).toEqual([target.targetZoom, target.targetPanX, target.targetPanY]);
    expect(dts.every((dt) => dt === 16)).toBe(true);
    stop();
  });

  it('measures the first frame from the start and caps long frames at 64 ms', () => {
    const { store, dts } = storeWithTickLog();
    const frames = manualFrames();
    const stop = startCameraLoop(store, frames.scheduler);
    store.getState().setPanTarget(10000, 0);
    frames.frame(5);
    frames.frame(500);
    frames.frame(20);
    expect(dts).toEqual([5, 64, 20]);
    stop();
  });

  it('starts at mount when the camera is already moving', () => {
    const { store } = storeWithTickLog();
    store.getState().setPanTarget(100, 100);
    const frames = manualFrames();
    const stop = startCameraLoop(store, frames.scheduler);
    expect(frames.pendingCount()).toBe(1);
    stop();
  });

  it('stopping cancels the pending frame and ignores later targets', () => {
    const { store, dts } = storeWithTickLog();
    const frames = manualFrames();
    const stop = startCameraLoop(store, frames.scheduler);
    store.getState().setPanTarget(100, 0);
    stop();
    expect(frames.pendingCount()).toBe(0);
    store.getState().setPanTarget(300, 0);
    expect(frames.pendingCount()).toBe(0);
    expect(dts).toEqual([]);
  });
});
