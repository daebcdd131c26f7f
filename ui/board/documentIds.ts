// Id generators of the board document.

let elementCounter = 0;

/** The first `count` base-36 digits of a uniform random fraction (fewer when its expansion is shorter). */
export function randomBase36(count: number): string {
  return Math.random().toString(36).slice(2, 2 + count);
}

/** Id of a new item or connection: "el-" + time in base 36 + "-" + page-wide counter + "-" + random. */
export function newElementId(): string {
  elementCounter += 1;
  return `el-${Date.now().toString(36)}-${elementCounter}-${randomBase36(5)}`;
}

/** Id of the first, migrated or fallback board. */
export const FIRST_BOARD_ID = 'board-1';

/** Id of a board of the project (not the "board" item kind). */
export function newBoardId(): string {
  return `board-${Date.now().toString(36)}-${randomBase36(4)}`;
}

/** Id of a board container item; the time is decimal here, unlike the board ids. */
export function newBoardContainerId(): string {
  return `board-${Date.now()}-${randomBase36(4)}`;
}
