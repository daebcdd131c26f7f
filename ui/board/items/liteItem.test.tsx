import { act, fireEvent, render } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { ElementsLayer, FULL_DETAIL_ZOOM, TEXT_DETAIL_ZOOM } from '../elementsLayer';
import { initialBoardState, useBoardStore } from '../store';
import type { BoardState } from '../store';
import { initialWith, node } from '../storeTestKit';
import type { BoardItem } from '../types';
import { fitText } from './liteItem';

function seed(items: BoardItem[], extra: Partial<BoardState> = {}): void {
  useBoardStore.setState({ ...initialBoardState(initialWith(items)), ...extra });
}

function atZoom(zoom: number): Partial<BoardState> {
  return { zoom, targetZoom: zoom };
}

const sticky: BoardItem = { id: 's', kind: 'sticky', x: 0, y: 0, w: 220, h: 220, text: 'far away', bg: '#fef08a' };
const line: BoardItem = { id: 'l', kind: 'shape', shape: 'line', x: 300, y: 0, w: 100, h: 40, d: 'M 0 0 L 100 40', stroke: '#fff', strokeWidth: 2 };
const rect: BoardItem = { id: 'r', kind: 'shape', shape: 'rect', x: 500, y: 0, w: 100, h: 60, d: 'M 0 0 H 100 V 60 H 0 Z', stroke: '#fff', fill: '#000000', text: 'Box' };

const roots = () => Array.from(document.querySelectorAll<HTMLElement>('#elements-container > .board-item'));

beforeEach(() => window.localStorage.clear());

describe('items from far away', () => {
  it('take their light form under the detail zoom, with the same box, colours and text', () => {
    seed([sticky, node('n', 0, 300, { title: 'Plan', text: 'steps', color: '#27272a' })], atZoom(FULL_DETAIL_ZOOM - 0.1));
    render(<ElementsLayer />);
    const [note, card] = roots();
    expect(note.classList.contains('is-lite')).toBe(true);
    expect(note.dataset.layerType).toBe('sticky');
    expect([note.style.width, note.style.height, note.style.background]).toEqual(['220px', '220px', 'rgb(254, 240, 138)']);
    // Placed by margins in the layer's grid cell, not as positioned layers.
    expect([note.style.marginLeft, note.style.marginTop, note.style.position]).toEqual(['0px', '0px', '']);
    expect(note.style.boxShadow).toBe('');
    expect(note.textContent).toBe('far away');
    expect(card.dataset.nodeId).toBe('n');
    expect(card.style.color).toBe('rgb(255, 255, 255)');
    expect(card.textContent).toContain('Plan');
    expect(document.querySelector('[contenteditable]')).toBeNull();
  });

  it('below the text zoom are drawn into one canvas, which picks items by their box and leaves open outlines alone', () => {
    const zoom = TEXT_DETAIL_ZOOM - 0.05;
    seed([sticky, line, rect], { ...atZoom(zoom), gridSnap: false });
    render(<ElementsLayer />);
    expect(roots()).toHaveLength(0);
    const canvas = document.querySelector<HTMLCanvasElement>('[data-testid="far-canvas"]')!;
    // The canvas covers the cull rectangle in world units; here one client pixel is one world pixel.
    const [left, top, width, height] = ['marginLeft', 'marginTop', 'width', 'height'].map((k) => parseFloat(canvas.style[k as 'width']));
    canvas.getBoundingClientRect = () => ({ left: 0, top: 0, width, height, right: width, bottom: height, x: 0, y: 0, toJSON: () => ({}) });
    const at = (x: number, y: number) => ({ button: 0, clientX: x - left, clientY: y - top });

    // The line's box holds nothing a press can pick.
    act(() => void fireEvent.mouseDown(canvas, at(350, 20)));
    act(() => void fireEvent.mouseUp(window));
    expect(useBoardStore.getState().selectedIds).toEqual([]);

    // A press on the note selects it, which makes it a page element of its own, and drags it.
    act(() => void fireEvent.mouseDown(canvas, at(100, 100)));
    expect(useBoardStore.getState().selectedIds).toEqual(['s']);
    expect(roots().map((el) => el.dataset.layerType)).toEqual(['sticky']);
    act(() => void fireEvent.mouseMove(window, { clientX: 100 - left + 10, clientY: 100 - top }));
    act(() => void fireEvent.mouseUp(window));
    expect(useBoardStore.getState().items[0].x).toBeCloseTo(10 / zoom);

    // A double-click on the closed shape edits its label in the full form.
    act(() => void fireEvent.doubleClick(canvas, at(550, 30)));
    expect(useBoardStore.getState().editingTextId).toBe('r');
    expect(document.querySelector('.board-text[data-item-id="r"]')!.getAttribute('contenteditable')).toBe('true');
  });

  it('are dragged like the full items, as one undo step', () => {
    seed([sticky], { ...atZoom(0.25), gridSnap: false });
    render(<ElementsLayer />);
    act(() => void fireEvent.mouseDown(roots()[0], { button: 0, clientX: 10, clientY: 10 }));
    act(() => void fireEvent.mouseMove(window, { clientX: 20, clientY: 15 }));
    act(() => void fireEvent.mouseUp(window));
    const moved = useBoardStore.getState().items[0];
    expect([moved.x, moved.y]).toEqual([40, 20]);
    expect(useBoardStore.getState().past).toHaveLength(1);
  });

  it('a double-click edits in the full form, which gets the focus', () => {
    seed([sticky, rect], atZoom(0.3));
    render(<ElementsLayer />);
    act(() => void fireEvent.doubleClick(roots()[0]));
    expect(useBoardStore.getState().editingTextId).toBe('s');
    const editable = document.querySelector<HTMLElement>('.sticky-text[data-item-id="s"]')!;
    expect(editable.getAttribute('contenteditable')).toBe('true');
    expect(document.activeElement).toBe(editable);
    expect(roots()[1].classList.contains('is-lite')).toBe(true);

    act(() => editable.blur());
    act(() => void fireEvent.doubleClick(roots()[1]));
    const label = document.querySelector<HTMLElement>('.board-text[data-item-id="r"]')!;
    expect(label.getAttribute('contenteditable')).toBe('true');
    expect(document.activeElement).toBe(label);
  });

  it.each([
    ['its light form', 0.3],
    ['the far-away canvas', 0.1],
  ])('a node card hovered in %s gets its full form with its anchors, and loses it once left', async (_form, zoom) => {
    seed([node('n', 0, 0)], atZoom(zoom));
    render(<ElementsLayer />);
    const canvas = document.querySelector<HTMLCanvasElement>('[data-testid="far-canvas"]');
    if (canvas) {
      const [left, top, width, height] = ['marginLeft', 'marginTop', 'width', 'height'].map((k) => parseFloat(canvas.style[k as 'width']));
      canvas.getBoundingClientRect = () => ({ left: 0, top: 0, width, height, right: width, bottom: height, x: 0, y: 0, toJSON: () => ({}) });
      act(() => void fireEvent.mouseMove(canvas, { clientX: 100 - left, clientY: 100 - top }));
    } else {
      act(() => void fireEvent.mouseEnter(roots()[0]));
    }
    const card = roots()[0];
    expect(card.classList.contains('is-lite')).toBe(false);
    expect(card.querySelectorAll('[data-node-anchor]')).toHaveLength(4);
    act(() => void fireEvent.mouseLeave(card));
    await act(() => new Promise((done) => setTimeout(done, 300)));
    if (canvas) expect(roots()).toHaveLength(0);
    else expect(roots()[0].classList.contains('is-lite')).toBe(true);
  });
});

describe('fitText', () => {
  it.each([
    ['short', 'short'],
    ['a'.repeat(30), 'a'.repeat(19) + '…'], // 10 per line, 2 lines
    ['one\ntwo\nthree', 'one\ntwo…'],
    ['', ''],
  ])('%j -> %j', (text, shown) => {
    // 10 characters of 10 px at 0.55 em fit in 55 px; 2 lines of 10 px fit in 20 px.
    expect(fitText(text, 55, 20, 10, 1)).toBe(shown);
  });
});
