// What the elements layer draws again when records change: only the items
// whose records changed, only their root when they merely moved, and nothing
// out of the view until the camera moves.
import { act, fireEvent, render } from '@testing-library/react';
import { memo, type ComponentProps } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ElementsLayer } from './elementsLayer';
import { ConnectionsLayer } from './connectionsLayer';
import { initialBoardState, useBoardStore } from './store';
import type { BoardState } from './store';
import { initialWith, link, node } from './storeTestKit';
import type { BoardItem } from './types';

const counts = vi.hoisted(() => ({ items: new Map<string, number>(), texts: new Map<string, number>() }));

function bump(map: Map<string, number>, id: string | undefined): void {
  if (id !== undefined) map.set(id, (map.get(id) ?? 0) + 1);
}

// The real renderers, behind counters that see the props they are handed.
vi.mock('./items/itemView', async (importOriginal) => {
  const real = await importOriginal<typeof import('./items/itemView')>();
  const Counted = memo(function Counted(props: ComponentProps<typeof real.ItemView>) {
    bump(counts.items, props.item.id);
    return <real.ItemView {...props} />;
  });
  return { ...real, ItemView: Counted, itemView: Counted };
});
vi.mock('../text', async (importOriginal) => {
  const real = await importOriginal<typeof import('../text')>();
  function Counted(props: ComponentProps<typeof real.EditableText>) {
    bump(counts.texts, props.dataItemId);
    return <real.EditableText {...props} />;
  }
  return { ...real, EditableText: Counted, editableText: Counted };
});

function seed(items: BoardItem[], extra: Partial<BoardState> = {}): void {
  useBoardStore.setState({ ...initialBoardState(initialWith(items)), ...extra });
}

function seedWith(items: BoardItem[], connections: ReturnType<typeof link>[]): void {
  useBoardStore.setState({ ...initialBoardState(initialWith(items, connections)) });
}

function sticky(id: string, x: number, y: number, extra: Partial<BoardItem> = {}): BoardItem {
  return { id, kind: 'sticky', x, y, w: 220, h: 220, text: id, bg: '#fef08a', ...extra };
}

function root(id: string): HTMLElement {
  const el = document.querySelector<HTMLElement>(`[data-item-id="${id}"]`)?.closest<HTMLElement>('.board-item');
  if (!el) throw new Error(`no element for ${id}`);
  return el;
}

function moveTo(id: string, x: number, y: number): void {
  act(() => useBoardStore.getState().setItemsPositions([{ id, x, y }], false));
}

beforeEach(() => {
  window.localStorage.clear();
  counts.items.clear();
  counts.texts.clear();
});
afterEach(() => {
  counts.items.clear();
  counts.texts.clear();
});

describe('elements layer renders', () => {
  it('draws an item again when its record or its own state changes, and no other item', () => {
    // jsdom's window is 1024 x 768: both notes are in view.
    seed([sticky('a', 100, 100), sticky('b', 400, 100)]);
    render(<ElementsLayer />);
    expect(counts.items.get('a')).toBe(1);
    expect(counts.items.get('b')).toBe(1);

    moveTo('a', 150, 120);
    expect(counts.items.get('a')).toBe(2);
    expect(counts.items.get('b')).toBe(1);
    expect(root('a').style.left).toBe('150px');

    act(() => useBoardStore.getState().select(['b']));
    expect(counts.items.get('a')).toBe(2);
    expect(counts.items.get('b')).toBe(2);

    act(() => useBoardStore.getState().updateItemStyle('b', { bg: '#86efac' }));
    expect(counts.items.get('a')).toBe(2);
    expect(counts.items.get('b')).toBe(3);
  });

  it('moving, turning or resizing a note draws its root again and leaves its text alone; a new text is drawn', () => {
    seed([sticky('a', 100, 100), sticky('b', 400, 100)], { gridSnap: false });
    render(<ElementsLayer />);
    const textRenders = () => counts.texts.get('a') ?? 0;
    const before = textRenders();
    expect(before).toBeGreaterThan(0);

    moveTo('a', 160, 140);
    act(() => useBoardStore.getState().updateItems([{ id: 'a', patch: { rotation: 30, w: 300, h: 260 } }], false));
    expect(root('a').style.left).toBe('160px');
    expect(root('a').style.transform).toBe('rotate(30deg)');
    expect(root('a').style.width).toBe('300px');
    expect(textRenders()).toBe(before);

    act(() => useBoardStore.getState().updateItemText('a', 'changed'));
    expect(textRenders()).toBeGreaterThan(before);
    expect(root('a').textContent).toContain('changed');
    expect(counts.texts.get('b')).toBe(1);

    // A handler inside the unchanged insides acts on the latest record: the
    // drag handle drags the note from where it is now.
    moveTo('a', 200, 200);
    const handle = root('a').querySelector('.sticky-drag-handle')!;
    act(() => void fireEvent.mouseDown(handle, { button: 0, clientX: 10, clientY: 10 }));
    act(() => void fireEvent.mouseMove(window, { clientX: 30, clientY: 10 }));
    act(() => void fireEvent.mouseUp(window, { clientX: 30, clientY: 10 }));
    const a = useBoardStore.getState().items.find((item) => item.id === 'a')!;
    expect([a.x, a.y]).toEqual([220, 200]);
  });

  // Cards and closed shapes draw their insides to fill the box: a resize
  // changes the root's size, and the text inside stays as it was drawn.
  it.each([
    { kind: 'node card', item: node('a', 100, 100, { text: 'body' }), selected: true },
    { kind: 'closed shape', item: { id: 'a', kind: 'shape', shape: 'rect', x: 100, y: 100, w: 200, h: 120, svgW: 200, svgH: 120, d: 'M 0 0 L 200 0 L 200 120 L 0 120 Z', stroke: '#000', strokeWidth: 2, text: 'label' } as BoardItem, selected: false },
  ])('moving or resizing a $kind draws its root again and leaves its text alone', ({ item, selected }) => {
    seed([item, sticky('b', 600, 100)], { gridSnap: false, selectedIds: selected ? ['a'] : [] });
    render(<ElementsLayer />);
    const textRenders = () => counts.texts.get('a') ?? 0;
    const before = textRenders();
    expect(before).toBeGreaterThan(0);

    moveTo('a', 160, 140);
    act(() => useBoardStore.getState().updateItems([{ id: 'a', patch: { x: 150, w: 300, h: 260 } }], false));
    expect(root('a').style.left).toBe('150px');
    expect(root('a').style.width).toBe('300px');
    expect(root('a').style.height).toBe('260px');
    act(() => useBoardStore.getState().commitHistory());
    expect(textRenders()).toBe(before);

    act(() => useBoardStore.getState().updateItemText('a', 'changed'));
    expect(textRenders()).toBeGreaterThan(before);
    expect(root('a').textContent).toContain('changed');
  });

  it('a resized card starts a connection from where its side is now', () => {
    seed([node('a', 100, 100)], { gridSnap: false, selectedIds: ['a'] });
    render(<ElementsLayer />);
    act(() => useBoardStore.getState().updateItems([{ id: 'a', patch: { x: 300, y: 200, w: 400, h: 300 } }], false));
    act(() => useBoardStore.getState().commitHistory());
    const anchor = root('a').querySelector('[data-node-anchor="right"]')!;
    act(() => void fireEvent.mouseDown(anchor, { button: 0, clientX: 10, clientY: 10 }));
    const pending = useBoardStore.getState().activeConnecting!;
    // The right anchor sits 12 px out from the card's right side.
    expect([pending.fromId, pending.startX, pending.startY]).toEqual(['a', 712, 350]);
    act(() => useBoardStore.getState().cancelConnecting());
  });

  it('an item out of view keeps its drawing while a gesture moves it out of sight, until the gesture ends or the camera moves', async () => {
    // 'm' lies in the layer's margin (mounted) but right of the view.
    seed([sticky('a', 100, 100), sticky('m', 1300, 100)], { gridSnap: false });
    render(<ElementsLayer />);
    expect(root('m').style.left).toBe('1300px');

    moveTo('m', 1350, 120);
    expect(root('m').style.left).toBe('1300px');
    // What can be seen is always current.
    moveTo('a', 120, 100);
    expect(root('a').style.left).toBe('120px');

    // The gesture's end (its undo step) draws it as it is, a moment later so
    // that the release stays cheap; an undo draws it at once.
    act(() => useBoardStore.getState().commitHistory());
    expect(root('m').style.left).toBe('1300px');
    await act(() => new Promise<void>((done) => setTimeout(done, 300)));
    expect(root('m').style.left).toBe('1350px');
    expect(root('m').style.top).toBe('120px');
    act(() => useBoardStore.getState().undo());
    expect(root('m').style.left).toBe('1300px');

    // The camera moving draws it from its current record before it can show.
    // (The first move after the undo empties the redo stack, and is drawn.)
    moveTo('m', 1380, 100);
    moveTo('m', 1400, 100);
    expect(root('m').style.left).toBe('1380px');
    act(() => useBoardStore.getState().panBy(-1, 0));
    expect(root('m').style.left).toBe('1400px');

    // Into the view: drawn at once.
    moveTo('m', 1500, 100);
    expect(root('m').style.left).toBe('1400px');
    moveTo('m', 700, 100);
    expect(root('m').style.left).toBe('700px');
  });

  it('a selected item carried across the margin out of view comes into the page, or leaves it, when the gesture ends', async () => {
    // The view is 1024 x 768 and the margin reaches 512 further right: 'in'
    // lies beyond it, 'out' inside it.
    seed([sticky('a', 100, 100), sticky('in', 2000, 100), sticky('out', 1300, 100)], { gridSnap: false });
    render(<ElementsLayer />);
    const mounted = (id: string) => document.querySelector(`[data-item-id="${id}"]`) !== null;
    expect([mounted('in'), mounted('out')]).toEqual([false, true]);
    act(() => useBoardStore.getState().select(['a', 'in', 'out']));
    const move = (inX: number, outX: number) =>
      act(() =>
        useBoardStore.getState().setItemsPositions(
          [
            { id: 'in', x: inX, y: 100 },
            { id: 'out', x: outX, y: 100 },
          ],
          false,
        ),
      );
    move(1990, 1310);
    move(1400, 2500);
    expect([mounted('in'), mounted('out')]).toEqual([false, true]);
    act(() => useBoardStore.getState().commitHistory());
    await act(() => new Promise<void>((done) => setTimeout(done, 300)));
    expect([mounted('in'), mounted('out')]).toEqual([true, false]);
    expect(root('in').style.left).toBe('1400px');

    // Into the view it comes at once.
    move(1410, 2500);
    move(600, 2500);
    expect(root('in').style.left).toBe('600px');
  });

  it('out of view, anything but geometry is drawn at once', () => {
    seed([sticky('m', 1300, 100)], { gridSnap: false });
    render(<ElementsLayer />);
    act(() => useBoardStore.getState().updateItemStyle('m', { bg: '#86efac' }));
    expect(root('m').style.background).toBe('rgb(134, 239, 172)');
    act(() => useBoardStore.getState().updateItemText('m', 'new words'));
    expect(root('m').textContent).toContain('new words');
    act(() => useBoardStore.getState().updateItems([{ id: 'm', patch: { hidden: true } }], false));
    expect(document.querySelector('[data-item-id="m"]')).toBeNull();
  });

  it('a connection out of view keeps its path while its ends only move out of sight, until the camera moves', () => {
    // Two cards right of the view (and of what their curve may reach), joined;
    // another pair in view.
    seedWith(
      [node('p', 1400, 100), node('q', 1600, 400), node('s', 100, 100), node('t', 400, 300)],
      [link('far', 'p', 'q'), link('near', 's', 't')],
    );
    render(<ConnectionsLayer />);
    const path = (id: string) => document.querySelector(`[data-connection-id="${id}"] path:last-of-type`)!.getAttribute('d');
    const farBefore = path('far');
    const nearBefore = path('near');

    act(() => useBoardStore.getState().setItemsPositions([{ id: 'q', x: 1650, y: 450 }, { id: 't', x: 450, y: 350 }], false));
    expect(path('far')).toBe(farBefore);
    expect(path('near')).not.toBe(nearBefore);

    act(() => useBoardStore.getState().panBy(-1, 0));
    expect(path('far')).not.toBe(farBefore);
  });
});
