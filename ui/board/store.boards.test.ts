import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../shell/bridgeTestHost';
import type { ProjectFile } from './types';

// Fresh modules per test: the save queue is page-wide module state.
async function freshStore() {
  vi.resetModules();
  const kit = await import('./storeTestKit');
  const doc = await import('./document');
  return { store: kit.storeWith(), kit, doc };
}

async function settle() {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
}

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
  delete window.__NUVRA_HOST__;
});

describe('project boards', () => {
  it('adds a numbered empty board, shows it, and saves the project with both boards', async () => {
    const host = installFakeHost();
    const { store, kit, doc } = await freshStore();
    doc.markBoardFileLoaded();
    store.getState().addItem(kit.node('a'));
    store.getState().panBy(30, 40);
    vi.advanceTimersByTime(250);
    await settle();
    store.getState().addBoard('   ');
    expect(store.getState().boards.map((b) => b.name)).toEqual(['Board 1', 'Board 2']);
    const id = store.getState().addBoard();

    expect(id).toMatch(/^board-[0-9a-z]+-[0-9a-z]{1,4}$/);
    expect(store.getState()).toMatchObject({ activeBoardId: id, title: 'Board 3', items: [], zoom: 1, panX: 0, past: [] });
    expect(JSON.parse(localStorage.getItem('nuvra_project_boards')!)).toHaveLength(3);

    vi.advanceTimersByTime(250);
    await settle();
    const saves = host.sent('save_board_state');
    expect(saves).toHaveLength(2);
    const project: ProjectFile = JSON.parse(saves[1].args.jsonContent as string);
    expect(project.activeBoardId).toBe(id);
    expect(project.boards!.map((b) => b.name)).toEqual(['Board 1', 'Board 2', 'Board 3']);
    expect(project.boards![0]).toMatchObject({ panX: 30, panY: 40 });
    expect(project.boards![0].items.map((i) => i.id)).toEqual(['a']);
  });

  it('switches away and back to the content and camera the board had', async () => {
    const { store, kit } = await freshStore();
    store.getState().addItem(kit.node('a'));
    store.getState().zoomBy(-1, 0, 0, true);
    const createdAt = store.getState().boards[0].createdAt;
    const second = store.getState().addBoard('Second');
    store.getState().addItem(kit.node('b'));

    store.getState().switchBoard('board-1');
    expect(store.getState()).toMatchObject({ title: 'Board 1', zoom: 1.15, targetZoom: 1.15, past: [], selectedIds: [] });
    expect(store.getState().items.map((i) => i.id)).toEqual(['a']);
    expect(store.getState().boards[0].createdAt).toBe(createdAt);
    store.getState().switchBoard(second);
    expect(store.getState().items.map((i) => i.id)).toEqual(['b']);
  });

  it('leaves everything alone when switching to the active board or to no board', async () => {
    const { store, kit } = await freshStore();
    store.getState().addItem(kit.node('a'));
    const before = store.getState();
    store.getState().switchBoard('board-1');
    store.getState().switchBoard('board-missing');
    expect(store.getState()).toBe(before);
  });

  it('duplicates the live board with its links pointing at the copies', async () => {
    const { store, kit } = await freshStore();
    store.getState().addItem(kit.node('a'));
    store.getState().addItem(kit.node('b', 300));
    store.getState().addConnection(kit.link('ab', 'a', 'b'));

    const copyId = store.getState().duplicateBoard('board-1');

    const { items, connections, title, boards } = store.getState();
    expect(title).toBe('Board 1 (Copy)');
    expect(boards.map((b) => b.id)).toEqual(['board-1', copyId]);
    expect(items.map((i) => [i.x, i.y])).toEqual([
      [0, 0],
      [300, 0],
    ]);
    expect(items.map((i) => i.id)).not.toContain('a');
    expect(connections[0]).toMatchObject({ fromId: items[0].id, toId: items[1].id });
    expect(store.getState().duplicateBoard('board-missing')).toBe('');
  });

  it('renames and deletes boards by the rules', async () => {
    const { store } = await freshStore();
    const second = store.getState().addBoard('Second');
    store.getState().renameBoard('board-1', '  ');
    expect(store.getState().boards[0].name).toBe('Untitled');
    expect(store.getState().title).toBe('Second');

    store.getState().deleteBoard(second);
    expect(store.getState()).toMatchObject({ activeBoardId: 'board-1', title: 'Untitled' });
    store.getState().deleteBoard('board-1');
    expect(store.getState().boards).toHaveLength(1);
  });
});

describe('hydration', () => {
  it('replaces the content but keeps undo history and camera, and empties redo', async () => {
    const text = JSON.stringify({ title: 'Disk', items: [{ id: 'd', kind: 'text', x: 1, y: 2, w: 3, h: 4 }], theme: 'light' });
    installFakeHost((command) => (command === 'load_board_state' ? { content: text, revision: 0, isRecovered: false } : null));
    const { store, kit } = await freshStore();
    store.getState().addItem(kit.node('a'));
    store.getState().addItem(kit.node('b'));
    store.getState().undo();
    store.getState().panBy(5, 5);

    await store.getState().hydrateFromDisk();

    const state = store.getState();
    expect(state.items.map((i) => i.id)).toEqual(['d']);
    expect(state).toMatchObject({ title: 'Disk', theme: 'light', panX: 5, activeBoardId: 'board-1', future: [] });
    expect(state.boards).toHaveLength(1);
    expect(document.body.classList.contains('theme-light')).toBe(true);
    state.undo();
    expect(store.getState().items).toEqual([]);
  });
});

describe('camera', () => {
  it('zooms about a screen point, at once or by easing, within its limits', async () => {
    const { store } = await freshStore();
    store.getState().zoomBy(-1, 100, 50, true);
    expect(store.getState()).toMatchObject({ zoom: 1.15, targetZoom: 1.15 });
    expect(store.getState().panX).toBeCloseTo(100 - 100 * 1.15);

    store.getState().zoomBy(100, 0, 0);
    expect(store.getState().targetZoom).toBeCloseTo(1.15 * Math.exp(-0.35));
    expect(store.getState().zoom).toBe(1.15);

    store.setState({ targetZoom: 5, targetPanX: 7, targetPanY: 8 });
    store.getState().zoomBy(-30, 400, 400);
    expect(store.getState()).toMatchObject({ targetZoom: 5, targetPanX: 7, targetPanY: 8 });
  });

  it('eases towards the target and snaps when close', async () => {
    const { store } = await freshStore();
    store.setState({ targetZoom: 2, targetPanX: 100 });
    store.getState().tick(500);
    expect(store.getState().zoom).toBeCloseTo(1 + (1 - Math.exp(-0.036 * 64)));
    for (let i = 0; i < 200 && store.getState().zoom !== 2; i += 1) store.getState().tick(16);
    expect(store.getState()).toMatchObject({ zoom: 2, panX: 100 });
  });

  it('fits all items into the window on reset', async () => {
    const { store, kit } = await freshStore();
    store.setState({ items: [kit.node('one', 0, 0, { w: 200, h: 150 })] });
    window.innerWidth = 1440;
    window.innerHeight = 900;
    store.getState().resetView();
    expect(store.getState()).toMatchObject({ zoom: 1, panX: 620, panY: 375, targetPanX: 620 });
  });
});

describe('mind map', () => {
  it('places Tab children beside the parent, one below the other', async () => {
    const { store, kit } = await freshStore();
    store.getState().addItem(kit.node('root', 0, 0, { color: '#ef4444' }));
    const first = store.getState().addConnectedChildNode('root');
    const second = store.getState().addConnectedChildNode('root');
    const items = store.getState().items;
    expect(items[1]).toMatchObject({ id: first, kind: 'node', x: 290, y: 0, title: 'Subtopic', color: '#ef4444' });
    expect(items[2]).toMatchObject({ id: second, x: 290, y: 224 });
    expect('bg' in items[1]).toBe(false);
    expect(store.getState().connections.map((c) => [c.fromId, c.toId, c.fromSide, c.toSide])).toEqual([
      ['root', first, 'right', 'left'],
      ['root', second, 'right', 'left'],
    ]);
    expect(store.getState().addConnectedChildNode('missing')).toBe('');
  });

  it('adds an unconnected Enter sibling 28 below an item without parent', async () => {
    const { store, kit } = await freshStore();
    store.getState().addItem({ ...kit.node('note', 10, 20), kind: 'sticky', w: 220, h: 220 });
    const id = store.getState().addConnectedSiblingNode('note');
    expect(store.getState().items[1]).toMatchObject({ id, kind: 'sticky', x: 10, y: 268, bg: '#FFF7AE', title: 'New Idea' });
    expect(store.getState().connections).toEqual([]);
  });

  it('lays out a map as one undo step and leaves locked items in place', async () => {
    const { store, kit } = await freshStore();
    store.setState({
      items: [kit.node('root'), kit.node('a', 900, 900), kit.node('b', 900, 900, { locked: true })],
      connections: [kit.link('r-a', 'root', 'a'), kit.link('r-b', 'root', 'b')],
    });
    store.getState().autoLayoutMindMap();
    const [root, a, b] = store.getState().items;
    expect(a.x).toBe(root.x + root.w + 90);
    expect(b).toMatchObject({ x: 900, y: 900 });
    expect(store.getState().past).toHaveLength(1);
    expect(store.getState().mascotMood).toBe('content');
  });
});
