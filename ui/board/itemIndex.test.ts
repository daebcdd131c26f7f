import { describe, expect, it } from 'vitest';
import { changedPositions, changeEach, changeItems, endPositions, itemsById, positionsOf } from './itemIndex';
import { selectedVisibleItems } from './selectionMath';
import { link, node } from './storeTestKit';
import type { BoardItem } from './types';

const ids = (items: readonly BoardItem[]) => items.map((item) => item.id);
const widen = (item: BoardItem): BoardItem => ({ ...item, w: item.w + 10 });

describe('changeItems', () => {
  const board = [node('a'), node('b', 300), node('c', 600), node('d', 900)];

  it.each([
    { name: 'listed items only', items: board, listed: ['c', 'a'], widened: [0, 2] },
    { name: 'an unknown id', items: board, listed: ['z', 'b'], widened: [1] },
    { name: 'every item with a shared id', items: [node('a'), node('b', 300), node('a', 600)], listed: ['a'], widened: [0, 2] },
  ])('changes the $name, in place, and leaves the others as they were', ({ items, listed, widened }) => {
    const next = changeItems(items, new Set(listed), widen);
    expect(ids(next)).toEqual(ids(items));
    next.forEach((item, i) => {
      if (widened.includes(i)) expect(item.w).toBe(items[i].w + 10);
      else expect(item).toBe(items[i]);
    });
  });

  it('answers the same array when nothing changes', () => {
    expect(changeItems(board, ['a', 'z'], (item) => item)).toBe(board);
    expect(changeItems(board, [], widen)).toBe(board);
  });

  it('hands its lookup on, so the next array finds its own records', () => {
    const first = itemsById(board);
    expect(first.get('b')).toBe(board[1]);
    let items = board;
    for (let step = 0; step < 3; step += 1) {
      const next = changeItems(items, ['b', 'd'], widen);
      expect(itemsById(next).get('b')).toBe(next[1]);
      expect(itemsById(next).get('d')).toBe(next[3]);
      expect(itemsById(next).get('a')).toBe(board[0]);
      // The older array still answers with its own records.
      expect(itemsById(items).get('b')).toBe(items[1]);
      items = next;
    }
    expect(items[1].w).toBe(board[1].w + 30);
    // A reordered copy is a new array with a lookup of its own.
    const reordered = [items[3], items[0], items[1], items[2]];
    expect(itemsById(reordered).get('d')).toBe(items[3]);
    expect(changeItems(reordered, ['d'], widen)[0].w).toBe(items[3].w + 10);
  });
});

describe('changeEach', () => {
  const board = [node('a'), node('b', 300), node('c', 600)];
  const grow = (item: BoardItem, entry: { id: string; by: number }) => (entry.by === 0 ? item : { ...item, w: item.w + entry.by });

  it.each([
    { name: 'each named item once', entries: [{ id: 'c', by: 5 }, { id: 'a', by: 1 }], widths: [201, 200, 205], changed: [2, 0] },
    { name: 'an item named twice, in order', entries: [{ id: 'b', by: 3 }, { id: 'b', by: 4 }], widths: [200, 207, 200], changed: [1] },
    { name: 'an unknown id and an unchanging entry', entries: [{ id: 'z', by: 9 }, { id: 'a', by: 0 }, { id: 'c', by: 2 }], widths: [200, 200, 202], changed: [2] },
  ])('applies $name and hands the index on', ({ entries, widths, changed }) => {
    const next = changeEach(board, entries, grow)!;
    expect(next.map((item) => item.w)).toEqual(widths);
    expect(ids(next)).toEqual(ids(board));
    expect(changedPositions(board, next)).toEqual(changed);
    next.forEach((item, i) => (changed.includes(i) ? expect(item).not.toBe(board[i]) : expect(item).toBe(board[i])));
    expect(itemsById(next).get('c')).toBe(next[2]);
  });

  it('hands each change the record so far and the one the array held', () => {
    const seen: Array<[number, number]> = [];
    changeEach(board, [{ id: 'a', by: 1 }, { id: 'a', by: 1 }], (item, entry, original) => {
      seen.push([item.w, original.w]);
      return grow(item, entry);
    });
    expect(seen).toEqual([[200, 200], [201, 200]]);
  });

  it('answers the same array when nothing changes, and null when two items share an id', () => {
    expect(changeEach(board, [{ id: 'a', by: 0 }], grow)).toBe(board);
    expect(changeEach([node('a'), node('a', 300)], [{ id: 'a', by: 1 }], grow)).toBeNull();
  });
});

describe('lookups by id', () => {
  it('finds the first of two items with one id, and nothing for an unknown id', () => {
    const items = [node('a'), node('b', 300), node('a', 600)];
    expect(itemsById(items).get('a')).toBe(items[0]);
    expect(itemsById(items).get('z')).toBeUndefined();
  });

  it.each([
    { name: 'in paint order, each once', items: [node('a'), node('b'), node('c'), node('d')], selected: ['d', 'b', 'd', 'z'], at: [1, 3] },
    { name: 'every item with a selected id', items: [node('a'), node('b'), node('a')], selected: ['a'], at: [0, 2] },
    { name: 'nothing for no selection', items: [node('a')], selected: [], at: [] },
  ])('places the selection $name', ({ items, selected, at }) => {
    expect(positionsOf(items, selected)).toEqual(at);
  });

  it('finds one selection again once the items are reordered, and follows the records a step changes', () => {
    const board = [node('a'), node('b'), node('c')];
    const selected = ['c', 'a'];
    expect(positionsOf(board, selected)).toEqual([0, 2]);
    const step = changeItems(board, ['c'], widen);
    expect(selectedVisibleItems(step, selected)).toEqual([board[0], step[2]]);
    const reordered = [step[2], step[1], step[0]];
    expect(positionsOf(reordered, selected)).toEqual([0, 2]);
    expect(ids(selectedVisibleItems(reordered, selected))).toEqual(['c', 'a']);
    const hidden = changeItems(reordered, ['a'], (item) => ({ ...item, hidden: true }));
    expect(ids(selectedVisibleItems(hidden, selected))).toEqual(['c']);
  });

  it('leaves hidden items out of the drawn selection', () => {
    const items = [node('a'), node('b', 0, 0, { hidden: true }), node('c')];
    expect(ids(selectedVisibleItems(items, ['c', 'b', 'a']))).toEqual(['a', 'c']);
  });
});

describe('what a step changed', () => {
  it('names the changed positions of an array made from the one before it, and nothing otherwise', () => {
    const board = [node('a'), node('b'), node('c'), node('d')];
    const once = changeItems(board, ['d', 'b'], widen);
    expect([...changedPositions(board, once)!].sort()).toEqual([1, 3]);
    const twice = changeItems(once, ['a'], widen);
    expect(changedPositions(once, twice)).toEqual([0]);
    // Two steps apart, or from an array made some other way, nothing is known.
    expect(changedPositions(board, twice)).toBeNull();
    expect(changedPositions(board, board.slice())).toBeNull();
  });
});

describe('connection ends by position', () => {
  it('finds the first item of each end, -1 for a missing one, and follows the items when they are reordered', () => {
    const connections = [link('ab', 'a', 'b'), link('bz', 'b', 'z')];
    const board = [node('a'), node('b'), node('a')];
    const at = endPositions(connections, board);
    expect([...at.from, ...at.to]).toEqual([0, 1, 1, -1]);
    // By item: the connections that end there, each once.
    expect(at.touching()).toEqual([[0], [0, 1], undefined]);
    // A gesture step keeps the positions: the same answer, not worked out again.
    expect(endPositions(connections, changeItems(board, ['b'], widen))).toBe(at);
    const reordered = [board[1], board[0], board[2]];
    const moved = endPositions(connections, reordered);
    expect([...moved.from, ...moved.to]).toEqual([1, 0, 0, -1]);
  });
});
