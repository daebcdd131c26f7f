// Reading the project back from the board file (or, without the host, from
// the single-board keys) into the store.

import { loadBoardState } from '../../shell/bridge';
import {
  DEFAULT_BOARD_NAME,
  DEFAULT_PROJECT_NAME,
  createBoardRecord,
  discardPendingSave,
  flushPendingSave,
  isBoardFileLoaded,
  markBoardFileLoaded,
} from '../document';
import { FIRST_BOARD_ID } from '../documentIds';
import { useSaveStatus } from '../saveStatus';
import { guardBoards, guardConnections, guardItems, reportGuarded } from '../documentInput';
import type { Board, LoadedBoardState, Theme } from '../types';
import { dropGestureBase, type StoreCtx } from './core';
import { applyThemeClass } from './viewActions';

/** The store fields that a loaded project replaces. */
export function projectFromLoaded(answer: LoadedBoardState) {
  const problems: string[] = [];
  const theme: Theme = answer.theme === 'light' ? 'light' : 'dark';
  const topItems = guardItems(answer.items);
  const topConnections = guardConnections(Array.isArray(answer.connections) ? answer.connections : []);
  problems.push(...topItems.problems, ...topConnections.problems);

  let boards: Board[] = [];
  if (Array.isArray(answer.boards) && answer.boards.length > 0) {
    const guarded = guardBoards(answer.boards);
    problems.push(...guarded.problems);
    boards = guarded.value;
  }
  if (boards.length === 0) {
    boards = [
      createBoardRecord(FIRST_BOARD_ID, answer.title || DEFAULT_BOARD_NAME, topItems.value, topConnections.value),
    ];
  }
  const active =
    (typeof answer.activeBoardId === 'string' ? boards.find((b) => b.id === answer.activeBoardId) : undefined) ??
    boards[0];
  reportGuarded('the board file', problems);
  return {
    projectName:
      typeof answer.projectName === 'string' && answer.projectName !== '' ? answer.projectName : DEFAULT_PROJECT_NAME,
    boards,
    activeBoardId: active.id,
    items: Array.isArray(active.items) ? active.items : topItems.value,
    connections: Array.isArray(active.connections) ? active.connections : topConnections.value,
    title: active.name || answer.title || DEFAULT_BOARD_NAME,
    theme,
  };
}

/**
 * Replaces the project with the board file's content. Undo history, selection,
 * tool and camera stay; the redo stack goes, since redoing onto replaced
 * content would throw the file's content away.
 *
 * The first answer opens the save queue. Saves scheduled before it were made
 * from content the file is about to replace, so they are dropped; a later
 * hydration first sends what is pending, so the file it reads is current,
 * and keeps the store as it is when that save failed.
 */
export async function hydrateFromDisk(ctx: StoreCtx): Promise<void> {
  if (isBoardFileLoaded()) {
    await flushPendingSave();
    // While saves fail the store holds edits the file lacks: reading the
    // file now (as "Resume Canvas" does) would throw them away.
    if (useSaveStatus.getState().failure !== null) return;
  }
  try {
    const answer = await loadBoardState();
    if (!answer || !Array.isArray(answer.items)) return;
    discardPendingSave();
    const project = projectFromLoaded(answer);
    applyThemeClass(project.theme);
    ctx.set({ ...project, future: [], futureConnections: [] });
    dropGestureBase(ctx);
  } finally {
    markBoardFileLoaded();
  }
}
