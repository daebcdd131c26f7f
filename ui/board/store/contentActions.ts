// Actions that change the active board's items (and with them connections
// that lose an end), the ordering, the selection's delete and duplicate, and
// undo and redo.

import { newBoardContainerId, newElementId } from '../documentIds';
import {
  guardConnections,
  guardItem,
  guardItems,
  guardPatch,
  isFiniteNumber,
  isPoint,
  reportGuarded,
} from '../documentInput';
import { arrowPath, linePath, type LocalBox } from '../geometry';
import { changeEach, changeItems } from '../itemIndex';
import type { ArrowCurveStyle, BoardItem, Connection, ItemPatch, Point } from '../types';
import {
  applyChange,
  dropGestureBase,
  findItem,
  moodChange,
  persist,
  pushBack,
  pushFront,
  replaceItem,
  triggerMood,
  type StoreCtx,
} from './core';
import type { BoardActions, ItemPatchEntry, ItemPosition } from './state';

type ContentActions = Pick<
  BoardActions,
  | 'addItem'
  | 'removeItem'
  | 'clearStrokes'
  | 'clearAll'
  | 'moveItems'
  | 'setItemsPositions'
  | 'updateItems'
  | 'updateItemText'
  | 'updateTextItem'
  | 'updateItemStyle'
  | 'updateItemTitle'
  | 'updateItemColor'
  | 'resizeItem'
  | 'updateItemArrowPoints'
  | 'updateItemLinePoints'
  | 'setArrowCurveStyle'
  | 'addBoardContainer'
  | 'bringToFront'
  | 'sendToBack'
  | 'bringForward'
  | 'sendBackward'
  | 'toggleItemHidden'
  | 'toggleItemLocked'
  | 'deleteSelected'
  | 'duplicateSelected'
  | 'commitHistory'
  | 'undo'
  | 'redo'
  | 'importBoard'
>;

export const DUPLICATE_OFFSET = 24;
export const MIN_ITEM_SIZE = 24;

function shiftPoint(point: Point, dx: number, dy: number): Point {
  return { x: point.x + dx, y: point.y + dy };
}

/** The item moved by (dx, dy), its line and arrow points with it. */
export function shiftItem(item: BoardItem, dx: number, dy: number): BoardItem {
  const moved: BoardItem = { ...item, x: item.x + dx, y: item.y + dy };
  if (item.startPt) moved.startPt = shiftPoint(item.startPt, dx, dy);
  if (item.endPt) moved.endPt = shiftPoint(item.endPt, dx, dy);
  if (item.controlPoints) moved.controlPoints = item.controlPoints.map((p) => shiftPoint(p, dx, dy));
  return moved;
}

/** The patch merged into the item; a member given as undefined is unset. */
/** The line or arrow redrawn along `box`, its new path from `start` to `end`. */
function alongPath(item: BoardItem, box: LocalBox, start: Point, end: Point): BoardItem {
  return {
    ...item,
    d: box.d,
    x: box.x,
    y: box.y,
    w: box.w,
    h: box.h,
    svgW: box.w,
    svgH: box.h,
    startPt: { x: start.x, y: start.y },
    endPt: { x: end.x, y: end.y },
  };
}

function mergePatch(item: BoardItem, patch: ItemPatch): BoardItem {
  for (const key in patch) if (Object.hasOwn(patch, key)) return { ...item, ...patch } as BoardItem;
  return item;
}

function guardedPatch(patch: unknown, source: string): ItemPatch {
  const guarded = guardPatch(patch);
  reportGuarded(source, guarded.problems);
  return guarded.value;
}

function removeConnectionsOf(connections: Connection[], removed: ReadonlySet<string>): Connection[] {
  const kept = connections.filter((c) => !removed.has(c.fromId) && !removed.has(c.toId));
  return kept.length === connections.length ? connections : kept;
}

function editingTargets(editingTextId: string | null, removed: ReadonlySet<string>): boolean {
  if (editingTextId === null) return false;
  const base = editingTextId.endsWith(':title') ? editingTextId.slice(0, -':title'.length) : editingTextId;
  return removed.has(base) || removed.has(editingTextId);
}

export function createContentActions(ctx: StoreCtx): ContentActions {
  const { get } = ctx;

  /** Sets one member of one item, the lock ignored. */
  const setMember = (id: string, patch: ItemPatch, source: string) => {
    const safe = guardedPatch(patch, source);
    const items = replaceItem(get().items, id, (item) => mergePatch(item, safe));
    applyChange(ctx, { items }, { history: 'none', persist: true });
  };

  const moveInOrder = (id: string, place: (items: BoardItem[], index: number) => BoardItem[] | null, always: boolean) => {
    const items = get().items;
    const index = items.findIndex((item) => item.id === id);
    if (index < 0) return;
    const next = place(items, index);
    if (!next) {
      if (!always) return;
      applyChange(ctx, {}, { history: 'step', persist: true });
      return;
    }
    applyChange(ctx, { items: next }, { history: 'step', persist: true });
  };

  const arrowUpdate = (
    id: string,
    start: Point,
    end: Point,
    controlPoints: readonly Point[] | undefined,
    style: ArrowCurveStyle | undefined,
    history: 'commit' | 'gesture' | 'step',
  ) => {
    const item = findItem(get().items, id);
    if (!item || item.locked) return;
    const bends = controlPoints ?? [];
    if (!isPoint(start) || !isPoint(end) || !bends.every(isPoint)) {
      reportGuarded('an arrow update', ['ignored arrow points that are not finite']);
      return;
    }
    const curve: ArrowCurveStyle = style ?? item.arrowCurveStyle ?? 'rounded';
    const box = arrowPath(start, end, [...bends], curve);
    const updated: BoardItem = {
      ...alongPath(item, box, start, end),
      controlPoints: bends.map((p) => ({ x: p.x, y: p.y })),
      arrowCurveStyle: curve,
    };
    applyChange(ctx, { items: replaceItem(get().items, id, () => updated) }, { history, persist: true });
  };

  const addItem: ContentActions['addItem'] = (raw) => {
    const guarded = guardItem(raw);
    let item = guarded.value;
    const problems = guarded.problems.slice();
    if (item && get().items.some((existing) => existing.id === item!.id)) {
      const id = newElementId();
      problems.push(`item id "${item.id}" is already on the board; the new item has the id ${id}`);
      item = { ...item, id };
    }
    reportGuarded('a new item', problems);
    if (!item) return '';
    const mood = item.kind === 'node' || item.kind === 'sticky' ? moodChange(ctx, 'happy', 2500) : {};
    const noSelection = item.kind === 'stroke' || item.kind === 'shape';
    const items = get().items.slice();
    items.push(item);
    applyChange(
      ctx,
      {
        items,
        selectedIds: noSelection ? [] : [item.id],
        selectedConnectionId: null,
        ...mood,
      },
      { history: 'step', persist: true },
    );
    return item.id;
  };

  return {
    addItem,

    removeItem: (id) => {
      const state = get();
      if (!findItem(state.items, id)) return;
      const removed = new Set([id]);
      const drag = state.activeConnecting;
      applyChange(
        ctx,
        {
          items: state.items.filter((item) => item.id !== id),
          connections: removeConnectionsOf(state.connections, removed),
          selectedIds: state.selectedIds.filter((selected) => selected !== id),
          selectedConnectionId: null,
          editingTextId: editingTargets(state.editingTextId, removed) ? null : state.editingTextId,
          activeConnecting: drag && (drag.fromId === id || drag.targetId === id) ? null : drag,
        },
        { history: 'step', persist: true },
      );
      triggerMood(ctx, 'dizzy', 2200);
    },

    clearStrokes: () => {
      const items = get().items;
      const kept = items.filter((item) => item.kind !== 'stroke');
      if (kept.length === items.length) return;
      applyChange(ctx, { items: kept, selectedIds: [], editingTextId: null }, { history: 'step', persist: true });
    },

    clearAll: () => {
      triggerMood(ctx, 'dizzy', 2400);
      applyChange(
        ctx,
        {
          items: [],
          connections: [],
          selectedIds: [],
          selectedConnectionId: null,
          editingTextId: null,
          activeConnecting: null,
        },
        { history: 'step', persist: true },
      );
    },

    moveItems: (ids, dx, dy) => {
      if (!isFiniteNumber(dx) || !isFiniteNumber(dy)) {
        reportGuarded('a move', [`ignored a move by (${dx}, ${dy})`]);
        return;
      }
      const items =
        dx === 0 && dy === 0
          ? get().items
          : changeItems(get().items, new Set(ids), (item) => (item.locked ? item : shiftItem(item, dx, dy)));
      applyChange(ctx, { items }, { history: 'gesture', persist: false });
    },

    setItemsPositions: (positions: readonly ItemPosition[], commit = false) => {
      const target = new Map<string, { x: number; y: number }>();
      const dropped: string[] = [];
      for (const entry of positions) {
        if (entry && isFiniteNumber(entry.x) && isFiniteNumber(entry.y)) target.set(entry.id, entry);
        else dropped.push(`ignored position ${JSON.stringify(entry)}`);
      }
      reportGuarded('a position update', dropped);
      const items = changeItems(get().items, target.keys(), (item) => {
        const to = target.get(item.id)!;
        if (item.locked) return item;
        const dx = to.x - item.x;
        const dy = to.y - item.y;
        if (dx === 0 && dy === 0) return item;
        return shiftItem(item, dx, dy);
      });
      applyChange(ctx, { items }, commit ? { history: 'commit', persist: true } : { history: 'gesture', persist: false });
    },

    updateItems: (updates: readonly ItemPatchEntry[], commit = false) => {
      // Entries are copied only where the guard mended a patch.
      let safe = updates;
      for (let i = 0; i < updates.length; i += 1) {
        const { id, patch } = updates[i];
        const guarded = guardedPatch(patch, 'an item update');
        if (guarded === patch) continue;
        if (safe === updates) safe = updates.slice();
        (safe as ItemPatchEntry[])[i] = { id, patch: guarded };
      }
      // A gesture step sends one patch per item, each taken straight to its item.
      const direct = changeEach(get().items, safe, (item, { patch }, original) => (original.locked ? item : mergePatch(item, patch)));
      if (direct !== null) {
        applyChange(ctx, { items: direct }, commit ? { history: 'commit', persist: true } : { history: 'gesture', persist: false });
        return;
      }
      // Two items share an id: a list of patches where an id comes twice.
      const patches = new Map<string, ItemPatch | ItemPatch[]>();
      for (const { id, patch } of safe) {
        const known = patches.get(id);
        if (known === undefined) patches.set(id, patch);
        else if (Array.isArray(known)) known.push(patch);
        else patches.set(id, [known, patch]);
      }
      const items = changeItems(get().items, patches.keys(), (item) => {
        if (item.locked) return item;
        const patch = patches.get(item.id)!;
        return Array.isArray(patch) ? patch.reduce(mergePatch, item) : mergePatch(item, patch);
      });
      applyChange(ctx, { items }, commit ? { history: 'commit', persist: true } : { history: 'gesture', persist: false });
    },

    updateItemText: (id, text) => {
      triggerMood(ctx, 'focused', 2400);
      setMember(id, { text }, 'a text edit');
    },

    updateTextItem: (id, text, html) => setMember(id, { text, html }, 'a text edit'),

    updateItemStyle: (id, patch) => {
      const safe = guardedPatch(patch, 'a style change');
      const items = replaceItem(get().items, id, (item) => mergePatch(item, safe));
      applyChange(ctx, { items }, { history: 'step', persist: true });
    },

    updateItemTitle: (id, title) => {
      triggerMood(ctx, 'focused', 2400);
      setMember(id, { title }, 'a title edit');
    },

    updateItemColor: (id, color) => setMember(id, { color }, 'a colour change'),

    resizeItem: (id, w, h) => {
      if (!isFiniteNumber(w) || !isFiniteNumber(h)) {
        reportGuarded('a resize', [`ignored a size of ${w} x ${h}`]);
        return;
      }
      setMember(id, { w: Math.max(MIN_ITEM_SIZE, w), h: Math.max(MIN_ITEM_SIZE, h) }, 'a resize');
    },

    updateItemArrowPoints: (id, start, end, controlPoints, style, commit = false) =>
      arrowUpdate(id, start, end, controlPoints, style, commit ? 'commit' : 'gesture'),

    updateItemLinePoints: (id, start, end, commit = false) => {
      const item = findItem(get().items, id);
      if (!item || item.locked) return;
      if (!isPoint(start) || !isPoint(end)) {
        reportGuarded('a line update', ['ignored line points that are not finite']);
        return;
      }
      const box = linePath(start, end);
      const updated = alongPath(item, box, start, end);
      applyChange(
        ctx,
        { items: replaceItem(get().items, id, () => updated) },
        { history: commit ? 'commit' : 'gesture', persist: true },
      );
    },

    setArrowCurveStyle: (id, style) => {
      const item = findItem(get().items, id);
      if (!item || item.locked) return;
      const start = item.startPt ?? { x: item.x, y: item.y };
      const end = item.endPt ?? { x: item.x + item.w, y: item.y + item.h };
      const bends = item.controlPoints ?? [{ x: (start.x + end.x) / 2, y: (start.y + end.y) / 2 }];
      arrowUpdate(id, start, end, bends, style, 'step');
    },

    addBoardContainer: (title = 'Board', x = 100, y = 100, w = 600, h = 400) =>
      addItem({ id: newBoardContainerId(), kind: 'board', title, x, y, w, h }),

    bringToFront: (id) =>
      moveInOrder(id, (items, index) => [...items.slice(0, index), ...items.slice(index + 1), items[index]], true),

    sendToBack: (id) =>
      moveInOrder(id, (items, index) => [items[index], ...items.slice(0, index), ...items.slice(index + 1)], true),

    bringForward: (id) =>
      moveInOrder(
        id,
        (items, index) => {
          if (index === items.length - 1) return null;
          const next = items.slice();
          [next[index], next[index + 1]] = [next[index + 1], next[index]];
          return next;
        },
        false,
      ),

    sendBackward: (id) =>
      moveInOrder(
        id,
        (items, index) => {
          if (index === 0) return null;
          const next = items.slice();
          [next[index], next[index - 1]] = [next[index - 1], next[index]];
          return next;
        },
        false,
      ),

    toggleItemHidden: (id) => {
      const items = replaceItem(get().items, id, (item) => ({ ...item, hidden: !item.hidden }));
      applyChange(ctx, { items }, { history: 'step', persist: true });
    },

    toggleItemLocked: (id) => {
      const items = replaceItem(get().items, id, (item) => ({ ...item, locked: !item.locked }));
      applyChange(ctx, { items }, { history: 'step', persist: true });
    },

    deleteSelected: () => {
      const state = get();
      if (state.selectedIds.length === 0 && state.selectedConnectionId === null) return;
      const selected = new Set(state.selectedIds);
      const removed = new Set(state.items.filter((item) => selected.has(item.id) && !item.locked).map((i) => i.id));
      if (removed.size === 0 && state.selectedConnectionId === null) return;
      const connections = state.connections.filter(
        (c) => !removed.has(c.fromId) && !removed.has(c.toId) && c.id !== state.selectedConnectionId,
      );
      const drag = state.activeConnecting;
      applyChange(
        ctx,
        {
          items: removed.size === 0 ? state.items : state.items.filter((item) => !removed.has(item.id)),
          connections: connections.length === state.connections.length ? state.connections : connections,
          selectedIds: [],
          selectedConnectionId: null,
          editingTextId: editingTargets(state.editingTextId, removed) ? null : state.editingTextId,
          activeConnecting:
            drag && (removed.has(drag.fromId) || (drag.targetId !== null && removed.has(drag.targetId))) ? null : drag,
        },
        { history: 'step', persist: true },
      );
      triggerMood(ctx, 'dizzy', 2200);
    },

    duplicateSelected: () => {
      const state = get();
      if (state.selectedIds.length === 0) return;
      const selected = new Set(state.selectedIds);
      const copyOf = new Map<string, string>();
      const copies: BoardItem[] = [];
      for (const item of state.items) {
        if (!selected.has(item.id)) continue;
        const copy = { ...shiftItem(item, DUPLICATE_OFFSET, DUPLICATE_OFFSET), id: newElementId() };
        copyOf.set(item.id, copy.id);
        copies.push(copy);
      }
      const copiedConnections: Connection[] = [];
      for (const c of state.connections) {
        const from = copyOf.get(c.fromId);
        const to = copyOf.get(c.toId);
        if (from && to) copiedConnections.push({ ...c, id: newElementId(), fromId: from, toId: to });
      }
      applyChange(
        ctx,
        {
          items: [...state.items, ...copies],
          connections: copiedConnections.length ? [...state.connections, ...copiedConnections] : state.connections,
          selectedIds: copies.map((c) => c.id),
        },
        { history: 'step', persist: true },
      );
    },

    commitHistory: () => applyChange(ctx, {}, { history: 'commit', persist: true }),

    undo: () => {
      const state = get();
      if (state.past.length === 0) return;
      const last = state.past.length - 1;
      ctx.set({
        items: state.past[last],
        connections: state.pastConnections[last],
        past: state.past.slice(0, last),
        pastConnections: state.pastConnections.slice(0, last),
        future: pushFront(state.future, state.items),
        futureConnections: pushFront(state.futureConnections, state.connections),
        selectedIds: [],
        selectedConnectionId: null,
        editingTextId: null,
        activeConnecting: null,
      });
      dropGestureBase(ctx);
      persist(ctx);
      triggerMood(ctx, 'worried', 2200);
    },

    redo: () => {
      const state = get();
      if (state.future.length === 0) return;
      ctx.set({
        items: state.future[0],
        connections: state.futureConnections[0],
        future: state.future.slice(1),
        futureConnections: state.futureConnections.slice(1),
        past: pushBack(state.past, state.items),
        pastConnections: pushBack(state.pastConnections, state.connections),
        selectedIds: [],
        selectedConnectionId: null,
        editingTextId: null,
        activeConnecting: null,
      });
      dropGestureBase(ctx);
      persist(ctx);
    },

    importBoard: (board) => {
      if (!board || !Array.isArray(board.items)) return false;
      const items = guardItems(board.items);
      const connections = guardConnections(Array.isArray(board.connections) ? board.connections : []);
      reportGuarded('an opened board file', [...items.problems, ...connections.problems]);
      const state = get();
      // One undo step back to the board that was open, and saved at once: an
      // opened file that lived only in memory was lost by quitting before the
      // next edit.
      applyChange(
        ctx,
        {
          items: items.value,
          connections: connections.value,
          title: typeof board.title === 'string' && board.title.trim() !== '' ? board.title.trim() : 'Imported Board',
          theme: typeof board.theme === 'string' && board.theme !== '' ? (board.theme === 'light' ? 'light' : 'dark') : state.theme,
          selectedIds: [],
          selectedConnectionId: null,
          editingTextId: null,
          activeConnecting: null,
        },
        { history: 'step', persist: true },
      );
      return true;
    },
  };
}
