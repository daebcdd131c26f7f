// The project's boards: naming the project, adding, switching, renaming,
// duplicating and deleting boards. Each writes the storage mirror at once and
// schedules the save like every other persisting action, so the board file
// never lags behind a project change.

import { DEFAULT_PROJECT_NAME, STORAGE_KEYS, createBoardRecord, refreshActiveBoard, writeMirror } from '../document';
import { newBoardId, newElementId } from '../documentIds';
import type { Board, BoardItem, Connection } from '../types';
import { dropGestureBase, persist, triggerMood, type StoreCtx } from './core';
import type { BoardActions } from './state';

type BoardsActions = Pick<
  BoardActions,
  'setProjectName' | 'addBoard' | 'switchBoard' | 'renameBoard' | 'duplicateBoard' | 'deleteBoard'
>;

export function createBoardsActions(ctx: StoreCtx): BoardsActions {
  const { get, set } = ctx;

  /** The project's records with the active one brought up to date from the live board. */
  const refreshedBoards = (): Board[] => {
    const state = get();
    return refreshActiveBoard(state.boards, state.activeBoardId, state);
  };

  /** Makes `record` the active board in one update; undo never crosses a board switch. */
  const showBoard = (boards: Board[], record: Board) => {
    const items: BoardItem[] = Array.isArray(record.items) ? record.items : [];
    const connections: Connection[] = Array.isArray(record.connections) ? record.connections : [];
    const title = record.name || 'Untitled';
    const panX = record.panX ?? 0;
    const panY = record.panY ?? 0;
    const zoom = record.zoom ?? 1;
    set({
      boards,
      activeBoardId: record.id,
      items,
      connections,
      title,
      panX,
      panY,
      zoom,
      targetPanX: panX,
      targetPanY: panY,
      targetZoom: zoom,
      selectedIds: [],
      selectedConnectionId: null,
      editingTextId: null,
      past: [],
      future: [],
      pastConnections: [],
      futureConnections: [],
    });
    dropGestureBase(ctx);
    writeMirror([
      [STORAGE_KEYS.items, JSON.stringify(items)],
      [STORAGE_KEYS.connections, JSON.stringify(connections)],
      [STORAGE_KEYS.title, title],
      [STORAGE_KEYS.boards, JSON.stringify(boards)],
      [STORAGE_KEYS.activeBoardId, record.id],
    ]);
    persist(ctx);
  };

  const newBoardName = (name: string | undefined) => {
    const trimmed = typeof name === 'string' ? name.trim() : '';
    return trimmed || `Board ${get().boards.length + 1}`;
  };

  return {
    setProjectName: (name) => {
      const projectName = String(name).trim() || DEFAULT_PROJECT_NAME;
      writeMirror([[STORAGE_KEYS.projectName, projectName]]);
      set({ projectName });
      persist(ctx);
    },

    addBoard: (name) => {
      const record = createBoardRecord(newBoardId(), newBoardName(name));
      showBoard([...refreshedBoards(), record], record);
      triggerMood(ctx, 'happy', 2000);
      return record.id;
    },

    switchBoard: (id) => {
      const state = get();
      if (id === state.activeBoardId) return;
      const boards = refreshedBoards();
      const record = boards.find((board) => board.id === id);
      if (!record) return;
      showBoard(boards, record);
    },

    renameBoard: (id, name) => {
      const state = get();
      if (!state.boards.some((board) => board.id === id)) return;
      const title = String(name).trim() || 'Untitled';
      const now = Date.now();
      const boards = state.boards.map((board) => (board.id === id ? { ...board, name: title, updatedAt: now } : board));
      const isActive = id === state.activeBoardId;
      set(isActive ? { boards, title } : { boards });
      writeMirror(
        isActive
          ? [
              [STORAGE_KEYS.boards, JSON.stringify(boards)],
              [STORAGE_KEYS.title, title],
            ]
          : [[STORAGE_KEYS.boards, JSON.stringify(boards)]],
      );
      persist(ctx);
    },

    duplicateBoard: (id) => {
      const state = get();
      const source = state.boards.find((board) => board.id === id);
      if (!source) return '';
      const isActive = id === state.activeBoardId;
      const items: BoardItem[] = isActive ? state.items : Array.isArray(source.items) ? source.items : [];
      const connections: Connection[] = isActive
        ? state.connections
        : Array.isArray(source.connections)
          ? source.connections
          : [];
      const copyOf = new Map<string, string>();
      const copiedItems = items.map((item) => {
        const copy = { ...item, id: newElementId() };
        copyOf.set(item.id, copy.id);
        return copy;
      });
      const copiedConnections = connections.map((c) => ({
        ...c,
        id: newElementId(),
        fromId: copyOf.get(c.fromId) ?? c.fromId,
        toId: copyOf.get(c.toId) ?? c.toId,
      }));
      const now = Date.now();
      const record: Board = {
        id: newBoardId(),
        name: `${source.name} (Copy)`,
        items: copiedItems,
        connections: copiedConnections,
        panX: source.panX ?? 0,
        panY: source.panY ?? 0,
        zoom: source.zoom ?? 1,
        createdAt: now,
        updatedAt: now,
      };
      showBoard([...refreshedBoards(), record], record);
      triggerMood(ctx, 'happy', 1500);
      return record.id;
    },

    deleteBoard: (id) => {
      const state = get();
      if (state.boards.length <= 1) return;
      const remaining = state.boards.filter((board) => board.id !== id);
      if (remaining.length === state.boards.length) return;
      if (id === state.activeBoardId) {
        showBoard(remaining, remaining[0]);
        return;
      }
      set({ boards: remaining });
      writeMirror([[STORAGE_KEYS.boards, JSON.stringify(remaining)]]);
      persist(ctx);
    },
  };
}
