import { act, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { agentShapePath } from '../agent/agentCommands';
import { WORLD_SETTLE_MS } from './canvasView';
import { ElementsLayer, LANDING_MOUNT_BATCH, MOUNT_BATCH, nextMounts } from './elementsLayer';
import { LANDING_CLASS, isLandedItem, markLanding, noteLandedItems } from './items/transforming';
import { initialBoardState, useBoardStore } from './store';
import type { BoardState } from './store';
import { initialWith, node } from './storeTestKit';
import type { BoardItem } from './types';

function seed(items: BoardItem[], extra: Partial<BoardState> = {}): void {
  useBoardStore.setState({ ...initialBoardState(initialWith(items)), ...extra });
}

function sticky(id: string, x: number, y: number, extra: Partial<BoardItem> = {}): BoardItem {
  return { id, kind: 'sticky', x, y, w: 220, h: 220, text: '', bg: '#fef08a', ...extra };
}

function container(id: string, x: number, y: number, w: number, h: number): BoardItem {
  return { id, kind: 'board', x, y, w, h, title: 'Board' };
}

function itemEl(id: string): HTMLElement {
  const el =
    document.querySelector<HTMLElement>(`[data-node-id="${id}"]`) ??
    document.querySelector<HTMLElement>(`.board-item[data-item-id="${id}"]`) ??
    document.querySelector<HTMLElement>(`[data-item-id="${id}"]`)?.closest<HTMLElement>('.board-item');
  if (!el) throw new Error(`no element for ${id}`);
  return el;
}

function pos(id: string): { x: number; y: number } {
  const item = useBoardStore.getState().items.find((i) => i.id === id)!;
  return { x: item.x, y: item.y };
}

/** Press on `target` at (x, y), move through `path` (window client pixels), release. */
function drag(target: Element, from: [number, number], path: Array<[number, number]>, opts: { shiftKey?: boolean } = {}) {
  act(() => {
    fireEvent.mouseDown(target, { button: 0, clientX: from[0], clientY: from[1], shiftKey: opts.shiftKey });
  });
  for (const [x, y] of path) act(() => void fireEvent.mouseMove(window, { clientX: x, clientY: y }));
  act(() => void fireEvent.mouseUp(window, { clientX: path.at(-1)?.[0] ?? from[0], clientY: path.at(-1)?.[1] ?? from[1] }));
}

function nextFrame(): Promise<void> {
  return act(() => new Promise<void>((done) => requestAnimationFrame(() => done())));
}

beforeEach(() => {
  window.localStorage.clear();
});
afterEach(() => {
  document.body.classList.remove('nuvra-grabbing');
});

describe('item drag', () => {
  it('moves the item with the pointer, snapped, as one undo step', () => {
    seed([sticky('a', 10, 0), sticky('b', 600, 0)], { zoom: 2 });
    render(<ElementsLayer />);
    // +10 screen px at zoom 2 is +5 world units: 15 snaps to 24.
    drag(itemEl('a'), [100, 100], [[104, 100], [110, 100]]);
    expect(pos('a')).toEqual({ x: 24, y: 0 });
    expect(useBoardStore.getState().selectedIds).toEqual(['a']);

    const s = useBoardStore.getState();
    expect(s.past).toHaveLength(1);
    act(() => s.undo());
    expect(pos('a')).toEqual({ x: 10, y: 0 });
    expect(useBoardStore.getState().past).toHaveLength(0);
  });

  it('snaps negative positions half away from zero, and follows the raw pointer with snap off', () => {
    seed([sticky('a', 0, 0)]);
    render(<ElementsLayer />);
    drag(itemEl('a'), [100, 100], [[88, 87.5]]);
    expect(pos('a')).toEqual({ x: 0, y: -24 }); // -12 -> 0, -12.5 -> -24

    act(() => useBoardStore.setState({ gridSnap: false }));
    drag(itemEl('a'), [100, 100], [[107, 95]]);
    expect(pos('a')).toEqual({ x: 7, y: -29 });
  });

  it('leaves the item alone on a click that jitters under the threshold', async () => {
    seed([sticky('a', 10, 5)]);
    render(<ElementsLayer />);
    act(() => void fireEvent.mouseDown(itemEl('a'), { button: 0, clientX: 100, clientY: 100 }));
    act(() => void fireEvent.mouseMove(window, { clientX: 102, clientY: 101 }));
    await nextFrame();
    // |2| + |1| = 3 px is not past the threshold: nothing may move or snap.
    expect(pos('a')).toEqual({ x: 10, y: 5 });
    act(() => void fireEvent.mouseUp(window, { clientX: 102, clientY: 101 }));
    expect(pos('a')).toEqual({ x: 10, y: 5 });
    expect(useBoardStore.getState().past).toHaveLength(0);
    expect(document.body.classList.contains('nuvra-grabbing')).toBe(false);

    // Once past the threshold it moves, also when the pointer comes back near the start.
    act(() => void fireEvent.mouseDown(itemEl('a'), { button: 0, clientX: 100, clientY: 100 }));
    expect(document.body.classList.contains('nuvra-grabbing')).toBe(true);
    act(() => void fireEvent.mouseMove(window, { clientX: 160, clientY: 100 }));
    await nextFrame();
    expect(pos('a')).toEqual({ x: 72, y: 0 });
    act(() => void fireEvent.mouseMove(window, { clientX: 101, clientY: 100 }));
    act(() => void fireEvent.mouseUp(window, { clientX: 101, clientY: 100 }));
    expect(pos('a')).toEqual({ x: 0, y: 0 });
    expect(useBoardStore.getState().past).toHaveLength(1);
  });

  it('refuses locked items, other buttons and the passive tools', () => {
    seed([sticky('locked', 0, 0, { locked: true }), sticky('b', 400, 0)]);
    render(<ElementsLayer />);
    drag(itemEl('locked'), [10, 10], [[200, 200]]);
    expect(pos('locked')).toEqual({ x: 0, y: 0 });
    expect(useBoardStore.getState().selectedIds).toEqual([]);

    act(() => void fireEvent.mouseDown(itemEl('b'), { button: 2, clientX: 10, clientY: 10 }));
    act(() => void fireEvent.mouseUp(window, { clientX: 300, clientY: 10 }));
    act(() => useBoardStore.setState({ tool: 'hand' }));
    drag(itemEl('b'), [10, 10], [[300, 10]]);
    expect(pos('b')).toEqual({ x: 400, y: 0 });
    expect(useBoardStore.getState().selectedIds).toEqual([]);
    expect(useBoardStore.getState().past).toHaveLength(0);
  });

  it('drags the whole selection; shift adds to it, shift on a selected item only removes it', () => {
    seed([sticky('a', 0, 0), sticky('b', 480, 0), sticky('c', 960, 0)], { gridSnap: false });
    render(<ElementsLayer />);
    act(() => useBoardStore.getState().select(['a']));
    drag(itemEl('b'), [10, 10], [[30, 20]], { shiftKey: true });
    expect(useBoardStore.getState().selectedIds).toEqual(['a', 'b']);
    expect([pos('a'), pos('b'), pos('c')]).toEqual([{ x: 20, y: 10 }, { x: 500, y: 10 }, { x: 960, y: 0 }]);

    drag(itemEl('a'), [10, 10], [[100, 100]], { shiftKey: true });
    expect(useBoardStore.getState().selectedIds).toEqual(['b']);
    expect(pos('a')).toEqual({ x: 20, y: 10 });
    expect(useBoardStore.getState().past).toHaveLength(1);
  });

  it('a board container carries the unlocked, visible items whose centres lie inside it', () => {
    seed(
      [
        container('frame', 0, 0, 600, 400),
        sticky('inside', 100, 100),
        sticky('onEdge', 490, 0, { w: 220 }), // centre x 600: on the right edge
        sticky('outside', 700, 0),
        sticky('locked', 100, 100, { locked: true }),
        sticky('hidden', 100, 100, { hidden: true }),
        container('inner', 50, 50, 100, 100),
      ],
      { gridSnap: false },
    );
    render(<ElementsLayer />);
    drag(itemEl('frame'), [300, 300], [[348, 324]]);
    const moved = (id: string) => pos(id);
    expect(moved('frame')).toEqual({ x: 48, y: 24 });
    expect(moved('inside')).toEqual({ x: 148, y: 124 });
    expect(moved('onEdge')).toEqual({ x: 538, y: 24 });
    expect(moved('outside')).toEqual({ x: 700, y: 0 });
    expect(moved('locked')).toEqual({ x: 100, y: 100 });
    expect(moved('hidden')).toEqual({ x: 100, y: 100 });
    expect(moved('inner')).toEqual({ x: 50, y: 50 });
    // Only the container is selected; its contents move with it, and one undo puts all back.
    expect(useBoardStore.getState().selectedIds).toEqual(['frame']);
    act(() => useBoardStore.getState().undo());
    expect([moved('frame'), moved('inside'), moved('onEdge')]).toEqual([
      { x: 0, y: 0 },
      { x: 100, y: 100 },
      { x: 490, y: 0 },
    ]);
  });

  it('a press with the text or node tool switches to select and drags instead of placing', () => {
    seed([node('n', 0, 0)], { tool: 'text', gridSnap: false });
    const outer = vi.fn();
    render(
      <div onMouseDown={outer}>
        <ElementsLayer />
      </div>,
    );
    drag(itemEl('n'), [50, 50], [[80, 50]]);
    expect(useBoardStore.getState().tool).toBe('select');
    expect(pos('n')).toEqual({ x: 30, y: 0 });
    // The board below never sees the press, so the tool's own action cannot run.
    expect(outer).not.toHaveBeenCalled();
  });

  it('blurs a text being edited elsewhere, which commits it', () => {
    seed([sticky('a', 0, 0, { text: 'hello' }), sticky('b', 400, 0)], { editingTextId: 'a' });
    render(<ElementsLayer />);
    const editable = document.querySelector<HTMLElement>('[data-item-id="a"]')!;
    expect(document.activeElement).toBe(editable);
    editable.textContent = 'hello there';
    drag(itemEl('b'), [10, 10], []);
    expect(document.activeElement).not.toBe(editable);
    const a = useBoardStore.getState().items.find((i) => i.id === 'a')!;
    expect(a.text).toBe('hello there');
    expect(useBoardStore.getState().editingTextId).toBeNull();
  });
});

describe('elements layer', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'] }));
  afterEach(() => vi.useRealTimers());

  const ids = () => Array.from(document.querySelectorAll('#elements-container > .board-item')).map((el) => el.getAttribute('data-item-id') ?? el.getAttribute('data-node-id') ?? el.querySelector('[data-item-id]')?.getAttribute('data-item-id'));

  it('draws visible items in paint order and leaves hidden ones out', () => {
    seed([sticky('s', 0, 0), node('n', 50, 50), sticky('h', 10, 10, { hidden: true }), container('f', 0, 0, 300, 300)]);
    render(<ElementsLayer />);
    expect(ids()).toEqual(['s', 'n', 'f']);
    expect(document.getElementById('elements-container')!.style.zIndex).toBe('10');
  });

  it('mounts far items only once the camera settles near them or leaves the margin', () => {
    // jsdom's window is 1024 x 768: the layer mounts what meets the view grown by half of it.
    seed([sticky('near', 100, 100), sticky('right', 1900, 100), sticky('far', 6000, 100)]);
    render(<ElementsLayer />);
    expect(ids()).toEqual(['near']);

    // A pan that stays inside the margin changes nothing until the camera settles.
    for (let i = 0; i < 10; i++) act(() => useBoardStore.getState().panBy(-40, 0));
    expect(ids()).toEqual(['near']);
    act(() => void vi.advanceTimersByTime(WORLD_SETTLE_MS + 16));
    expect(ids()).toEqual(['near', 'right']);

    // Jumping far past the margin mounts at once, without waiting to settle.
    act(() => useBoardStore.setState({ panX: -5800, targetPanX: -5800 }));
    expect(ids()).toEqual(['far']);

    // A selected item out of view is left out like any other, so a gesture on
    // a large selection renders only what can be seen; the edited item stays.
    act(() => useBoardStore.getState().select(['near']));
    expect(ids()).toEqual(['far']);
    act(() => useBoardStore.getState().setEditingTextId('near'));
    expect(ids()).toEqual(['near', 'far']);
  });

  it('brings a crowd of items that came into view in one go in batch by batch, nearest the middle first, in paint order', () => {
    // 30 x 30 cards on a 100 px grid: at zoom 1 only a corner is in view.
    const grid: BoardItem[] = [];
    for (let row = 0; row < 30; row++) for (let col = 0; col < 30; col++) grid.push(node(`g${row}-${col}`, col * 100, row * 100, { w: 50, h: 50 }));
    seed([...grid, node('picked', 2950, 2950, { w: 50, h: 50 })]);
    render(<ElementsLayer />);
    const atStart = ids().length;
    expect(atStart).toBeLessThan(MOUNT_BATCH);

    // Zooming out puts all 901 in view at once (in their far-away form).
    act(() => useBoardStore.setState({ zoom: 0.25, targetZoom: 0.25, panX: 0, panY: 0, targetPanX: 0, targetPanY: 0 }));
    const firstBatch = ids();
    expect(firstBatch.length).toBe(atStart + MOUNT_BATCH);
    // The middle of the view is world (2048, 1536): the card there is among the first, the far corner is not.
    expect(firstBatch).toContain('g15-20');
    expect(firstBatch).not.toContain('g29-29');

    // A selected item does not wait for its turn.
    act(() => useBoardStore.getState().select(['picked']));
    expect(ids()).toContain('picked');

    const before = ids().length;
    act(() => void vi.advanceTimersByTime(16));
    expect(ids().length).toBe(before + MOUNT_BATCH);
    act(() => void vi.advanceTimersByTime(16 * 5));
    const all = ids();
    expect(all.length).toBe(901);
    // Batches never change the paint order: the page holds the items in the board's order.
    const order = new Map(useBoardStore.getState().items.map((item, i) => [item.id, i]));
    expect(all.map((id) => order.get(id!))).toEqual([...all.map((id) => order.get(id!))].sort((a, b) => a! - b!));
  });

  it('keeps the items without shadows after an agent batch until its last mounting batch is in', () => {
    const grid: BoardItem[] = [];
    for (let row = 0; row < 30; row++) for (let col = 0; col < 50; col++) grid.push(node(`g${row}-${col}`, col * 100, row * 100, { w: 50, h: 50 }));
    seed(grid);
    render(<ElementsLayer />);
    const layer = document.getElementById('elements-container')!;
    const landing = () => layer.classList.contains(LANDING_CLASS);

    act(() => markLanding(true));
    expect(landing()).toBe(true);
    // The batch's last items come into view: the layer needs several frames for them.
    act(() => useBoardStore.setState({ zoom: 0.25, targetZoom: 0.25, panX: 0, panY: 0, targetPanX: 0, targetPanY: 0 }));
    act(() => markLanding(false));
    const frames: Array<[number, boolean]> = [];
    for (let frame = 0; frame < 8; frame++) {
      act(() => void vi.advanceTimersByTime(16));
      frames.push([ids().length, landing()]);
    }
    // On while anything waits; off from the frame the last batch came in.
    const firstDone = frames.findIndex(([count]) => count === grid.length);
    // Longer than the two frames the batch's own last render takes.
    expect(firstDone).toBeGreaterThan(2);
    expect(frames.map(([, on], i) => on === i < firstDone)).toEqual(frames.map(() => true));
  });
});

describe('the items an agent batch adds while it lands', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'] }));
  afterEach(() => vi.useRealTimers());

  const ids = () => Array.from(document.querySelectorAll('#elements-container > .board-item')).map((el) => el.getAttribute('data-item-id') ?? el.getAttribute('data-node-id') ?? el.querySelector('[data-item-id]')?.getAttribute('data-item-id'));

  it.each([
    { name: 'a pile of notes exactly on one another: those the top one hides take no share of a frame', turned: false },
    { name: 'a pile of notes each turned its own way: every one is seen and takes its share', turned: true },
  ])('$name', ({ turned }) => {
    // 50 cards in the upper half of the view, and a pile of 100 notes below its middle, all landed.
    const cards = Array.from({ length: 50 }, (_, i) => node(`c${i}`, (i % 10) * 100, Math.floor(i / 10) * 70, { w: 80, h: 50 }));
    const pile = Array.from({ length: 100 }, (_, i) => sticky(`p${i}`, 402, 430, turned ? { rotation: i + 1 } : {}));
    const batch = [...cards, ...pile];
    seed([]);
    const view = render(<ElementsLayer />);
    act(() => {
      markLanding(true);
      noteLandedItems(batch.map((item) => item.id));
      useBoardStore.setState({ items: batch });
    });
    act(() => markLanding(false));
    const seen = turned ? 150 : 51;
    const counts = [ids().length];
    while (counts.at(-1)! < seen && counts.length < 40) {
      act(() => void vi.advanceTimersByTime(16));
      counts.push(ids().length);
    }
    const steps = counts.map((n, i) => n - (counts[i - 1] ?? 0));
    expect(steps.slice(0, -1).every((n) => n === LANDING_MOUNT_BATCH)).toBe(true);
    expect(steps.at(-1)).toBeLessThanOrEqual(LANDING_MOUNT_BATCH);
    // What the page holds once it is in is what a fresh layer draws.
    for (let frame = 0; frame < 3; frame++) act(() => void vi.advanceTimersByTime(16));
    const landedPage = ids().sort();
    expect(landedPage).toHaveLength(seen);
    view.unmount();
    render(<ElementsLayer />);
    expect(ids().sort()).toEqual(landedPage);
  });

  it.each([
    { name: 'come in a smaller batch per frame than what a camera move brings', landed: true, perFrame: LANDING_MOUNT_BATCH },
    { name: 'are not told apart from others once no batch has noted them', landed: false, perFrame: MOUNT_BATCH },
  ])('$name', ({ landed, perFrame }) => {
    // 30 x 30 cards on a 100 px grid, all in view at zoom 0.25.
    const grid: BoardItem[] = [];
    for (let row = 0; row < 30; row++) for (let col = 0; col < 30; col++) grid.push(node(`g${row}-${col}`, col * 100, row * 100, { w: 50, h: 50 }));
    seed([], { zoom: 0.25, targetZoom: 0.25 });
    render(<ElementsLayer />);
    expect(ids()).toEqual([]);

    act(() => {
      if (landed) {
        markLanding(true);
        noteLandedItems(grid.map((item) => item.id));
      }
      useBoardStore.setState({ items: grid });
    });
    const counts = [ids().length];
    // The middle of the view is world (2048, 1536): the card there comes first, the far corner does not.
    expect(ids()).toContain('g15-20');
    expect(ids()).not.toContain('g29-29');
    if (landed) act(() => markLanding(false));
    while (counts.at(-1)! < grid.length && counts.length < 40) {
      act(() => void vi.advanceTimersByTime(16));
      counts.push(ids().length);
    }
    const steps = counts.map((n, i) => n - (counts[i - 1] ?? 0));
    expect(steps.slice(0, -1).every((n) => n === perFrame)).toBe(true);
    expect(steps.at(-1)).toBeLessThanOrEqual(perFrame);
    expect(counts.at(-1)).toBe(grid.length);
    // Once the layer has them all, the shadows come back and nothing is held as landed any more.
    for (let frame = 0; frame < 3; frame++) act(() => void vi.advanceTimersByTime(16));
    expect(document.getElementById('elements-container')!.classList.contains(LANDING_CLASS)).toBe(false);
    expect(isLandedItem('g0-0')).toBe(false);
  });

  it.each([
    { name: 'none landed: the first `batch`', landed: '', batch: 3, landedBatch: 1, take: 'abc' },
    { name: 'all landed: the first `landedBatch`', landed: 'abcdef', batch: 3, landedBatch: 2, take: 'ab' },
    { name: 'landed ones past their share are skipped, the others still come', landed: 'abd', batch: 4, landedBatch: 1, take: 'acef' },
    { name: 'the whole batch is never passed', landed: 'a', batch: 2, landedBatch: 5, take: 'ab' },
    { name: 'no share for landed ones', landed: 'bc', batch: 5, landedBatch: 0, take: 'adef' },
    { name: 'fewer waiting than either share', landed: 'b', batch: 10, landedBatch: 10, take: 'abcdef' },
  ])('one frame takes, in the given order: $name', ({ landed, batch, landedBatch, take }) => {
    const waiting = [...'abcdef'];
    expect(nextMounts(waiting, batch, landedBatch, (id) => landed.includes(id)).join('')).toBe(take);
  });
});

describe('items hidden under an opaque item above them', () => {
  const ids = () => Array.from(document.querySelectorAll('#elements-container > .board-item')).map((el) => el.getAttribute('data-node-id') ?? el.querySelector('[data-item-id]')?.getAttribute('data-item-id'));
  const text = (id: string, x: number, y: number, extra: Partial<BoardItem> = {}): BoardItem => ({ id, kind: 'text', x, y, w: 220, h: 220, text: 't', ...extra });
  const shape = (id: string, x: number, y: number, extra: Partial<BoardItem> = {}): BoardItem => {
    const w = extra.w ?? 220;
    const h = extra.h ?? 220;
    return { id, kind: 'shape', shape: 'rect', x, y, w, h, svgW: w, svgH: h, d: agentShapePath('rect', w, h), stroke: '#fff', strokeWidth: 2.5, fill: '#000', ...extra };
  };
  const store = () => useBoardStore.getState();

  it('leaves out a pile of notes under its top note, and brings each back when it is uncovered', () => {
    seed([sticky('a', 100, 100), sticky('b', 100, 100), sticky('c', 100, 100), sticky('apart', 400, 100)]);
    render(<ElementsLayer />);
    expect(ids()).toEqual(['c', 'apart']);

    // Moving the top note uncovers the one under it, which now hides the lowest.
    act(() => store().setItemsPositions([{ id: 'c', x: 130, y: 100 }], true));
    expect(ids()).toEqual(['b', 'c', 'apart']);
    act(() => store().undo());
    expect(ids()).toEqual(['c', 'apart']);
    act(() => store().removeItem('c'));
    expect(ids()).toEqual(['b', 'apart']);
    act(() => store().undo());
    expect(ids()).toEqual(['c', 'apart']);
    act(() => store().redo());
    expect(ids()).toEqual(['b', 'apart']);
    // A top note made see-through, resized or turned hides nothing any more.
    act(() => store().updateItemStyle('b', { bg: 'rgba(254, 240, 138, 0.5)' }));
    expect(ids()).toEqual(['a', 'b', 'apart']);
    act(() => store().updateItemStyle('b', { bg: '#fdba74', w: 200 }));
    expect(ids()).toEqual(['a', 'b', 'apart']);
    act(() => store().updateItemStyle('b', { w: 220, rotation: 10 }));
    expect(ids()).toEqual(['a', 'b', 'apart']);
    // Turned together, box for box, one still hides the other.
    act(() => store().updateItemStyle('a', { rotation: 10 }));
    expect(ids()).toEqual(['b', 'apart']);
  });

  it.each([
    { name: 'a note only partly covered', below: sticky('low', 100, 100), top: sticky('top', 110, 100), shown: ['low', 'top'] },
    { name: 'a note under a see-through note', below: sticky('low', 100, 100), top: sticky('top', 100, 100, { bg: '#fef08a80' }), shown: ['low', 'top'] },
    { name: 'a note under a note of a colour only the engine can read', below: sticky('low', 100, 100), top: sticky('top', 100, 100, { bg: 'var(--x)' }), shown: ['low', 'top'] },
    { name: 'a note under a turned note', below: sticky('low', 100, 100), top: sticky('top', 100, 100, { rotation: 15 }), shown: ['low', 'top'] },
    { name: 'a note under a shape', below: sticky('low', 100, 100), top: shape('top', 100, 100), shown: ['low', 'top'] },
    // A hidden item draws nothing (and is not in the page itself).
    { name: 'a note under a hidden note', below: sticky('low', 100, 100), top: sticky('top', 100, 100, { hidden: true }), shown: ['low'] },
    // A card casts a wider shadow than a note or a text box, and rounds its corners more.
    { name: 'a card under a note of its box', below: node('low', 100, 100, { w: 220, h: 220 }), top: sticky('top', 100, 100), shown: ['low', 'top'] },
    { name: 'a card under a text box of its box', below: node('low', 100, 100, { w: 220, h: 220 }), top: text('top', 100, 100), shown: ['low', 'top'] },
    { name: 'a note under a card of its box', below: sticky('low', 100, 100), top: node('top', 100, 100, { w: 220, h: 220 }), shown: ['low', 'top'] },
    { name: 'a card under a card', below: node('low', 100, 100), top: node('top', 100, 100, { color: '#27272a' }), shown: ['top'] },
    { name: 'a note under an opaque text box of its box', below: sticky('low', 100, 100), top: text('top', 100, 100, { highlight: 'rgb(255 255 255)' }), shown: ['top'] },
    { name: 'a note under a transparent text box', below: sticky('low', 100, 100), top: text('top', 100, 100, { highlight: 'transparent' }), shown: ['low', 'top'] },
    // A text box grows with its text past its box: it is never left out.
    { name: 'a text box under a text box', below: text('low', 100, 100), top: text('top', 100, 100), shown: ['low', 'top'] },
    // Within a larger box, rounded corners and shadows included.
    { name: 'a small note inside a note', below: sticky('low', 120, 110, { w: 100, h: 100 }), top: sticky('top', 100, 100), shown: ['top'] },
    { name: 'a card inside a note', below: node('low', 140, 140, { w: 100, h: 100 }), top: sticky('top', 100, 100), shown: ['top'] },
    { name: 'a card at the foot of a note, its shadow reaching past the note\'s', below: node('low', 110, 120, { w: 100, h: 200 }), top: sticky('top', 100, 100), shown: ['low', 'top'] },
    { name: 'a square-cornered part of a note in a rounder card\'s corner', below: sticky('low', 100, 100, { w: 100, h: 100 }), top: node('top', 100, 100, { w: 220, h: 220 }), shown: ['low', 'top'] },
    { name: 'a shape inside a note', below: shape('low', 110, 140, { w: 200, h: 140 }), top: sticky('top', 100, 100), shown: ['top'] },
    { name: 'a shape whose outline runs to the edge of a note', below: shape('low', 100, 140, { h: 140 }), top: sticky('top', 100, 100), shown: ['low', 'top'] },
    { name: 'a glowing shape inside a note', below: shape('low', 110, 140, { w: 200, h: 140, glow: true }), top: sticky('top', 100, 100), shown: ['low', 'top'] },
    { name: 'a turned shape inside a note', below: shape('low', 110, 140, { w: 200, h: 140, rotation: 5 }), top: sticky('top', 100, 100), shown: ['low', 'top'] },
    { name: 'a shape inside a turned note', below: shape('low', 110, 140, { w: 200, h: 140 }), top: sticky('top', 100, 100, { rotation: 5 }), shown: ['low', 'top'] },
  ])('$name', ({ below, top, shown }) => {
    seed([below, top]);
    render(<ElementsLayer />);
    expect(ids()).toEqual(shown);
  });

  it('keeps a hidden item that is selected, edited or the end of a connection being drawn', () => {
    seed([node('low', 100, 100), node('top', 100, 100)]);
    render(<ElementsLayer />);
    expect(ids()).toEqual(['top']);
    act(() => store().select(['low']));
    expect(ids()).toEqual(['low', 'top']);
    act(() => store().select([]));
    expect(ids()).toEqual(['top']);
    act(() => store().setEditingTextId('low:title'));
    expect(ids()).toEqual(['low', 'top']);
    act(() => store().setEditingTextId(null));
    act(() => store().startConnecting('low', 'right', 300, 200));
    expect(ids()).toEqual(['low', 'top']);
  });

  it("keeps a card whose title is being edited when a card lands on it", () => {
    seed([node('low', 100, 100)]);
    render(<ElementsLayer />);
    // The title is edited in the card's own state, not the store's.
    act(() => void fireEvent.doubleClick(document.querySelector('[data-node-id="low"] [title="Double-click to edit title"]')!));
    const input = document.querySelector<HTMLInputElement>('[data-node-id="low"] input[aria-label="Node title"]')!;
    expect(document.activeElement).toBe(input);
    act(() => useBoardStore.setState({ items: [...store().items, node('top', 100, 100)] }));
    expect(ids()).toEqual(['low', 'top']);
    expect(document.activeElement).toBe(input);
  });

  it('keeps a pile of cards hidden in either theme (their shadows change with it)', () => {
    seed([node('low', 100, 100), node('top', 100, 100)], { theme: 'light' });
    render(<ElementsLayer />);
    expect(ids()).toEqual(['top']);
    act(() => store().toggleTheme());
    expect(store().theme).toBe('dark');
    expect(ids()).toEqual(['top']);
  });
});
