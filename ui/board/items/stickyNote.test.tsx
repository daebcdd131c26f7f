import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { ElementsLayer } from '../elementsLayer';
import { initialBoardState, useBoardStore } from '../store';
import type { BoardState } from '../store';
import { initialWith } from '../storeTestKit';
import type { BoardItem } from '../types';

function seed(items: BoardItem[], extra: Partial<BoardState> = {}): void {
  useBoardStore.setState({ ...initialBoardState(initialWith(items)), ...extra });
}

function sticky(extra: Partial<BoardItem> = {}): BoardItem {
  return { id: 's', kind: 'sticky', x: 0, y: 0, w: 220, h: 220, text: 'note', ...extra };
}

const note = () => document.querySelector<HTMLElement>('.sticky-note')!;
const header = () => note().querySelector<HTMLElement>('.sticky-drag-handle')!;
const text = () => note().querySelector<HTMLElement>('.sticky-text')!;
const x = () => useBoardStore.getState().items[0].x;

function dragFrom(el: Element, dx: number) {
  act(() => void fireEvent.mouseDown(el, { button: 0, clientX: 50, clientY: 50 }));
  act(() => void fireEvent.mouseMove(window, { clientX: 50 + dx, clientY: 50 }));
  act(() => void fireEvent.mouseUp(window));
}

beforeEach(() => window.localStorage.clear());

describe('sticky note', () => {
  it.each([
    [undefined, 'rgb(178, 137, 239)', 'rgb(26, 29, 33)'],
    ['#27272a', 'rgb(39, 39, 42)', 'rgb(244, 244, 245)'],
    ['#fef08a', 'rgb(254, 240, 138)', 'rgb(26, 29, 33)'],
  ])('bg %s is drawn as %s with ink %s', (bg, background, ink) => {
    seed([sticky({ bg, color: '#ff0000' })]);
    render(<ElementsLayer />);
    expect(note().style.background).toBe(background);
    expect(text().style.color).toBe(ink);
  });

  it('drags by its header while its text is edited; a press on the text then does not drag', () => {
    seed([sticky()], { editingTextId: 's', selectedIds: ['s'], gridSnap: false });
    render(<ElementsLayer />);
    expect(text().getAttribute('contenteditable')).toBe('true');
    dragFrom(text(), 40);
    expect(x()).toBe(0);
    dragFrom(header(), 40);
    expect(x()).toBe(40);
  });

  it('starts editing on double-click, unless locked', () => {
    seed([sticky({ locked: true })]);
    render(<ElementsLayer />);
    act(() => void fireEvent.doubleClick(text()));
    expect(useBoardStore.getState().editingTextId).toBeNull();
    expect(screen.queryByLabelText('Change sticky note color')).toBeNull();

    act(() => useBoardStore.getState().updateItemStyle('s', { locked: false }));
    act(() => void fireEvent.doubleClick(text()));
    expect(useBoardStore.getState().editingTextId).toBe('s');
    expect(useBoardStore.getState().selectedIds).toEqual(['s']);
    expect(document.activeElement).toBe(text());
    text().textContent = 'changed';
    act(() => text().blur());
    expect(useBoardStore.getState().items[0].text).toBe('changed');
    expect(useBoardStore.getState().editingTextId).toBeNull();
  });

  it('changes colour from its picker as one undo step', () => {
    seed([sticky({ bg: '#fef08a' })]);
    render(<ElementsLayer />);
    act(() => void fireEvent.click(screen.getByLabelText('Change sticky note color')));
    const picker = note().querySelector('[data-sticky-color-picker="true"]')!;
    expect(Array.from(picker.querySelectorAll('button')).map((b) => b.getAttribute('aria-label'))).toEqual([
      'Sticky color Lilac',
      'Sticky color Butter',
      'Sticky color Peach',
      'Sticky color Mint',
      'Sticky color Sky',
      'Sticky color Rose',
      'Sticky color Cream',
      'Sticky color Obsidian',
    ]);
    expect(screen.getByLabelText('Sticky color Butter').getAttribute('aria-pressed')).toBe('true');
    act(() => void fireEvent.click(screen.getByLabelText('Sticky color Obsidian')));
    expect(useBoardStore.getState().items[0].bg).toBe('#27272a');
    expect(note().querySelector('[data-sticky-color-picker]')).toBeNull();
    act(() => useBoardStore.getState().undo());
    expect(useBoardStore.getState().items[0].bg).toBe('#fef08a');
  });

  it('closes its picker when the tool turns passive', () => {
    seed([sticky()]);
    render(<ElementsLayer />);
    act(() => void fireEvent.click(screen.getByLabelText('Change sticky note color')));
    act(() => useBoardStore.getState().setTool('eraser'));
    expect(note().querySelector('[data-sticky-color-picker]')).toBeNull();
    act(() => useBoardStore.getState().setTool('select'));
    expect(note().querySelector('[data-sticky-color-picker]')).toBeNull();
  });
});
