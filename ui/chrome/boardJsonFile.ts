// The single-board JSON file of the main menu's Save Board and Open Board.
// The writer always writes title, items, connections and date in this order;
// the reader needs only an "items" array, so a project file opens as well
// (its top-level fields are those of its active board).

import type { ImportedBoard } from '../board/store/state';
import type { BoardItem, Connection } from '../board/types';

export interface BoardJsonFile {
  title: string;
  items: BoardItem[];
  connections: Connection[];
  date: string;
}

export interface BoardContent {
  title: string;
  items: BoardItem[];
  connections: Connection[];
}

/** The text of a saved board file. */
export function boardJsonText(board: BoardContent, now: Date = new Date()): string {
  const file: BoardJsonFile = {
    title: board.title,
    items: board.items,
    connections: board.connections,
    date: now.toISOString(),
  };
  return JSON.stringify(file, null, 2);
}

/** The text the Share button puts on the clipboard: the board file without its date. */
export function shareText(board: BoardContent): string {
  const { title, items, connections } = board;
  return JSON.stringify({ title, items, connections }, null, 2);
}

export type ReadBoardFile =
  | { kind: 'invalid' }
  /** Valid JSON without an items list: nothing happens. */
  | { kind: 'ignored' }
  | { kind: 'board'; board: ImportedBoard };

/** Reads an opened file's text; an empty file counts as "{}". */
export function readBoardJson(text: string): ReadBoardFile {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text.trim() === '' ? '{}' : text);
  } catch {
    return { kind: 'invalid' };
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return { kind: 'ignored' };
  const record = parsed as Record<string, unknown>;
  if (!Array.isArray(record.items)) return { kind: 'ignored' };
  return {
    kind: 'board',
    board: { items: record.items, connections: record.connections, title: record.title, theme: record.theme },
  };
}
