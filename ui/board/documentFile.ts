// The project file: the text the page sends to the host and the host stores
// byte for byte. Member order is part of the format, so the record is built
// member by member in the written order.

import type { BoardSnapshot, LoadedBoardState, ProjectFile } from './types';

export const PROJECT_SCHEMA_VERSION = '1.0.0';
export const PROJECT_FILE_ID = 'nuvra-board-current';

/**
 * Builds the project file from a snapshot of the store. createdAt and
 * updatedAt are both the save time, read from the clock one after the other.
 */
export function buildProjectFile(snapshot: BoardSnapshot, clock: () => number = Date.now): ProjectFile {
  const project: Record<string, unknown> = {
    schemaVersion: PROJECT_SCHEMA_VERSION,
    id: PROJECT_FILE_ID,
    title: snapshot.title || 'Untitled',
  };
  if (snapshot.theme !== undefined) project.theme = snapshot.theme;
  if (snapshot.projectName !== undefined) project.projectName = snapshot.projectName;
  if (snapshot.boards !== undefined) project.boards = snapshot.boards;
  if (snapshot.activeBoardId !== undefined) project.activeBoardId = snapshot.activeBoardId;
  project.createdAt = clock();
  project.updatedAt = clock();
  project.items = snapshot.items ?? [];
  project.connections = snapshot.connections ?? [];
  project.viewport = { panX: 0, panY: 0, zoom: 1 };
  project.queue = [];
  return project as unknown as ProjectFile;
}

/** Two-space indentation, "\n" line ends, no final line end, UTF-8 as is. */
export function serializeProjectFile(project: ProjectFile): string {
  return JSON.stringify(project, null, 2);
}

export function projectFileText(snapshot: BoardSnapshot, clock: () => number = Date.now): string {
  return serializeProjectFile(buildProjectFile(snapshot, clock));
}

/**
 * Turns the stored text back into board content. Throws when the text is not
 * JSON or not a JSON object; the caller logs that and hydrates nothing.
 * Only the members that hydration uses are read.
 */
export function parseProjectFile(content: string): LoadedBoardState {
  const parsed: unknown = JSON.parse(content);
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) {
    throw new Error('board file is not a JSON object');
  }
  const file = parsed as Record<string, unknown>;
  const state: LoadedBoardState = {
    title: typeof file.title === 'string' && file.title !== '' ? file.title : 'Untitled',
    items: Array.isArray(file.items) ? file.items : [],
    theme: file.theme === 'light' ? 'light' : 'dark',
    connections: Array.isArray(file.connections) ? file.connections : [],
  };
  if (file.projectName !== undefined) state.projectName = file.projectName as string;
  if (Array.isArray(file.boards)) state.boards = file.boards;
  if (file.activeBoardId !== undefined) state.activeBoardId = file.activeBoardId as string;
  return state;
}
