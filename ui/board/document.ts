// The board document's life outside the store: the start state read from
// browser storage (with the move from the older single-board keys), and the
// debounced save that writes the storage mirror and the project file.
//
// Saves to the host go through one queue:
// - nothing is sent before the first board-file load has answered, so an
//   edit made while the file is still being read cannot overwrite it;
// - one save is in flight at a time, in the order made; while one is in
//   flight only the newest waiting snapshot is kept (older ones would be
//   overwritten by it anyway);
// - the page saves at once when it is hidden or the host closes the window;
// - the outcome of every save goes to the save status (saveStatus.ts): a
//   failure is shown until a later save, made by the next edit, succeeds.

import { saveBoardState } from '../shell/bridge';
import { FIRST_BOARD_ID } from './documentIds';
import { flushKeptCopies } from './items/previewKeep';
import { guardBoards, guardConnections, guardItems, reportGuarded } from './documentInput';
import { recordSaveOutcome } from './saveStatus';
import type { Board, BoardItem, BoardSnapshot, Connection, InitialState, Theme } from './types';

export { newElementId, newBoardId, newBoardContainerId, FIRST_BOARD_ID } from './documentIds';

export const STORAGE_KEYS = {
  items: 'nuvra_board_items',
  connections: 'nuvra_board_connections',
  title: 'nuvra_board_title',
  theme: 'nuvra_theme',
  boards: 'nuvra_project_boards',
  projectName: 'nuvra_project_name',
  activeBoardId: 'nuvra_active_board_id',
} as const;

export const DEFAULT_PROJECT_NAME = 'Project 1';
export const DEFAULT_BOARD_NAME = 'Board 1';
export const SAVE_DELAY_MS = 250;

export function createBoardRecord(id: string, name: string, items: BoardItem[] = [], connections: Connection[] = []): Board {
  const now = Date.now();
  return { id, name, items, connections, panX: 0, panY: 0, zoom: 1, createdAt: now, updatedAt: now };
}

function fallbackState(): InitialState {
  return {
    projectName: DEFAULT_PROJECT_NAME,
    boards: [createBoardRecord(FIRST_BOARD_ID, DEFAULT_BOARD_NAME)],
    activeBoardId: FIRST_BOARD_ID,
    items: [],
    connections: [],
    title: DEFAULT_BOARD_NAME,
    theme: 'dark',
  };
}

/** The store's start content from browser storage; the fallback state on any failure. */
export function loadInitialState(): InitialState {
  try {
    const storage = window.localStorage;
    const read = (key: string) => storage.getItem(key);
    const projectName = read(STORAGE_KEYS.projectName) || DEFAULT_PROJECT_NAME;
    let boards: unknown;
    try {
      boards = JSON.parse(read(STORAGE_KEYS.boards) ?? 'null');
    } catch {
      boards = [];
    }
    const problems: string[] = [];
    let boardList: Board[];
    if (!Array.isArray(boards) || boards.length === 0) {
      const itemsText = read(STORAGE_KEYS.items);
      const connectionsText = read(STORAGE_KEYS.connections);
      // A parse failure here throws on purpose: the fallback state results.
      const items = guardItems(itemsText === null ? [] : JSON.parse(itemsText));
      const connections = guardConnections(connectionsText === null ? [] : JSON.parse(connectionsText));
      problems.push(...items.problems, ...connections.problems);
      const name = read(STORAGE_KEYS.title) || DEFAULT_BOARD_NAME;
      boardList = [createBoardRecord(FIRST_BOARD_ID, name, items.value, connections.value)];
    } else {
      const guarded = guardBoards(boards);
      problems.push(...guarded.problems);
      boardList = guarded.value.length > 0 ? guarded.value : [createBoardRecord(FIRST_BOARD_ID, DEFAULT_BOARD_NAME)];
    }
    reportGuarded('browser storage', problems);
    const storedActive = read(STORAGE_KEYS.activeBoardId);
    const active =
      (storedActive !== null ? boardList.find((board) => board.id === storedActive) : undefined) ?? boardList[0];
    return {
      projectName,
      boards: boardList,
      activeBoardId: active.id,
      items: Array.isArray(active.items) ? active.items : [],
      connections: Array.isArray(active.connections) ? active.connections : [],
      title: active.name || DEFAULT_BOARD_NAME,
      theme: read(STORAGE_KEYS.theme) === 'light' ? 'light' : 'dark',
    };
  } catch {
    return fallbackState();
  }
}

/** Writes storage keys in order, stopping at the first failure (quota, storage disabled). */
export function writeMirror(entries: ReadonlyArray<readonly [string, string]>): void {
  try {
    const storage = window.localStorage;
    for (const [key, value] of entries) storage.setItem(key, value);
  } catch {
    // Storage is a mirror only; the project file still goes to the host.
  }
}

/** What the save reads from the store at the moment it is scheduled. */
export interface PersistSource {
  connections: Connection[];
  boards: Board[];
  activeBoardId: string;
  projectName: string;
  panX: number;
  panY: number;
  zoom: number;
}

/**
 * The active board's record refreshed from the live content: every member it
 * does not set, createdAt included, keeps its value and its place.
 */
export function refreshActiveBoard(
  boards: Board[],
  activeId: string,
  live: { title: string; items: BoardItem[]; connections: Connection[]; panX: number; panY: number; zoom: number },
): Board[] {
  const index = boards.findIndex((board) => board.id === activeId);
  if (index < 0) return boards;
  const next = boards.slice();
  next[index] = {
    ...boards[index],
    name: live.title,
    items: live.items,
    connections: live.connections,
    panX: live.panX,
    panY: live.panY,
    zoom: live.zoom,
    updatedAt: Date.now(),
  };
  return next;
}

// --- the save queue -------------------------------------------------------

let saveTimer: ReturnType<typeof setTimeout> | null = null;
/** The work of the pending timer, run early by a flush. */
let timerWork: (() => void) | null = null;
let waiting: BoardSnapshot | null = null;
let inFlight: Promise<void> | null = null;
let boardFileLoaded = false;
let idleWaiters: Array<() => void> = [];

function settleIdleWaiters(): void {
  if (inFlight || waiting) return;
  const waiters = idleWaiters;
  idleWaiters = [];
  for (const resolve of waiters) resolve();
}

function pump(): void {
  if (inFlight || !waiting || !boardFileLoaded) {
    settleIdleWaiters();
    return;
  }
  const snapshot = waiting;
  waiting = null;
  inFlight = saveBoardState(snapshot)
    .then(recordSaveOutcome, (error: unknown) => recordSaveOutcome(String(error)))
    .finally(() => {
      inFlight = null;
      pump();
    });
}

function enqueueSave(snapshot: BoardSnapshot): void {
  waiting = snapshot;
  pump();
}

/**
 * Schedules the save of the whole project 250 ms from now with the content
 * given here, cancelling any save scheduled earlier. `source` is the store's
 * state at the moment of the call; connections default to its connections.
 */
export function schedulePersist(
  source: PersistSource,
  items: BoardItem[],
  title: string,
  theme: Theme,
  connections?: Connection[],
): void {
  const liveConnections = connections ?? source.connections;
  const activeId = source.activeBoardId || source.boards[0]?.id || FIRST_BOARD_ID;
  const boards = refreshActiveBoard(source.boards, activeId, {
    title,
    items,
    connections: liveConnections,
    panX: source.panX,
    panY: source.panY,
    zoom: source.zoom,
  });
  const projectName = source.projectName || DEFAULT_PROJECT_NAME;
  if (saveTimer !== null) clearTimeout(saveTimer);
  const work = () => {
    saveTimer = null;
    timerWork = null;
    writeMirror([
      [STORAGE_KEYS.items, JSON.stringify(items)],
      [STORAGE_KEYS.connections, JSON.stringify(liveConnections)],
      [STORAGE_KEYS.title, title],
      [STORAGE_KEYS.theme, theme],
      [STORAGE_KEYS.boards, JSON.stringify(boards)],
      [STORAGE_KEYS.projectName, projectName],
      [STORAGE_KEYS.activeBoardId, activeId],
    ]);
    enqueueSave({ items, title, theme, connections: liveConnections, boards, projectName, activeBoardId: activeId });
  };
  timerWork = work;
  saveTimer = setTimeout(work, SAVE_DELAY_MS);
}

/**
 * Runs a scheduled save now and resolves when every save made so far has
 * reached the host. Before the board file has been loaded nothing can be sent
 * (it would overwrite the file unseen), so it then resolves at once with the
 * content kept in browser storage only.
 */
export function flushPendingSave(): Promise<void> {
  if (timerWork) {
    if (saveTimer !== null) clearTimeout(saveTimer);
    timerWork();
  }
  if (!boardFileLoaded || (!inFlight && !waiting)) return Promise.resolve();
  return new Promise((resolve) => idleWaiters.push(resolve));
}

/**
 * Drops the scheduled and the waiting save (not one already sent). Hydration
 * calls this when the board file replaces the content those saves were made
 * from.
 */
export function discardPendingSave(): void {
  if (saveTimer !== null) clearTimeout(saveTimer);
  saveTimer = null;
  timerWork = null;
  waiting = null;
  settleIdleWaiters();
}

/** Opens the queue once the first board-file load has answered, whatever it answered. */
export function markBoardFileLoaded(): void {
  boardFileLoaded = true;
  pump();
}

export function isBoardFileLoaded(): boolean {
  return boardFileLoaded;
}

declare global {
  interface Window {
    /** Called by the desktop host before it closes the window; it waits for the promise. */
    __NUVRA_FLUSH_SAVE__?: () => Promise<void>;
  }
}

/**
 * Saves at once when the page is hidden for good, and lets the host flush
 * before closing: the board, and the pictures' small copies made moments
 * before (kept for the next start).
 */
export function installSaveLifecycle(): void {
  window.__NUVRA_FLUSH_SAVE__ = async () => {
    await Promise.all([flushPendingSave(), flushKeptCopies()]);
  };
  window.addEventListener('pagehide', () => {
    void flushPendingSave();
    void flushKeptCopies();
  });
}
