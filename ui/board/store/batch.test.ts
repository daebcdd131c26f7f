import { describe, expect, it } from 'vitest';
import { createStore } from 'zustand/vanilla';
import { heldSubscription } from './batch';

interface Counter {
  n: number;
}

describe('held notifications', () => {
  // Each step: 'hold' starts a hold, 'end<k>' ends the k-th hold started
  // (from 0), a number sets n. `told` lists what the held subscriber heard
  // as [n now, n before]; the store's own subscriber hears every update.
  it.each([
    { name: 'without a hold every update is told at once', steps: [1, 2], told: [[1, 0], [2, 1]] },
    { name: 'a hold tells its updates once, from the state before the first', steps: ['hold', 1, 2, 3, 'end0'], told: [[3, 0]] },
    { name: 'nested holds tell when the outermost ends', steps: ['hold', 1, 'hold', 2, 'end1', 3, 'end0'], told: [[3, 0]] },
    { name: 'a hold without updates tells nothing', steps: ['hold', 'end0', 4], told: [[4, 0]] },
    { name: 'ending a hold twice ends it once', steps: ['hold', 'hold', 1, 'end1', 'end1', 2, 'end0', 5], told: [[2, 0], [5, 2]] },
    { name: 'updates after a hold are told one by one again', steps: ['hold', 1, 'end0', 2, 3], told: [[1, 0], [2, 1], [3, 2]] },
  ])('$name', ({ steps, told }) => {
    const store = createStore<Counter>()(() => ({ n: 0 }));
    const held = heldSubscription(store);
    const heard: number[][] = [];
    held.subscribe((s, p) => heard.push([s.n, p.n]));
    let updates = 0;
    store.subscribe(() => (updates += 1));
    const ends: (() => void)[] = [];
    for (const step of steps) {
      if (step === 'hold') ends.push(held.hold());
      else if (typeof step === 'string') ends[Number(step.slice(3))]();
      else store.setState({ n: step });
    }
    expect(heard).toEqual(told);
    expect(updates).toBe(steps.filter((s) => typeof s === 'number').length);
  });

  it('an unsubscribed listener hears nothing more', () => {
    const store = createStore<Counter>()(() => ({ n: 0 }));
    const held = heldSubscription(store);
    const heard: number[] = [];
    const stop = held.subscribe((s) => heard.push(s.n));
    store.setState({ n: 1 });
    stop();
    const end = held.hold();
    store.setState({ n: 2 });
    end();
    expect(heard).toEqual([1]);
  });
});
