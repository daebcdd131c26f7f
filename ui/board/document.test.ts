import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, installFakeHost, type FakeHost } from '../shell/bridgeTestHost';
import type { BoardItem, ProjectFile } from './types';

// Every test gets fresh modules: the save timer, the save queue and the
// loaded-file gate are page-wide module state.
async function freshPage() {
  vi.resetModules();
  const doc = await import('./document');
  const store = await import('./store');
  return { doc, store };
}

function node(id: string, x = 0): BoardItem {
  return { id, kind: 'node', x, y: 0, w: 200, h: 200, title: 'Topic', text: '', color: '#b289ef' };
}

const FILE_ITEMS: BoardItem[] = [node('from-file', 5)];
const FILE_TEXT = JSON.stringify({
  schemaVersion: '1.0.0',
  id: 'nuvra-board-current',
  title: 'On disk',
  theme: 'dark',
  projectName: 'P',
  boards: [{ id: 'board-1', name: 'On disk', items: FILE_ITEMS, connections: [], panX: 0, panY: 0, zoom: 1, createdAt: 1, updatedAt: 2 }],
  activeBoardId: 'board-1',
  createdAt: 3,
  updatedAt: 3,
  items: FILE_ITEMS,
  connections: [],
  viewport: { panX: 0, panY: 0, zoom: 1 },
  queue: [],
});

function savedProject(host: FakeHost, index: number): ProjectFile {
  return JSON.parse(host.sent('save_board_state')[index].args.jsonContent as string);
}

/** Lets pending promise callbacks (host answers, queue steps) run. */
async function settle() {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
}

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});

afterEach(() => {
  vi.useRealTimers();
  delete window.__NUVRA_HOST__;
  delete window.__NUVRA_FLUSH_SAVE__;
});

describe('loadInitialState', () => {
  const items = [node('a'), node('b', 300)];
  const connections = [{ id: 'c1', fromId: 'a', fromSide: 'right', toId: 'b', toSide: 'auto', color: '#b289ef' }];

  it.each([
    ['no boards key', {}],
    ['an empty boards list', { nuvra_project_boards: '[]' }],
    ['an unparsable boards key', { nuvra_project_boards: '{oops' }],
  ])('migrates the single-board keys when storage has %s', async (_name, extra: Record<string, string>) => {
    localStorage.setItem('nuvra_board_items', JSON.stringify(items));
    localStorage.setItem('nuvra_board_connections', JSON.stringify(connections));
    localStorage.setItem('nuvra_board_title', 'Old board');
    localStorage.setItem('nuvra_theme', 'light');
    for (const [key, value] of Object.entries(extra)) localStorage.setItem(key, value);
    const { doc } = await freshPage();

    const state = doc.loadInitialState();

    expect(state).toMatchObject({
      projectName: 'Project 1',
      activeBoardId: 'board-1',
      title: 'Old board',
      theme: 'light',
      items,
      connections,
    });
    expect(state.boards).toHaveLength(1);
    expect(state.boards[0]).toMatchObject({ id: 'board-1', name: 'Old board', items, connections, panX: 0, panY: 0, zoom: 1 });
  });

  it('writes the project keys with the next save after a migration', async () => {
    localStorage.setItem('nuvra_board_items', JSON.stringify(items));
    localStorage.setItem('nuvra_board_title', 'Old board');
    const { store, doc } = await freshPage();
    const board = store.createBoardStore();
    doc.markBoardFileLoaded();

    board.getState().updateItemColor('a', '#ef4444');
    vi.advanceTimersByTime(250);

    const boards = JSON.parse(localStorage.getItem('nuvra_project_boards')!);
    expect(boards).toHaveLength(1);
    expect(boards[0]).toMatchObject({ id: 'board-1', name: 'Old board' });
    expect(boards[0].items[0].color).toBe('#ef4444');
    expect(localStorage.getItem('nuvra_active_board_id')).toBe('board-1');
    expect(localStorage.getItem('nuvra_project_name')).toBe('Project 1');
  });

  it('falls back to one empty dark board when the items key is not JSON', async () => {
    localStorage.setItem('nuvra_board_items', '[{broken');
    localStorage.setItem('nuvra_board_title', 'Old board');
    localStorage.setItem('nuvra_theme', 'light');
    const { doc } = await freshPage();

    const state = doc.loadInitialState();

    expect(state).toMatchObject({ title: 'Board 1', theme: 'dark', items: [], activeBoardId: 'board-1' });
    expect(state.boards.map((b) => b.name)).toEqual(['Board 1']);
  });

  it.each([
    ['names a board', 'board-b', 'Second'],
    ['names no board', 'board-zzz', 'First'],
  ])('picks the active board when the stored id %s', async (_name, storedId, expectedTitle) => {
    const record = (id: string, name: string, list: BoardItem[]) => ({
      id, name, items: list, connections: [], panX: 9, panY: 9, zoom: 2, createdAt: 1, updatedAt: 1,
    });
    localStorage.setItem(
      'nuvra_project_boards',
      JSON.stringify([record('board-a', 'First', [node('a')]), record('board-b', 'Second', [node('b')])]),
    );
    localStorage.setItem('nuvra_active_board_id', storedId);
    localStorage.setItem('nuvra_project_name', 'Spring');
    const { store } = await freshPage();

    const state = store.createBoardStore().getState();

    expect(state.title).toBe(expectedTitle);
    expect(state.items).toBe(state.boards.find((b) => b.name === expectedTitle)!.items);
    expect(state.projectName).toBe('Spring');
    // The camera never comes from the records.
    expect([state.zoom, state.panX, state.panY]).toEqual([1, 0, 0]);
  });

  it('mends broken items kept in storage instead of loading them', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    localStorage.setItem(
      'nuvra_board_items',
      JSON.stringify([node('ok'), { id: 'x', kind: 'hologram', x: 0, y: 0, w: 1, h: 1 }, { ...node('ok'), x: 'NaN' }]),
    );
    const { doc } = await freshPage();
    warn.mockClear();

    const state = doc.loadInitialState();

    expect(state.items.map((i) => i.kind)).toEqual(['node', 'node']);
    expect(state.items[1].x).toBe(0);
    expect(state.items[1].id).not.toBe('ok');
    expect(warn).toHaveBeenCalledTimes(1);
  });
});

describe('schedulePersist', () => {
  it('writes once, 250 ms after the last of a burst, with the last content', async () => {
    const host = installFakeHost();
    const { store, doc } = await freshPage();
    doc.markBoardFileLoaded();
    const board = store.createBoardStore();
    const setItem = vi.spyOn(Storage.prototype, 'setItem');

    for (let i = 0; i < 10; i += 1) {
      board.getState().addItem(node(`n${i}`, i));
      vi.advanceTimersByTime(20);
    }
    expect(host.sent('save_board_state')).toHaveLength(0);
    vi.advanceTimersByTime(249 - 20);
    expect(host.sent('save_board_state')).toHaveLength(0);
    vi.advanceTimersByTime(1);
    await settle();

    expect(host.sent('save_board_state')).toHaveLength(1);
    expect(savedProject(host, 0).items.map((i) => i.id)).toEqual(Array.from({ length: 10 }, (_, i) => `n${i}`));
    expect(setItem.mock.calls.filter(([key]) => key === 'nuvra_project_boards')).toHaveLength(1);
    expect(JSON.parse(localStorage.getItem('nuvra_board_items')!)).toHaveLength(10);
  });

  it('refreshes only a copy of the active record, with the live camera, keeping createdAt', async () => {
    const host = installFakeHost();
    const { store, doc } = await freshPage();
    doc.markBoardFileLoaded();
    const board = store.createBoardStore();
    const before = board.getState().boards;
    board.getState().panBy(40, -10);
    board.getState().zoomBy(-1, 0, 0, true);

    board.getState().addItem(node('a'));
    vi.advanceTimersByTime(250);
    await settle();

    const record = savedProject(host, 0).boards![0];
    expect(record).toMatchObject({ id: 'board-1', panX: 40 * 1.15, panY: -10 * 1.15, zoom: 1.15 });
    expect(record.createdAt).toBe(before[0].createdAt);
    expect(Object.keys(record)).toEqual(['id', 'name', 'items', 'connections', 'panX', 'panY', 'zoom', 'createdAt', 'updatedAt']);
    expect(board.getState().boards).toBe(before);
    expect(savedProject(host, 0).viewport).toEqual({ panX: 0, panY: 0, zoom: 1 });
  });
});

describe('the save queue', () => {
  it('sends nothing before the board file has been read, and drops saves the file replaced', async () => {
    const load = deferred<unknown>();
    const host = installFakeHost((command) => (command === 'load_board_state' ? load.promise : { success: true, revision: 1 }));
    const { store } = await freshPage();
    const board = store.createBoardStore();

    const hydrating = board.getState().hydrateFromDisk();
    board.getState().addItem(node('early'));
    vi.advanceTimersByTime(1000);
    await settle();
    expect(host.sent('save_board_state')).toHaveLength(0);

    load.resolve({ content: FILE_TEXT, revision: 0, isRecovered: false });
    await hydrating;
    await settle();
    vi.advanceTimersByTime(1000);
    await settle();

    // The early edit was made on the pre-file content; the file must stay as it is.
    expect(host.sent('save_board_state')).toHaveLength(0);
    expect(board.getState().items.map((i) => i.id)).toEqual(['from-file']);

    board.getState().addItem(node('later'));
    vi.advanceTimersByTime(250);
    await settle();
    expect(savedProject(host, 0).items.map((i) => i.id)).toEqual(['from-file', 'later']);
  });

  it('sends the held save once the host says there is no board file yet', async () => {
    const load = deferred<unknown>();
    const host = installFakeHost((command) => (command === 'load_board_state' ? load.promise : { success: true, revision: 1 }));
    const { store } = await freshPage();
    const board = store.createBoardStore();

    const hydrating = board.getState().hydrateFromDisk();
    board.getState().addItem(node('first-run'));
    vi.advanceTimersByTime(250);
    await settle();
    expect(host.sent('save_board_state')).toHaveLength(0);

    load.resolve(null);
    await hydrating;
    await settle();

    expect(host.sent('save_board_state')).toHaveLength(1);
    expect(savedProject(host, 0).items.map((i) => i.id)).toEqual(['first-run']);
  });

  it('sends one save at a time, in order, keeping only the newest waiting one', async () => {
    const answers = [deferred<unknown>(), deferred<unknown>(), deferred<unknown>()];
    let saves = 0;
    const host = installFakeHost((command) => (command === 'save_board_state' ? answers[saves++].promise : null));
    const { store, doc } = await freshPage();
    doc.markBoardFileLoaded();
    const board = store.createBoardStore();

    for (const id of ['one', 'two', 'three']) {
      board.getState().addItem(node(id));
      vi.advanceTimersByTime(250);
      await settle();
    }
    expect(host.sent('save_board_state')).toHaveLength(1);
    expect(savedProject(host, 0).items).toHaveLength(1);

    answers[0].resolve({ success: true, revision: 1 });
    await settle();
    expect(host.sent('save_board_state')).toHaveLength(2);
    expect(savedProject(host, 1).items.map((i) => i.id)).toEqual(['one', 'two', 'three']);

    answers[1].resolve({ success: true, revision: 2 });
    await settle();
    expect(host.sent('save_board_state')).toHaveLength(2);
  });

  it('goes on after a rejected save', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    let saves = 0;
    const host = installFakeHost((command) => {
      if (command === 'save_board_state' && saves++ === 0) throw 'Storage error: disk full';
      return null;
    });
    const { store, doc } = await freshPage();
    doc.markBoardFileLoaded();
    const board = store.createBoardStore();

    board.getState().addItem(node('a'));
    vi.advanceTimersByTime(250);
    await settle();
    board.getState().addItem(node('b'));
    vi.advanceTimersByTime(250);
    await settle();

    expect(host.sent('save_board_state')).toHaveLength(2);
    expect(error).toHaveBeenCalledWith(expect.any(String), 'Storage error: disk full');
  });

  it('saves at once when the page is hidden', async () => {
    const host = installFakeHost();
    const { store, doc } = await freshPage();
    doc.installSaveLifecycle();
    doc.markBoardFileLoaded();
    const board = store.createBoardStore();

    board.getState().addItem(node('last-edit'));
    window.dispatchEvent(new Event('pagehide'));
    await settle();

    expect(host.sent('save_board_state')).toHaveLength(1);
    expect(savedProject(host, 0).items.map((i) => i.id)).toEqual(['last-edit']);
    expect(JSON.parse(localStorage.getItem('nuvra_board_items')!)[0].id).toBe('last-edit');
    // The cancelled timer does not send it a second time.
    vi.advanceTimersByTime(1000);
    await settle();
    expect(host.sent('save_board_state')).toHaveLength(1);
  });

  it('lets the host wait until the last edit has been written', async () => {
    const answer = deferred<unknown>();
    const host = installFakeHost((command) => (command === 'save_board_state' ? answer.promise : null));
    const { store, doc } = await freshPage();
    doc.installSaveLifecycle();
    doc.markBoardFileLoaded();
    const board = store.createBoardStore();
    board.getState().addItem(node('closing'));

    let flushed = false;
    const flushing = window.__NUVRA_FLUSH_SAVE__!().then(() => {
      flushed = true;
    });
    await settle();
    expect(host.sent('save_board_state')).toHaveLength(1);
    expect(flushed).toBe(false);

    answer.resolve({ success: true, revision: 1 });
    await flushing;
    expect(flushed).toBe(true);
  });

  it('flushes nothing to the host before the board file has been read', async () => {
    const host = installFakeHost(() => new Promise(() => {}));
    const { store, doc } = await freshPage();
    const board = store.createBoardStore();
    board.getState().addItem(node('unsent'));

    await doc.flushPendingSave();

    expect(host.sent('save_board_state')).toHaveLength(0);
    expect(JSON.parse(localStorage.getItem('nuvra_board_items')!)[0].id).toBe('unsent');
  });
});
