import { afterEach, describe, expect, it, vi } from 'vitest';
import { initialBoardState, useBoardStore } from './store';
import { initialWith, link, node } from './storeTestKit';
import { SAVE_DELAY_MS } from './document';
import { WARM_UP_ATTRIBUTE, warmUpBoardRendering, warmUpSample } from './warmUp';
import type { BoardItem } from './types';

const sticky = (id: string): BoardItem => ({ id, kind: 'sticky', x: 300, y: 0, w: 220, h: 220, text: 'note', bg: '#b289ef' });

afterEach(() => {
  localStorage.clear();
});

describe('the drawing rehearsal after the start', () => {
  it('holds one record of each kind an agent adds, and connections between them, under ids no board holds', () => {
    const { items, connections } = warmUpSample();
    expect(new Set(items.map((i) => i.kind))).toEqual(new Set(['node', 'sticky', 'text', 'shape', 'board']));
    const ids = new Set(items.map((i) => i.id));
    expect(connections.length).toBeGreaterThan(0);
    for (const c of connections) expect(ids.has(c.fromId) && ids.has(c.toId)).toBe(true);
    for (const id of [...ids, ...connections.map((c) => c.id)]) expect(id).toMatch(/^\0/);
  });

  it.each([
    { name: 'an empty board', items: [] as BoardItem[], connections: [], selected: [] as string[], editing: null },
    { name: 'a board with items, a connection, a selection and an open editor', items: [node('a'), sticky('b')], connections: [link('c', 'a', 'b')], selected: ['a'], editing: 'b' },
  ])('draws the sample out of sight and leaves $name as it was: no update, no save, nothing left in the page', async ({ items, connections, selected, editing }) => {
    useBoardStore.setState({ ...initialBoardState(initialWith(items, connections)), selectedIds: selected, editingTextId: editing });
    const before = useBoardStore.getState();
    const updates = vi.fn();
    const stop = useBoardStore.subscribe(updates);
    const drawn: number[] = [];
    const watch = new MutationObserver(() => {
      const box = document.querySelector(`[${WARM_UP_ATTRIBUTE}]`);
      if (box) drawn.push(box.querySelectorAll('.board-item').length);
    });
    watch.observe(document.body, { childList: true, subtree: true });
    await warmUpBoardRendering();
    watch.disconnect();
    // Each sample item was drawn, as it is and selected.
    expect(Math.max(0, ...drawn)).toBe(2 * warmUpSample().items.length);
    await new Promise((r) => setTimeout(r, SAVE_DELAY_MS + 50));
    stop();
    expect(updates).not.toHaveBeenCalled();
    expect(useBoardStore.getState()).toBe(before);
    expect(localStorage.length).toBe(0);
    expect(document.querySelector(`[${WARM_UP_ATTRIBUTE}]`)).toBeNull();
    expect(document.body.innerHTML).not.toContain('warm-up-');
  });

  it('takes its box away even when drawing the sample fails', async () => {
    const host = document.body.appendChild(document.createElement('div'));
    // The box's layout cannot be read: the read in between throws.
    const spy = vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function (this: HTMLElement) {
      if (this.hasAttribute(WARM_UP_ATTRIBUTE)) throw new Error('no layout');
      return 0;
    });
    await expect(warmUpBoardRendering(host)).rejects.toThrow('no layout');
    spy.mockRestore();
    expect(host.childElementCount).toBe(0);
    host.remove();
  });

  it.each([
    { name: 'runs once after the first frame', skipFirst: false, outcome: 'drawn', layoutReads: 1 },
    { name: 'is dropped when a batch arrives before it started', skipFirst: true, outcome: 'skipped', layoutReads: 0 },
  ])('$name', async ({ skipFirst, outcome, layoutReads }) => {
    vi.resetModules();
    const warmUp = await import('./warmUp');
    const render = vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get');
    if (skipFirst) warmUp.skipBoardWarmUp();
    const first = warmUp.scheduleBoardWarmUp();
    expect(warmUp.scheduleBoardWarmUp()).toBe(first);
    expect(await first).toBe(outcome);
    // The box's layout is read once per rehearsal; asked for again, it does not run again.
    const reads = render.mock.contexts.filter((el) => (el as HTMLElement).hasAttribute?.(warmUp.WARM_UP_ATTRIBUTE)).length;
    expect(reads).toBe(layoutReads);
    expect(await warmUp.scheduleBoardWarmUp()).toBe(outcome);
  });

  it('waits for the first paint with content where the engine reports paints', async () => {
    vi.resetModules();
    const warmUp = await import('./warmUp');
    let report: ((list: { getEntriesByName: (name: string) => unknown[] }) => void) | null = null;
    vi.stubGlobal(
      'PerformanceObserver',
      Object.assign(
        class {
          constructor(callback: typeof report) {
            report = callback;
          }
          observe() {}
          disconnect() {
            report = null;
          }
        },
        { supportedEntryTypes: ['paint'] },
      ),
    );
    const paints = (...names: string[]) => ({ getEntriesByName: (name: string) => names.filter((n) => n === name) });
    let outcome: string | null = null;
    void warmUp.scheduleBoardWarmUp().then((o) => (outcome = o));
    const inPage = () => document.querySelector(`[${warmUp.WARM_UP_ATTRIBUTE}]`) !== null;
    await new Promise((r) => setTimeout(r, 100));
    expect([inPage(), outcome]).toEqual([false, null]);
    // The first paint of the empty page is not the one it waits for.
    report!(paints('first-paint'));
    await new Promise((r) => setTimeout(r, 100));
    expect([inPage(), outcome]).toEqual([false, null]);
    report!(paints('first-contentful-paint'));
    await vi.waitFor(() => expect(outcome).toBe('drawn'));
    expect(report).toBeNull();
    vi.unstubAllGlobals();
  });
});
