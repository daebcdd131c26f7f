import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ElementsLayer } from '../elementsLayer';
import { initialBoardState, useBoardStore } from '../store';
import type { BoardState } from '../store';
import { initialWith, node } from '../storeTestKit';
import type { BoardItem } from '../types';
import { HOVER_CLEAR_MS } from './nodeCard';

function seed(items: BoardItem[], extra: Partial<BoardState> = {}): void {
  useBoardStore.setState({ ...initialBoardState(initialWith(items)), ...extra });
}

function card(id = 'n'): HTMLElement {
  return document.querySelector<HTMLElement>(`[data-node-id="${id}"]`)!;
}

function item(id = 'n'): BoardItem {
  return useBoardStore.getState().items.find((i) => i.id === id)!;
}

const titleOf = () => card().querySelector('.node-side-label span[title="Double-click to edit title"]') as HTMLElement;
const textOf = () => card().querySelector<HTMLElement>('.node-text')!;

beforeEach(() => window.localStorage.clear());

describe('node card', () => {
  it.each([
    [{ color: '#27272a' }, '#27272a', 'rgb(255, 255, 255)'],
    [{ color: '#fef08a' }, '#fef08a', 'rgb(0, 0, 0)'],
    [{ color: undefined, bg: '#27272a' }, '#27272a', 'rgb(255, 255, 255)'],
    [{ color: undefined, bg: undefined }, '#b289ef', 'rgb(0, 0, 0)'],
    [{ color: 'not a colour' }, 'not a colour', 'rgb(0, 0, 0)'],
  ])('%j is drawn in %s with ink %s', (fields, background, ink) => {
    seed([node('n', 0, 0, fields)]);
    render(<ElementsLayer />);
    expect(card().style.background).toBe(background === 'not a colour' ? '' : hexToRgb(background));
    expect(titleOf().style.color).toBe(ink);
    expect(textOf().style.color).toBe(ink);
  });

  it('edits its title: Enter trims, an empty title becomes "name", Escape keeps the old one', () => {
    seed([node('n', 0, 0, { title: 'Topic' })]);
    render(<ElementsLayer />);
    const edit = (typed: string, key: string) => {
      act(() => void fireEvent.doubleClick(titleOf()));
      const input = screen.getByLabelText('Node title') as HTMLInputElement;
      expect(document.activeElement).toBe(input);
      fireEvent.change(input, { target: { value: typed } });
      act(() => void fireEvent.keyDown(input, { key }));
    };
    edit('  Plans  ', 'Enter');
    expect(item().title).toBe('Plans');
    edit('Other', 'Escape');
    expect(item().title).toBe('Plans');
    expect(screen.queryByLabelText('Node title')).toBeNull();
    edit('   ', 'Enter');
    expect(item().title).toBe('name');
    expect(titleOf().textContent).toBe('name');
  });

  it('shows its controls while hovered and for 280 ms after the pointer leaves', () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      seed([node('n', 0, 0)]);
      render(<ElementsLayer />);
      expect(screen.queryByTitle('Delete node')).toBeNull();
      expect(card().querySelectorAll('[data-node-anchor]')).toHaveLength(0);
      act(() => void fireEvent.mouseEnter(card()));
      expect(screen.getByTitle('Delete node')).toBeTruthy();
      expect(screen.getByTitle('Add connected child node (Tab)')).toBeTruthy();
      expect(card().querySelectorAll('[data-node-anchor]')).toHaveLength(4);
      act(() => void fireEvent.mouseLeave(card()));
      act(() => void vi.advanceTimersByTime(HOVER_CLEAR_MS - 1));
      expect(screen.getByTitle('Delete node')).toBeTruthy();
      act(() => void vi.advanceTimersByTime(1));
      expect(screen.queryByTitle('Delete node')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('is inert under the hand and eraser tools', () => {
    seed([node('n', 0, 0)], { selectedIds: ['n'], tool: 'hand' });
    render(<ElementsLayer />);
    expect(card().style.pointerEvents).toBe('none');
    expect(card().querySelector('[data-node-hover-halo]')).toBeNull();
    expect(card().querySelectorAll('[data-node-anchor]')).toHaveLength(0);
    expect(screen.queryByTitle('Delete node')).toBeNull();
    act(() => useBoardStore.setState({ tool: 'select' }));
    expect(card().style.pointerEvents).toBe('');
    expect(card().querySelector('[data-node-hover-halo="true"]')).not.toBeNull();
  });

  it('a press on the halo starts no drag; an anchor starts a connection instead of a drag', () => {
    seed([node('n', 100, 100)], { gridSnap: false });
    render(<ElementsLayer />);
    act(() => void fireEvent.mouseDown(card().querySelector('[data-node-hover-halo]')!, { button: 0, clientX: 90, clientY: 90 }));
    act(() => void fireEvent.mouseMove(window, { clientX: 190, clientY: 190 }));
    act(() => void fireEvent.mouseUp(window));
    expect([item().x, item().y]).toEqual([100, 100]);
    expect(useBoardStore.getState().selectedIds).toEqual([]);

    act(() => void fireEvent.mouseEnter(card()));
    const right = card().querySelector('[data-node-anchor="right"]')!;
    expect(right.getAttribute('title')).toBe('Drag to connect or create child node (Right)');
    act(() => void fireEvent.mouseDown(right, { button: 0, clientX: 310, clientY: 200 }));
    const pending = useBoardStore.getState().activeConnecting!;
    expect(pending).toMatchObject({ fromId: 'n', fromSide: 'right', targetId: null });
    // connectionAnchor puts node anchors 12 units out from the edge.
    expect([pending.startX, pending.startY]).toEqual([312, 200]);
    expect(useBoardStore.getState().selectedIds).toEqual([]);

    // The anchors stay up for the source of the drag after the pointer has gone.
    act(() => void fireEvent.mouseLeave(card()));
    act(() => useBoardStore.setState({ selectedIds: [] }));
    expect(card().querySelectorAll('[data-node-anchor]')).toHaveLength(4);
  });

  it('rings the target of the connection being drawn in emerald, a selected card in black', () => {
    seed([node('n', 0, 0), node('m', 400, 0)], { selectedIds: ['n'] });
    render(<ElementsLayer />);
    expect(card('n').style.outline).toBe('2px solid rgba(0,0,0,0.4)');
    act(() => useBoardStore.getState().startConnecting('m', 'right', 0, 0));
    act(() => useBoardStore.getState().updateConnecting(10, 10, 'n', 'left'));
    expect(card('n').style.outline).toContain('4px solid');
    expect(card('n').style.outlineOffset).toBe('2px');
  });

  it('a locked node keeps title editing and its buttons, but refuses body editing and the drag', () => {
    seed([node('n', 0, 0, { locked: true, title: 'Fixed' })], { selectedIds: ['n'], gridSnap: false });
    render(<ElementsLayer />);
    expect(screen.getByTitle('Delete node')).toBeTruthy();
    expect(screen.getByTitle('Click to change color')).toBeTruthy();
    act(() => void fireEvent.doubleClick(textOf()));
    expect(useBoardStore.getState().editingTextId).toBeNull();
    expect(textOf().getAttribute('contenteditable')).toBe('false');
    act(() => void fireEvent.mouseDown(card(), { button: 0, clientX: 10, clientY: 10 }));
    act(() => void fireEvent.mouseMove(window, { clientX: 100, clientY: 10 }));
    act(() => void fireEvent.mouseUp(window));
    expect(item().x).toBe(0);
    act(() => void fireEvent.doubleClick(titleOf()));
    expect(screen.getByLabelText('Node title')).toBeTruthy();
  });

  it('edits its body on double-click; the commit ends editing', () => {
    seed([node('n', 0, 0, { text: '' })]);
    render(<ElementsLayer />);
    expect(card().textContent).toContain('text'); // the placeholder
    act(() => void fireEvent.doubleClick(textOf()));
    expect(useBoardStore.getState().selectedIds).toEqual(['n']);
    expect(useBoardStore.getState().editingTextId).toBe('n');
    expect(document.activeElement).toBe(textOf());
    textOf().textContent = 'Idea';
    act(() => void fireEvent.input(textOf()));
    expect(item().text).toBe('Idea');
    act(() => textOf().blur());
    expect(useBoardStore.getState().editingTextId).toBeNull();
  });

  it('changes colour from the popover without an undo step, and closes on a press outside', () => {
    seed([node('n', 0, 0, { color: '#b289ef' })]);
    render(<ElementsLayer />);
    act(() => void fireEvent.click(screen.getByTitle('Click to change color')));
    const current = screen.getByTitle('Nuvra');
    expect(current.getAttribute('aria-selected')).toBe('true');
    act(() => void fireEvent.click(screen.getByTitle('Dark')));
    expect(item().color).toBe('#27272a');
    expect(useBoardStore.getState().past).toHaveLength(0);
    expect(screen.queryByTitle('Dark')).toBeNull();

    act(() => void fireEvent.click(screen.getByTitle('Click to change color')));
    expect(screen.getByTitle('Dark')).toBeTruthy();
    act(() => void fireEvent.mouseDown(document.body));
    expect(screen.queryByTitle('Dark')).toBeNull();
  });

  it('deletes itself and adds a connected child from its buttons', () => {
    seed([node('n', 0, 0), node('other', 600, 0)], { selectedIds: ['n'] });
    render(<ElementsLayer />);
    act(() => void fireEvent.click(screen.getByTitle('Add connected child node (Tab)')));
    const s = useBoardStore.getState();
    expect(s.items).toHaveLength(3);
    expect(s.connections).toEqual([expect.objectContaining({ fromId: 'n' })]);
    act(() => useBoardStore.getState().select(['n']));
    act(() => void fireEvent.click(card('n').querySelector('[title="Delete node"]')!));
    expect(useBoardStore.getState().items.map((i) => i.id)).not.toContain('n');
  });
});

function hexToRgb(hex: string): string {
  const n = parseInt(hex.slice(1), 16);
  return `rgb(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255})`;
}
