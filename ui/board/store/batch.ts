// Held notifications for the page's components: a run of store actions whose
// changes the components' selectors learn of once, when the run ends.
//
// Every action's update is in the store at once, so the next action (and
// anyone reading the state) sees it, and the store's own subscribers are
// still told of each update. Only the components wait: each of them reruns
// its selector on every update and schedules a render when the answer
// changed, which for a run of hundreds of actions (an agent's batch) cost
// more than the actions themselves, while the page renders at most once per
// frame anyway. When the run ends the components hear of it once, as if the
// run had been one update.

import type { StoreApi } from 'zustand/vanilla';

type Listener<T> = (state: T, previous: T) => void;

export interface HeldSubscription<T> {
  /** Subscribes as the store's `subscribe` does, but hears nothing while notifications are held. */
  subscribe: (listener: Listener<T>) => () => void;
  /** Starts holding; the answer ends the hold (calling it again does nothing). Holds nest. */
  hold: () => () => void;
}

export function heldSubscription<T>(api: StoreApi<T>): HeldSubscription<T> {
  const listeners = new Set<Listener<T>>();
  let holds = 0;
  // The state before the first update made while held, or null when none was.
  let before: T | null = null;

  const notify = (state: T, previous: T) => {
    listeners.forEach((listener) => listener(state, previous));
  };
  api.subscribe((state, previous) => {
    if (holds > 0) {
      before ??= previous;
      return;
    }
    notify(state, previous);
  });

  return {
    subscribe: (listener) => {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    hold: () => {
      holds += 1;
      let ended = false;
      return () => {
        if (ended) return;
        ended = true;
        holds -= 1;
        if (holds > 0 || before === null) return;
        const previous = before;
        before = null;
        const state = api.getState();
        if (state !== previous) notify(state, previous);
      };
    },
  };
}
