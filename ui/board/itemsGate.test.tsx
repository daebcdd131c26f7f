// A layer behind the gate renders the store's current items whenever it
// renders, and lets a step pass only while a gesture transforms the
// selection and its own step function takes the step.
import { act, render } from '@testing-library/react';
import { useLayoutEffect, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { changeItems } from './itemIndex';
import { useGatedItems, type PassStep } from './itemsGate';
import { markTransforming } from './items/transforming';
import { initialBoardState, useBoardStore } from './store';
import { initialWith, node } from './storeTestKit';

interface Probe {
  renders: number;
  drawnXs: number[][];
  steps: Array<readonly number[]>;
  takes: boolean;
  rerender: () => void;
}

function Layer({ probe }: { probe: Probe }) {
  const gate = useGatedItems();
  const [, setTick] = useState(0);
  probe.renders += 1;
  probe.drawnXs.push(gate.items.map((item) => item.x));
  probe.rerender = () => setTick((n) => n + 1);
  useLayoutEffect(() => {
    const pass: PassStep = (_next, changed) => {
      probe.steps.push(changed);
      return probe.takes;
    };
    gate.setPass(pass);
  });
  return null;
}

/** One gesture step: the first item moved to `x`, as a gesture changes records. */
function step(x: number): void {
  const items = useBoardStore.getState().items;
  act(() => useBoardStore.setState({ items: changeItems(items, ['a'], (item) => ({ ...item, x })) }));
}

let probe: Probe;

beforeEach(() => {
  useBoardStore.setState({ ...initialBoardState(initialWith([node('a', 0, 0), node('b', 300, 0)])) });
  probe = { renders: 0, drawnXs: [], steps: [], takes: true, rerender: () => {} };
  render(<Layer probe={probe} />);
});

afterEach(() => markTransforming(false));

describe('the items gate', () => {
  it('renders every change while no gesture transforms the selection', () => {
    step(10);
    step(20);
    expect(probe.steps).toEqual([]);
    expect(probe.drawnXs.at(-1)).toEqual([20, 300]);
    expect(probe.renders).toBe(3);
  });

  it('lets the steps its pass takes go by, with the positions each one changed', () => {
    markTransforming(true);
    step(10);
    step(20);
    expect(probe.renders).toBe(1);
    expect(probe.steps).toEqual([[0], [0]]);
  });

  it('renders the current items at the first step its pass refuses, and at any other render', () => {
    markTransforming(true);
    step(10);
    probe.takes = false;
    step(20);
    expect(probe.renders).toBe(2);
    expect(probe.drawnXs.at(-1)).toEqual([20, 300]);
    probe.takes = true;
    step(30);
    expect(probe.renders).toBe(2);
    act(() => probe.rerender());
    expect(probe.drawnXs.at(-1)).toEqual([30, 300]);
  });

  it('renders a change that is not a step on the items it was handed', () => {
    markTransforming(true);
    step(10);
    const items = useBoardStore.getState().items;
    act(() => useBoardStore.setState({ items: [...items, node('c', 600, 0)] }));
    expect(probe.drawnXs.at(-1)).toEqual([10, 300, 600]);
  });
});
