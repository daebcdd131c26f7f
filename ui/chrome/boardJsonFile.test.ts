import { beforeEach, describe, expect, it, vi } from 'vitest';
import { link, node, storeWith } from '../board/storeTestKit';
import { boardJsonText, readBoardJson, shareText } from './boardJsonFile';

beforeEach(() => localStorage.clear());

describe('board file', () => {
  const board = { title: 'Spring Ideas', items: [node('a'), node('b', 300)], connections: [link('c', 'a', 'b')] };

  it('writes title, items, connections and date in this order with two-space indentation', () => {
    const text = boardJsonText(board, new Date(Date.UTC(2024, 4, 1, 9, 30)));
    expect(Object.keys(JSON.parse(text))).toEqual(['title', 'items', 'connections', 'date']);
    expect(JSON.parse(text).date).toBe('2024-05-01T09:30:00.000Z');
    expect(text.split('\n')[1]).toBe('  "title": "Spring Ideas",');
    expect(Object.keys(JSON.parse(shareText(board)))).toEqual(['title', 'items', 'connections']);
  });

  it('opens what it saved into another store as the same board', () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const read = readBoardJson(boardJsonText(board));
    expect(read.kind).toBe('board');
    const store = storeWith([node('old')]);
    if (read.kind === 'board') store.getState().importBoard(read.board);
    const { title, items, connections } = store.getState();
    expect({ title, items, connections }).toEqual(board);
    vi.clearAllTimers();
    vi.useRealTimers();
  });

  it.each([
    ['not JSON', '{"items": [', 'invalid'],
    ['an empty file', '', 'ignored'],
    ['items that are an object', '{"items": {"a": 1}}', 'ignored'],
    ['a list at the top', '[1, 2]', 'ignored'],
    ['a number', '42', 'ignored'],
    ['null', 'null', 'ignored'],
  ])('%s is %s', (_name, text, kind) => {
    expect(readBoardJson(text).kind).toBe(kind);
  });

  it('opens a project file by its top-level fields, with defaults for the missing ones', () => {
    const read = readBoardJson(JSON.stringify({ version: 2, items: [], title: '', theme: 'light', boards: [] }));
    expect(read).toEqual({ kind: 'board', board: { items: [], connections: undefined, title: '', theme: 'light' } });
    const store = storeWith([node('x')]);
    if (read.kind === 'board') store.getState().importBoard(read.board);
    expect(store.getState()).toMatchObject({ title: 'Imported Board', theme: 'light', connections: [] });
  });
});
