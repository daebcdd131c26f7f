// BoardStore: the one store of the page. Components read fields with
// selectors and change the board only through these actions.
//
// Input from outside the page's own editors (agents, opened files, the board
// file, storage) is guarded on the way in: unknown kinds and broken numbers
// are dropped or mended, ids used twice are renamed, and every repair is
// written to the developer console as one warning ("[Nuvra] Repaired board
// input from ..."). addItem answers the id it stored the item under, or ""
// when it refused the item.

import { useStore, type UseBoundStore } from 'zustand';
import { createStore, type StoreApi } from 'zustand/vanilla';
import { loadInitialState } from './document';
import { createBoardsActions } from './store/boardsActions';
import { createConnectionActions } from './store/connectionActions';
import { createContentActions } from './store/contentActions';
import { heldSubscription } from './store/batch';
import { holdSaves, newStoreRuntime, type StoreCtx } from './store/core';
import { hydrateFromDisk } from './store/hydrate';
import { createMindMapActions } from './store/mindMapActions';
import type { BoardState, BoardStore } from './store/state';
import { createViewActions } from './store/viewActions';
import type { InitialState } from './types';

export type { BoardActions, BoardState, BoardStore, ImportedBoard, ItemPatchEntry, ItemPosition } from './store/state';
export { HISTORY_LIMIT, historyLimit } from './store/state';

export function initialBoardState(initial: InitialState): BoardState {
  return {
    projectName: initial.projectName,
    boards: initial.boards,
    activeBoardId: initial.activeBoardId,
    items: initial.items,
    connections: initial.connections,
    title: initial.title,
    theme: initial.theme,
    tool: 'select',
    drawShape: 'pen',
    shapeFilled: false,
    penType: 'pen',
    brushSize: 4,
    brushColor: '#b289ef',
    zoom: 1,
    panX: 0,
    panY: 0,
    targetZoom: 1,
    targetPanX: 0,
    targetPanY: 0,
    selectedIds: [],
    selectedConnectionId: null,
    activeConnecting: null,
    editingTextId: null,
    past: [],
    pastConnections: [],
    future: [],
    futureConnections: [],
    previewMode: false,
    gridSnap: true,
    mascotMood: 'default',
  };
}

function boardStoreInitializer(initial: InitialState, found: (ctx: StoreCtx) => void = () => {}) {
  return (set: StoreApi<BoardStore>['setState'], get: () => BoardStore): BoardStore => {
    const ctx: StoreCtx = { set: (partial) => set(partial), get, rt: newStoreRuntime() };
    found(ctx);
    return {
      ...initialBoardState(initial),
      ...createContentActions(ctx),
      ...createConnectionActions(ctx),
      ...createMindMapActions(ctx),
      ...createViewActions(ctx),
      ...createBoardsActions(ctx),
      hydrateFromDisk: () => hydrateFromDisk(ctx),
    };
  };
}

/** A separate store (tests, benchmarks); the page uses `useBoardStore`. */
export function createBoardStore(initial: InitialState = loadInitialState()): StoreApi<BoardStore> {
  return createStore<BoardStore>()(boardStoreInitializer(initial));
}

let pageCtx: StoreCtx | null = null;
const pageStore = createStore<BoardStore>()(boardStoreInitializer(loadInitialState(), (ctx) => (pageCtx = ctx)));
const components = heldSubscription(pageStore);
const componentView: StoreApi<BoardStore> = { ...pageStore, subscribe: components.subscribe };

function useBoardSelector(): BoardStore;
function useBoardSelector<U>(selector: (state: BoardStore) => U): U;
function useBoardSelector<U>(selector?: (state: BoardStore) => U) {
  return useStore(componentView, selector!);
}

/**
 * The page's store, started from browser storage when this module loads. As
 * a hook it reads through the components' subscription, which
 * `holdBoardNotifications` can hold; its `subscribe` is the store's own.
 */
export const useBoardStore: UseBoundStore<StoreApi<BoardStore>> = Object.assign(useBoardSelector, pageStore);

/**
 * Holds the components' notifications and the save until the answer is
 * called: the actions run in between change the state at once and the
 * store's subscribers hear of each, but the components hear of all of them
 * as one update and the save is scheduled once, with the content of the
 * newest action that asked for it.
 */
export function holdBoardNotifications(): () => void {
  const endSaves = holdSaves(pageCtx!);
  const endNotifications = components.hold();
  return () => {
    endNotifications();
    endSaves();
  };
}
