// The one way board content changes inside the store: history steps, the
// gesture base, the redo rule and the save all live here so that every
// action follows the same contract.
//
// Snapshots are the arrays themselves: actions never mutate an item or an
// array in place, so the history shares every unchanged item record with the
// board and with the other snapshots.

import { schedulePersist } from '../document';
import type { BoardItem, Connection, MascotMood, Tool } from '../types';
import { HISTORY_LIMIT, type BoardState, type BoardStore } from './state';

export interface GestureBase {
  items: BoardItem[];
  connections: Connection[];
}

/** Per-store state that is not part of the observable fields. */
export interface StoreRuntime {
  gestureBase: GestureBase | null;
  mascotTimer: ReturnType<typeof setTimeout> | null;
  /** Open holds of the save (`holdSaves`). */
  saveHolds: number;
  /** The state of the newest save asked for while held, or null when none was. */
  heldSave: BoardStore | null;
}

export function newStoreRuntime(): StoreRuntime {
  return { gestureBase: null, mascotTimer: null, saveHolds: 0, heldSave: null };
}

export interface StoreCtx {
  set: (partial: Partial<BoardState>) => void;
  get: () => BoardStore;
  rt: StoreRuntime;
}

export type HistoryMode =
  /** no undo step (the edit is still a content change: the redo stack goes, the gesture base too) */
  | 'none'
  /** an undo step holding the content from before this action */
  | 'step'
  /** an undo step holding the gesture base when one is held (committing calls) */
  | 'commit'
  /** a non-recording step of a drag gesture: takes the gesture base first */
  | 'gesture';

export interface ChangeOptions {
  history: HistoryMode;
  persist: boolean;
}

function pushNewest<T>(stack: T[], entry: T): T[] {
  const next = stack.length >= HISTORY_LIMIT ? stack.slice(stack.length - HISTORY_LIMIT + 1) : stack.slice();
  next.push(entry);
  return next;
}

export function pushFront<T>(stack: T[], entry: T): T[] {
  const next = [entry, ...stack];
  if (next.length > HISTORY_LIMIT) next.length = HISTORY_LIMIT;
  return next;
}

export function pushBack<T>(stack: T[], entry: T): T[] {
  return pushNewest(stack, entry);
}

export function dropGestureBase(ctx: StoreCtx): void {
  ctx.rt.gestureBase = null;
}

/** Empty redo stacks for an update, or nothing when they are empty already. */
function clearedRedo(state: BoardState): Partial<BoardState> {
  if (state.future.length === 0 && state.futureConnections.length === 0) return {};
  return { future: [], futureConnections: [] };
}

/**
 * Applies one content update in a single store update. Any change of items or
 * connections empties the redo stacks, whether or not it records an undo
 * step: a redo after an unrecorded edit would otherwise silently throw that
 * edit away.
 */
export function applyChange(ctx: StoreCtx, update: Partial<BoardState>, options: ChangeOptions): void {
  const state = ctx.get();
  const items = update.items ?? state.items;
  const connections = update.connections ?? state.connections;
  const contentChanged = items !== state.items || connections !== state.connections;
  let next: Partial<BoardState> = update;

  switch (options.history) {
    case 'step':
    case 'commit': {
      const base =
        options.history === 'commit' && ctx.rt.gestureBase
          ? ctx.rt.gestureBase
          : { items: state.items, connections: state.connections };
      next = {
        ...update,
        past: pushNewest(state.past, base.items),
        pastConnections: pushNewest(state.pastConnections, base.connections),
        future: [],
        futureConnections: [],
      };
      ctx.rt.gestureBase = null;
      break;
    }
    case 'gesture':
      ctx.rt.gestureBase ??= { items: state.items, connections: state.connections };
      if (contentChanged) next = { ...update, ...clearedRedo(state) };
      break;
    case 'none':
      if (contentChanged) {
        ctx.rt.gestureBase = null;
        next = { ...update, ...clearedRedo(state) };
      }
      break;
  }
  ctx.set(next);
  if (options.persist) persist(ctx);
}

/** Schedules the save with the store's current content. */
export function persist(ctx: StoreCtx): void {
  const state = ctx.get();
  if (ctx.rt.saveHolds > 0) {
    ctx.rt.heldSave = state;
    return;
  }
  schedulePersist(state, state.items, state.title, state.theme, state.connections);
}

/**
 * Holds the saves the actions ask for until the answer is called, which
 * schedules the newest of them (each save scheduled replaces the one before,
 * so only the last of a run of actions was ever written). Holds nest.
 */
export function holdSaves(ctx: StoreCtx): () => void {
  ctx.rt.saveHolds += 1;
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    ctx.rt.saveHolds -= 1;
    const state = ctx.rt.heldSave;
    if (ctx.rt.saveHolds > 0 || state === null) return;
    ctx.rt.heldSave = null;
    schedulePersist(state, state.items, state.title, state.theme, state.connections);
  };
}

export function toolMood(tool: Tool): MascotMood {
  switch (tool) {
    case 'eraser':
      return 'dizzy';
    case 'draw':
    case 'text':
      return 'focused';
    case 'hand':
      return 'flat';
    default:
      return 'default';
  }
}

export const DEFAULT_MOOD_MS = 2400;

export function triggerMood(ctx: StoreCtx, mood: MascotMood, durationMs: number = DEFAULT_MOOD_MS): void {
  ctx.set(moodChange(ctx, mood, durationMs));
}

/**
 * The update that shows `mood` for `durationMs`, for an action to make part
 * of its own update: every update copies the whole state and runs every
 * subscriber, and an agent's batch adds hundreds of items in a row.
 */
export function moodChange(ctx: StoreCtx, mood: MascotMood, durationMs: number = DEFAULT_MOOD_MS): Partial<BoardState> {
  if (ctx.rt.mascotTimer !== null) clearTimeout(ctx.rt.mascotTimer);
  ctx.rt.mascotTimer = setTimeout(() => {
    ctx.rt.mascotTimer = null;
    ctx.set({ mascotMood: toolMood(ctx.get().tool) });
  }, durationMs);
  return { mascotMood: mood };
}

/**
 * Replaces the item with this id by `change(item)`. Answers the same array
 * when no item has the id or the change gives back the same record.
 */
export function replaceItem(
  items: BoardItem[],
  id: string,
  change: (item: BoardItem) => BoardItem,
): BoardItem[] {
  const index = items.findIndex((item) => item.id === id);
  if (index < 0) return items;
  const updated = change(items[index]);
  if (updated === items[index]) return items;
  const next = items.slice();
  next[index] = updated;
  return next;
}

export function findItem(items: readonly BoardItem[], id: string): BoardItem | undefined {
  return items.find((item) => item.id === id);
}
