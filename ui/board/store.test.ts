import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BoardStore } from './store';
import { arrow, link, node, storeWith } from './storeTestKit';
import type { BoardItem } from './types';

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

const byId = (state: BoardStore, id: string) => state.items.find((item) => item.id === id)!;

describe('undo history', () => {
  it('keeps the newest 20 steps', () => {
    const store = storeWith();
    for (let i = 1; i <= 25; i += 1) store.getState().addItem(node(`n${i}`));
    expect(store.getState().past).toHaveLength(20);
    expect(store.getState().pastConnections).toHaveLength(20);

    for (let i = 0; i < 20; i += 1) store.getState().undo();
    const afterStep5 = store.getState().items;
    expect(afterStep5.map((item) => item.id)).toEqual(['n1', 'n2', 'n3', 'n4', 'n5']);

    store.getState().undo();
    expect(store.getState().items).toBe(afterStep5);
    expect(store.getState().future).toHaveLength(20);
  });

  it('undoes a style change and a connection one at a time', () => {
    const store = storeWith([node('a'), node('b', 400)]);
    store.getState().addConnection(link('c', 'a', 'b'));
    store.getState().updateItemStyle('a', { color: '#ef4444' });

    store.getState().undo();
    expect(byId(store.getState(), 'a').color).toBe('#b289ef');
    expect(store.getState().connections).toHaveLength(1);
    store.getState().undo();
    expect(store.getState().connections).toHaveLength(0);
  });

  it('shares unchanged item records between the board and its snapshots', () => {
    const items = Array.from({ length: 50 }, (_, i) => node(`n${i}`, i * 10));
    const store = storeWith(items);
    for (let step = 0; step < 20; step += 1) store.getState().updateItemStyle(`n${step}`, { color: '#22c55e' });

    const { past, items: now } = store.getState();
    expect(past).toHaveLength(20);
    for (const snapshot of past) {
      // Only the items edited since that snapshot are distinct records.
      const shared = snapshot.filter((item, index) => item === now[index]).length;
      expect(shared).toBeGreaterThanOrEqual(30);
    }
    expect(past[0][49]).toBe(items[49]);
    store.getState().undo();
    expect(store.getState().items[49]).toBe(items[49]);
  });
});

describe('redo', () => {
  // Each entry changes the content without recording an undo step of its own.
  const unrecordedEdits: Array<[string, (s: BoardStore) => void]> = [
    ['updateItemText', (s) => s.updateItemText('a', 'typed')],
    ['updateTextItem', (s) => s.updateTextItem('a', 'typed', '<b>typed</b>')],
    ['updateItemTitle', (s) => s.updateItemTitle('a', 'Renamed')],
    ['updateItemColor', (s) => s.updateItemColor('a', '#ef4444')],
    ['resizeItem', (s) => s.resizeItem('a', 300, 300)],
    ['updateConnectionLabel', (s) => s.updateConnectionLabel('c', 'why')],
    ['moveItems', (s) => s.moveItems(['a'], 10, 0)],
    ['setItemsPositions', (s) => s.setItemsPositions([{ id: 'a', x: 50, y: 50 }])],
    ['updateItems', (s) => s.updateItems([{ id: 'a', patch: { w: 260 } }])],
    ['updateItemLinePoints', (s) => s.updateItemLinePoints('line', { x: 0, y: 0 }, { x: 90, y: 9 })],
    ['updateItemArrowPoints', (s) => s.updateItemArrowPoints('arr', { x: 0, y: 0 }, { x: 80, y: 40 })],
  ];

  it.each(unrecordedEdits)('is emptied by %s', (_name, edit) => {
    const line: BoardItem = { ...arrow('line'), shape: 'line', controlPoints: undefined };
    const store = storeWith([node('a'), node('b', 400), line, arrow('arr')], [link('c', 'a', 'b')]);
    store.getState().addItem(node('extra'));
    store.getState().undo();
    expect(store.getState().future).toHaveLength(1);

    edit(store.getState());
    const edited = store.getState().items;
    const editedConnections = store.getState().connections;
    expect(store.getState().future).toEqual([]);
    expect(store.getState().futureConnections).toEqual([]);

    store.getState().redo();
    expect(store.getState().items).toBe(edited);
    expect(store.getState().connections).toBe(editedConnections);
  });

  it('survives selection and edits that change nothing', () => {
    const store = storeWith([node('a')]);
    store.getState().addItem(node('extra'));
    store.getState().undo();

    store.getState().select(['a']);
    store.getState().updateItemText('missing', 'x');
    store.getState().redo();

    expect(store.getState().items.map((i) => i.id)).toEqual(['a', 'extra']);
  });

  it('is emptied by a new step after an undo', () => {
    const store = storeWith();
    store.getState().addItem(node('a'));
    store.getState().addItem(node('b'));
    store.getState().undo();
    store.getState().addItem(node('c'));
    expect(store.getState().future).toEqual([]);
    expect(store.getState().futureConnections).toEqual([]);
  });
});

describe('drag gestures', () => {
  it('record one step that restores the state from before the drag', () => {
    const store = storeWith([node('a', 0, 0), node('b', 500, 0)]);
    const before = store.getState().items;
    for (let i = 1; i <= 12; i += 1) store.getState().moveItems(['a'], 20, 10);
    expect(store.getState().past).toHaveLength(0);
    store.getState().setItemsPositions([{ id: 'a', x: 240, y: 120 }], true);

    expect(store.getState().past).toEqual([before]);
    store.getState().undo();
    expect(byId(store.getState(), 'a')).toMatchObject({ x: 0, y: 0 });
    store.getState().redo();
    expect(byId(store.getState(), 'a')).toMatchObject({ x: 240, y: 120 });
  });

  it('end with commitHistory as well, and a gesture that never committed stays in the next one', () => {
    const store = storeWith([node('a', 0, 0)]);
    store.getState().moveItems(['a'], 3, 0); // below the drag threshold: no commit
    store.getState().updateItems([{ id: 'a', patch: { w: 300 } }]);
    store.getState().updateItems([{ id: 'a', patch: { w: 320 } }]);
    store.getState().commitHistory();

    expect(store.getState().past).toHaveLength(1);
    store.getState().undo();
    expect(byId(store.getState(), 'a')).toMatchObject({ x: 0, w: 200 });
  });

  it('move line and arrow points with their item', () => {
    const store = storeWith([arrow('arr')]);
    store.getState().moveItems(['arr'], 10, 5);
    expect(byId(store.getState(), 'arr')).toMatchObject({
      x: -14,
      y: -19,
      startPt: { x: 10, y: 5 },
      endPt: { x: 110, y: 5 },
      controlPoints: [{ x: 60, y: 5 }],
    });
  });
});

describe('locked items', () => {
  const lockedAndFree = () => [node('locked', 0, 0, { locked: true }), node('free', 300, 0), arrow('arr', { locked: true })];

  it.each<[string, (s: BoardStore) => void]>([
    ['moveItems', (s) => s.moveItems(['locked', 'arr'], 50, 50)],
    ['setItemsPositions', (s) => s.setItemsPositions([{ id: 'locked', x: 9, y: 9 }], true)],
    ['updateItems', (s) => s.updateItems([{ id: 'locked', patch: { color: '#000000' } }], true)],
    ['updateItemArrowPoints', (s) => s.updateItemArrowPoints('arr', { x: 1, y: 1 }, { x: 5, y: 5 }, [], 'sharp', true)],
    ['updateItemLinePoints', (s) => s.updateItemLinePoints('arr', { x: 1, y: 1 }, { x: 5, y: 5 }, true)],
    ['setArrowCurveStyle', (s) => s.setArrowCurveStyle('arr', 'sharp')],
  ])('are skipped by %s', (_name, action) => {
    const store = storeWith(lockedAndFree());
    const before = store.getState().items;
    action(store.getState());
    expect(byId(store.getState(), 'locked')).toBe(before[0]);
    expect(byId(store.getState(), 'arr')).toBe(before[2]);
  });

  it.each<[string, (s: BoardStore) => void, Partial<BoardItem>]>([
    ['updateItemText', (s) => s.updateItemText('locked', 'still editable'), { text: 'still editable' }],
    ['updateItemStyle', (s) => s.updateItemStyle('locked', { locked: false }), { locked: false }],
    ['updateItemColor', (s) => s.updateItemColor('locked', '#ef4444'), { color: '#ef4444' }],
  ])('are still changed by %s', (_name, action, expected) => {
    const store = storeWith(lockedAndFree());
    action(store.getState());
    expect(byId(store.getState(), 'locked')).toMatchObject(expected);
  });

  it('survive deleting the selection, which then ends empty', () => {
    const store = storeWith(lockedAndFree(), [link('c', 'locked', 'free')]);
    store.getState().select(['locked']);
    store.getState().deleteSelected();
    expect(store.getState().past).toHaveLength(0);
    expect(store.getState().selectedIds).toEqual(['locked']);

    store.getState().select(['locked', 'free']);
    store.getState().deleteSelected();
    expect(store.getState().items.map((i) => i.id)).toEqual(['locked', 'arr']);
    expect(store.getState().connections).toEqual([]);
    expect(store.getState().selectedIds).toEqual([]);
    expect(store.getState().past).toHaveLength(1);
  });
});

describe('duplicateSelected', () => {
  it('copies the selection in paint order with the connections between copies', () => {
    const store = storeWith([node('a', 0, 0), node('b', 300, 0), node('lonely', 0, 400), arrow('arr')], [
      link('ab', 'a', 'b'),
      link('a-lonely', 'a', 'lonely'),
    ]);
    store.getState().select(['b', 'arr', 'a']);
    store.getState().duplicateSelected();

    const { items, connections, selectedIds } = store.getState();
    const copies = items.slice(4);
    expect(copies.map((c) => [c.x, c.y])).toEqual([
      [24, 24],
      [324, 24],
      [0, 0],
    ]);
    expect(copies[2]).toMatchObject({ startPt: { x: 24, y: 24 }, endPt: { x: 124, y: 24 }, controlPoints: [{ x: 74, y: 24 }] });
    expect(new Set(copies.map((c) => c.id)).size).toBe(3);
    expect(copies.some((c) => ['a', 'b', 'arr'].includes(c.id))).toBe(false);
    expect(selectedIds).toEqual(copies.map((c) => c.id));
    expect(connections).toHaveLength(3);
    expect(connections[2]).toMatchObject({ fromId: copies[0].id, toId: copies[1].id, color: '#b289ef' });
    expect(connections[2].id).not.toBe('ab');
    expect(store.getState().past).toHaveLength(1);
  });
});

describe('connections', () => {
  it('refuse a second link between the same two items, in either direction', () => {
    const store = storeWith([node('a'), node('b', 400)], [link('c', 'a', 'b')]);
    store.getState().selectConnection(null);
    store.getState().addConnection(link('back', 'b', 'a'));
    expect(store.getState().connections.map((c) => c.id)).toEqual(['c']);
    expect(store.getState().selectedConnectionId).toBeNull();
    expect(store.getState().past).toHaveLength(0);
  });

  it('end a drag on the source itself without linking', () => {
    const store = storeWith([node('a')]);
    store.getState().startConnecting('a', 'right', 10, 10);
    store.getState().finishConnecting('a', 'left');
    expect(store.getState().activeConnecting).toBeNull();
    expect(store.getState().connections).toEqual([]);
  });

  it('grow a new node from a drag that ends on empty board', () => {
    const store = storeWith([node('a', 0, 0, { color: '#22c55e' })]);
    store.getState().startConnecting('a', 'bottom', 0, 0);
    const id = store.getState().finishConnectingWithNewNode(100.4, 200.6);
    expect(byId(store.getState(), id)).toMatchObject({ kind: 'node', x: 80, y: 171, w: 220, h: 200, title: 'New Idea', color: '#22c55e' });
    expect(store.getState().connections[0]).toMatchObject({ fromId: 'a', toId: id, fromSide: 'bottom', toSide: 'auto' });
    expect(store.getState().selectedIds).toEqual([id]);
    expect(store.getState().past).toHaveLength(1);
  });

  it('removing an item drops its links, its editing and a drag from it', () => {
    const store = storeWith([node('a'), node('b', 400)], [link('c', 'a', 'b')]);
    store.getState().setEditingTextId('a:title');
    store.getState().startConnecting('a', 'right', 0, 0);
    store.getState().removeItem('a');
    expect(store.getState()).toMatchObject({ connections: [], editingTextId: null, activeConnecting: null });
  });
});

describe('input from outside', () => {
  it('keeps only finite numbers and known kinds in new items, and reports what it mended', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const store = storeWith([node('a')]);

    const broken = { ...node('b'), x: Number.NaN, y: Infinity, rotation: Number.NaN, startPt: { x: 1, y: Number.NaN } };
    const storedId = store.getState().addItem(broken);
    expect(byId(store.getState(), storedId)).toEqual(node('b', 0, 0));

    expect(store.getState().addItem({ ...node('c'), kind: 'hologram' } as unknown as BoardItem)).toBe('');
    const duplicateId = store.getState().addItem(node('a', 99));
    expect(duplicateId).not.toBe('a');
    expect(store.getState().items.map((i) => i.kind)).toEqual(['node', 'node', 'node']);
    expect(warn).toHaveBeenCalledTimes(3);
  });

  it('patches and moves every item with a listed id, skips locked ones, and follows the items through reorders between steps', () => {
    const store = storeWith([node('a'), node('b', 300), node('c', 600, 0, { locked: true }), node('a', 900)]);
    const before = store.getState().items;
    store.getState().updateItems([{ id: 'z', patch: { w: 1 } }], false);
    store.getState().setItemsPositions([{ id: 'c', x: 5, y: 5 }], false);
    expect(store.getState().items).toBe(before);
    for (const w of [210, 220]) {
      store.getState().updateItems(
        [
          { id: 'a', patch: { w } },
          { id: 'c', patch: { w } },
          { id: 'a', patch: { h: w + 1 } },
        ],
        false,
      );
    }
    store.getState().setItemsPositions([{ id: 'b', x: 310, y: 20 }], false);
    store.getState().moveItems(['a'], 1, 2);
    expect(store.getState().items.map((i) => [i.id, i.x, i.y, i.w, i.h])).toEqual([
      ['a', 1, 2, 220, 221],
      ['b', 310, 20, 200, 200],
      ['c', 600, 0, 200, 200],
      ['a', 901, 2, 220, 221],
    ]);
    store.getState().bringToFront('b');
    store.getState().updateItems([{ id: 'b', patch: { w: 250 } }], false);
    store.getState().setItemsPositions([{ id: 'b', x: 320, y: 30 }], false);
    expect(store.getState().items.map((i) => [i.id, i.x, i.w])).toEqual([
      ['a', 1, 220],
      ['c', 600, 200],
      ['a', 901, 220],
      ['b', 320, 250],
    ]);
  });

  it('merges only the sound members of a patch', () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const store = storeWith([node('a'), node('b', 300)]);
    store.getState().updateItems(
      [{ id: 'a', patch: { x: Number.NaN, w: Infinity, h: undefined, id: 'b', kind: 'blob' as never, title: 'kept', fontSize: '12' as never } }],
      true,
    );
    expect(byId(store.getState(), 'a')).toEqual({ ...node('a'), title: 'kept' });
    store.getState().updateItemStyle('b', { highlight: undefined, rotation: 45 });
    expect(JSON.stringify(byId(store.getState(), 'b'))).toBe(JSON.stringify({ ...node('b', 300), rotation: 45 }));
  });

  it('mends a hand-edited board file on hydration so the saved file stays sound', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const text = JSON.stringify({
      schemaVersion: '1.0.0',
      title: 'Edited',
      items: [
        node('a'),
        { id: 'b', kind: 'sticky', x: '10', y: null, w: 220, h: 220 },
        { id: 'z', kind: 'teapot', x: 0, y: 0, w: 1, h: 1 },
        node('a', 500),
        'garbage',
      ],
      connections: [link('c', 'a', 'b'), link('c', 'b', 'a'), { id: 'd', fromId: 'a', toId: 'b2' }],
    });
    window.__NUVRA_HOST__ = {
      invoke: async <T,>(command: string) => (command === 'load_board_state' ? { content: text, revision: 0, isRecovered: false } : null) as T,
      listen: async () => () => {},
    };
    try {
      const store = storeWith();
      await store.getState().hydrateFromDisk();
      const { items, connections } = store.getState();
      expect(items.map((i) => [i.kind, i.x, i.y])).toEqual([
        ['node', 0, 0],
        ['sticky', 0, 0],
        ['node', 500, 0],
      ]);
      expect(new Set(items.map((i) => i.id)).size).toBe(3);
      expect(connections.map((c) => [c.id, c.fromId, c.toId, c.toSide, c.color])).toEqual([
        ['c', 'a', 'b', 'auto', '#b289ef'],
        ['d', 'a', 'b2', 'auto', '#b289ef'],
      ]);
      expect(JSON.stringify(store.getState().boards)).not.toContain('null');
      expect(warn).toHaveBeenCalledTimes(1);
    } finally {
      delete window.__NUVRA_HOST__;
    }
  });
});

describe('ordering', () => {
  it('records steps by the contract at the ends of the list', () => {
    const store = storeWith([node('a'), node('b'), node('c')]);
    store.getState().bringForward('c');
    store.getState().sendBackward('a');
    expect(store.getState().past).toHaveLength(0);
    store.getState().bringToFront('c');
    expect(store.getState().past).toHaveLength(1);
    store.getState().sendToBack('c');
    store.getState().bringForward('a');
    expect(store.getState().items.map((i) => i.id)).toEqual(['c', 'b', 'a']);
  });
});

describe('mascot mood', () => {
  it('falls back to the mood of the tool current when the newest trigger ends', () => {
    const store = storeWith([node('a')]);
    store.getState().removeItem('a');
    expect(store.getState().mascotMood).toBe('dizzy');
    store.getState().setTool('draw');
    store.getState().triggerMascotMood('worried', 1000);
    vi.advanceTimersByTime(999);
    expect(store.getState().mascotMood).toBe('worried');
    vi.advanceTimersByTime(1);
    expect(store.getState().mascotMood).toBe('focused');

    // The removal's own fall-back (2200 ms) was cancelled by the newer trigger.
    store.getState().setMascotMood('content');
    vi.advanceTimersByTime(5000);
    expect(store.getState().mascotMood).toBe('content');
  });
});

describe('adding an item', () => {
  it.each([
    { kind: 'node', item: node('n'), mood: 'happy' },
    { kind: 'sticky', item: { id: 's', kind: 'sticky', x: 0, y: 0, w: 220, h: 220, text: '', bg: '#b289ef' } as BoardItem, mood: 'happy' },
    { kind: 'shape', item: arrow('r'), mood: 'default' },
  ])('a $kind is one update of the store, the mood with it, which falls back later', ({ item, mood }) => {
    const store = storeWith();
    const seen: [number, string][] = [];
    store.subscribe((s) => seen.push([s.items.length, s.mascotMood]));
    store.getState().addItem(item);
    expect(seen).toEqual([[1, mood]]);
    vi.advanceTimersByTime(2500);
    expect(store.getState().mascotMood).toBe('default');
  });
});

describe('layer flags from the layers panel', () => {
  // Each flag change is its own step: an undo right after it takes back the
  // flag alone, never the flag together with the edit before it.
  it.each([
    ['toggleItemHidden', 'hidden'],
    ['toggleItemLocked', 'locked'],
  ] as const)('%s records its own undo step', (action, flag) => {
    const store = storeWith([node('a'), node('b', 400)]);
    store.getState().updateItemStyle('b', { color: '#ef4444' });
    store.getState()[action]('a');
    expect(byId(store.getState(), 'a')[flag]).toBe(true);

    store.getState().undo();
    expect(byId(store.getState(), 'a')[flag]).toBeFalsy();
    expect(byId(store.getState(), 'b').color).toBe('#ef4444');
    store.getState().redo();
    expect(byId(store.getState(), 'a')[flag]).toBe(true);
  });
});

describe('opening a board file', () => {
  it('is one undo step back to the board before it, and is saved', () => {
    const store = storeWith([node('a')], []);
    const ok = store.getState().importBoard({
      title: 'Opened',
      items: [node('x'), node('y', 300)],
      connections: [link('c', 'x', 'y')],
      theme: 'light',
    });
    expect(ok).toBe(true);
    expect(store.getState().items.map((i) => i.id)).toEqual(['x', 'y']);
    expect(store.getState()).toMatchObject({ title: 'Opened', theme: 'light', selectedIds: [] });

    vi.runAllTimers();
    expect(localStorage.getItem('nuvra_board_title')).toBe('Opened');
    expect(JSON.parse(localStorage.getItem('nuvra_board_items')!).map((i: BoardItem) => i.id)).toEqual(['x', 'y']);

    store.getState().undo();
    expect(store.getState().items.map((i) => i.id)).toEqual(['a']);
    expect(store.getState().connections).toEqual([]);
  });

  it('keeps only items of a known shape and changes nothing without an items list', () => {
    const store = storeWith([node('a')]);
    expect(store.getState().importBoard({ items: { a: 1 } })).toBe(false);
    expect(store.getState().items.map((i) => i.id)).toEqual(['a']);
    expect(store.getState().past).toHaveLength(0);

    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    store.getState().importBoard({ items: [null, 42, node('ok'), { ...node('bad'), title: { html: 1 } }] });
    warn.mockRestore();
    const ids = store.getState().items.map((i) => i.id);
    expect(ids).toContain('ok');
    expect(ids).not.toContain(undefined);
    for (const item of store.getState().items) expect(typeof (item.title ?? '')).toBe('string');
    expect(store.getState().title).toBe('Imported Board');

    store.getState().importBoard({ items: [null] });
    expect(store.getState().items).toEqual([]);
  });
});
