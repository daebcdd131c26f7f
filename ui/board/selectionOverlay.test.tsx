import { act, fireEvent, render } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { SelectionOverlay } from './selectionOverlay';
import { initialBoardState, useBoardStore } from './store';
import type { BoardState } from './store';
import { arrow, initialWith, node } from './storeTestKit';
import type { BoardItem } from './types';

const sticky = (id: string, x = 0, y = 0, extra: Partial<BoardItem> = {}): BoardItem => ({ id, kind: 'sticky', x, y, w: 200, h: 100, ...extra });
const line: BoardItem = { id: 'l', kind: 'shape', shape: 'line', x: -12, y: -12, w: 124, h: 24, d: 'M12 12 L112 12', startPt: { x: 0, y: 0 }, endPt: { x: 100, y: 0 } };

function show(items: BoardItem[], selectedIds: string[], extra: Partial<BoardState> = {}) {
  useBoardStore.setState({ ...initialBoardState(initialWith(items)), selectedIds, ...extra });
  return render(<SelectionOverlay />);
}

const count = (selector: string) => document.querySelectorAll(selector).length;

beforeEach(() => {
  window.localStorage.clear();
});

describe('selection overlay parts', () => {
  it.each<[string, BoardItem[], string[], Partial<BoardState>, Record<string, number>]>([
    ['one sticky', [sticky('a')], ['a'], {}, { surface: 0, border: 1, handles: 4, rotate: 4, label: 1 }],
    ['two stickies', [sticky('a'), sticky('b', 300)], ['a', 'b'], {}, { surface: 1, border: 1, handles: 4, rotate: 4 }],
    ['the hand tool', [sticky('a'), sticky('b', 300)], ['a', 'b'], { tool: 'hand' }, { surface: 0, handles: 4 }],
    ['a node among them', [sticky('a'), node('n', 300)], ['a', 'n'], {}, { handles: 4, rotate: 0 }],
    ['only locked items', [sticky('a', 0, 0, { locked: true }), sticky('b', 300, 0, { locked: true })], ['a', 'b'], {}, { surface: 0, border: 1, handles: 0, rotate: 0, label: 1 }],
    ['a text being edited', [sticky('a', 0, 0, { kind: 'text' })], ['a'], { editingTextId: 'a' }, { handles: 0, rotate: 0, border: 1 }],
    ['a hidden item', [sticky('a', 0, 0, { hidden: true })], ['a'], {}, { overlay: 0 }],
    ['the eraser', [sticky('a')], ['a'], { tool: 'eraser' }, { overlay: 0 }],
    ['a single line', [line], ['l'], {}, { border: 0, handles: 0, rotate: 0, endpoints: 2, anchors: 0 }],
    ['a single arrow', [arrow('ar')], ['ar'], {}, { border: 0, handles: 0, anchors: 3, midpoints: 2, toggle: 1 }],
  ])('%s', (_name, items, selected, extra, expected) => {
    show(items, selected, extra);
    const selectors: Record<string, string> = {
      overlay: '[data-selection-overlay]',
      surface: '[data-selection-drag-surface]',
      border: '[data-selection-border]',
      handles: '[data-selection-handle]',
      rotate: '[data-selection-rotate]',
      label: '[data-selection-label]',
      endpoints: '[data-line-endpoint]',
      anchors: '[data-arrow-anchor]',
      midpoints: '[data-arrow-midpoint]',
      toggle: '[data-arrow-style-toggle]',
    };
    for (const [part, n] of Object.entries(expected)) expect(count(selectors[part]), part).toBe(n);
  });

  it('keeps handles constant on screen and puts a round shape’s handles on its outline', () => {
    show([sticky('c', 100, 100, { kind: 'shape', shape: 'oval', w: 200, h: 100 })], ['c'], { zoom: 2 });
    const nw = document.querySelector<HTMLElement>('[data-selection-handle="nw"]')!;
    expect(parseFloat(nw.style.width)).toBe(5.5);
    expect(parseFloat(nw.style.left)).toBeCloseTo(0.1464 * 200 - 2.75, 6);
    expect(parseFloat(nw.style.top)).toBeCloseTo(0.1464 * 100 - 2.75, 6);
    expect(document.querySelector('[data-selection-overlay]')!.textContent).toBe('Shape');
  });

  it('removes a bend on double-click only when another one is left', () => {
    const bent = arrow('ar', { controlPoints: [{ x: 30, y: 0 }, { x: 60, y: 0 }] });
    show([bent], ['ar']);
    act(() => void fireEvent.doubleClick(document.querySelector('[data-arrow-anchor="1"]')!));
    expect(useBoardStore.getState().items[0].controlPoints).toEqual([{ x: 60, y: 0 }]);
    expect(useBoardStore.getState().past).toHaveLength(1);
    act(() => void fireEvent.doubleClick(document.querySelector('[data-arrow-anchor="1"]')!));
    expect(useBoardStore.getState().items[0].controlPoints).toEqual([{ x: 60, y: 0 }]);
    expect(useBoardStore.getState().past).toHaveLength(1);
  });
});
