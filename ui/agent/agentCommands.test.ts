import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, render } from '@testing-library/react';
import { createElement } from 'react';
import { initialBoardState, useBoardStore } from '../board/store';
import { initialWith, node } from '../board/storeTestKit';
import { LANDING_CLASS, isLandedItem } from '../board/items/transforming';
import { SAVE_DELAY_MS, STORAGE_KEYS } from '../board/document';
import type { BoardItem } from '../board/types';
import {
  agentPlacement,
  agentReportNotice,
  agentShapePath,
  newAgentRunScope,
  resetAgentPlacementForTests,
  runAgentCommand,
  runAgentPayload,
  runAgentPayloadReport,
  FRAME_WAIT_MS,
  LANDING_SLICE_MS,
  SLICE_MS,
  type AgentCommand,
} from './agentCommands';

// jsdom's window is 1024 x 768: with the camera at rest the view's centre is (512, 384).
const CX = 512;
const CY = 384;

function reset(items: BoardItem[] = []) {
  useBoardStore.setState({ ...initialBoardState(initialWith(items)), zoom: 1, panX: 0, panY: 0 });
  resetAgentPlacementForTests();
}

const state = () => useBoardStore.getState();
const last = () => state().items[state().items.length - 1];
const run = (cmd: Record<string, unknown>) => runAgentCommand(cmd as AgentCommand);

beforeEach(() => reset());

describe('agentPlacement', () => {
  it('cascades six steps of 32 right and 24 down from the view centre, then starts over', () => {
    const offsets = Array.from({ length: 7 }, () => {
      const p = agentPlacement(220, 220);
      return [p.x - (CX - 110), p.y - (CY - 110)];
    });
    expect(offsets).toEqual([[0, 0], [32, 24], [64, 48], [96, 72], [128, 96], [160, 120], [0, 0]]);
  });

  it('reads the camera and never divides by a zoom under 0.1', () => {
    useBoardStore.setState({ panX: 100, panY: -50, zoom: 0.02 });
    expect(agentPlacement(0, 0)).toEqual({ x: Math.round((CX - 100) / 0.1), y: Math.round((CY + 50) / 0.1) });
  });
});

describe('item actions: defaults and positions', () => {
  it.each([
    ['add_node', { kind: 'node', w: 220, h: 200, title: 'Topic', text: '', color: '#b289ef' }],
    ['add_sticky', { kind: 'sticky', w: 220, h: 220, text: '', bg: '#b289ef' }],
    ['add_text', { kind: 'text', w: 280, h: 70, text: '', fontSize: 24, color: '#09090b', highlight: '#b289ef' }],
  ])('%s without fields takes its defaults at the placement', async (action, expected) => {
    await run({ action });
    const item = last();
    expect(item).toMatchObject(expected);
    expect({ x: item.x, y: item.y }).toEqual({ x: Math.round(CX - item.w / 2), y: Math.round(CY - item.h / 2) });
    expect(item).not.toHaveProperty('align');
  });

  it.each([
    ['empty texts take the defaults; a size of 0 stays 0', { title: '', text: null, color: false, w: 0, h: null }, { title: 'Topic', text: '', color: '#b289ef', w: 0, h: 200 }],
    ['both coordinates are rounded, a null counts as 0', { x: 10.6, y: null }, { x: 11, y: 0 }],
  ])('add_node: %s', async (_name, fields, expected) => {
    await run({ action: 'add_node', ...fields });
    expect(last()).toMatchObject(expected);
  });

  it('add_node with only x is placed by the cascade', async () => {
    await run({ action: 'add_node', x: 5 });
    expect(last()).toMatchObject({ x: CX - 110, y: CY - 100 });
  });

  it('add_node with a parentId connects from the parent in the node colour', async () => {
    reset([node('p', 0, 0)]);
    await run({ action: 'add_node', id: 'c', parentId: 'p', color: '#22c55e', x: 300, y: 0 });
    expect(state().connections).toEqual([
      expect.objectContaining({ fromId: 'p', toId: 'c', fromSide: 'right', toSide: 'left', color: '#22c55e' }),
    ]);
  });

  it('add_board makes the container under a store-made id', async () => {
    await run({ action: 'add_board', id: 'mine', x: 1, y: 2 });
    expect(last()).toMatchObject({ kind: 'board', title: 'Board', x: 1, y: 2, w: 640, h: 420 });
    expect(last().id).not.toBe('mine');
  });
});

describe('add_shape', () => {
  it.each([
    ['circle', {}, 200, 200, 'M 0 100 a 100 100 0 1 0 200 0 a 100 100 0 1 0 -200 0 Z'],
    ['oval', { w: 100 }, 100, 140, 'M 0 70 a 50 70 0 1 0 100 0 a 50 70 0 1 0 -100 0 Z'],
    ['line', {}, 200, 140, 'M 8 70 L 192 70'],
    [
      'hexagon',
      {},
      200,
      140,
      'M 20 0 H 180 A 20 20 0 0 1 200 20 V 120 A 20 20 0 0 1 180 140 H 20 A 20 20 0 0 1 0 120 V 20 A 20 20 0 0 1 20 0 Z',
    ],
    ['rect', { w: 10, h: 30 }, 10, 30, 'M 4 0 H 6 A 4 4 0 0 1 10 4 V 26 A 4 4 0 0 1 6 30 H 4 A 4 4 0 0 1 0 26 V 4 A 4 4 0 0 1 4 0 Z'],
  ])('%s %j is %d x %d with its outline', async (shape, size, w, h, d) => {
    await run({ action: 'add_shape', shape, ...size, x: 0, y: 0 });
    expect(last()).toMatchObject({ kind: 'shape', w, h, svgW: w, svgH: h, d, stroke: '#b289ef', fill: 'none', strokeWidth: 2.5 });
  });

  it('an arrow runs along the middle line of its own box, head at the right', () => {
    const d = agentShapePath('arrow', 200, 100);
    expect(d.startsWith('M0 50 C')).toBe(true);
    const pairs = [...d.matchAll(/(-?[\d.e-]+) (-?[\d.e-]+)/g)].map((m) => [Number(m[1]), Number(m[2])]);
    for (const [x, y] of pairs) {
      expect(x).toBeGreaterThanOrEqual(0);
      expect(x).toBeLessThanOrEqual(200);
      expect(y).toBeGreaterThan(30);
      expect(y).toBeLessThan(70);
    }
    expect(d).toContain('M200 50 L');
  });
});

describe('add_image', () => {
  class LoadingImage {
    naturalWidth = 640;
    naturalHeight = 480;
    onload: (() => void) | null = null;
    onerror: (() => void) | null = null;
    set src(_value: string) {
      queueMicrotask(() => this.onload?.());
    }
  }

  it.each([
    ['both sides given are the size', { w: 300, h: 50 }, 300, 50],
    ['a missing height takes the natural height unchanged', { w: 300 }, 300, 480],
    ['no size is the natural size', {}, 640, 480],
  ])('%s', async (_name, size, w, h) => {
    vi.stubGlobal('Image', LoadingImage);
    await run({ action: 'add_image', src: 'data:image/png;base64,AAAA', x: 0, y: 0, ...size });
    vi.unstubAllGlobals();
    expect(last()).toMatchObject({ kind: 'image', w, h, src: 'data:image/png;base64,AAAA' });
  });

  it('without a src adds nothing', async () => {
    await run({ action: 'add_image', src: '' });
    expect(state().items).toEqual([]);
  });

  it('a remote picture the host cannot fetch keeps its address', async () => {
    await run({ action: 'add_image', src: 'HTTPS://example.com/a.png', w: 10, h: 10 });
    expect(last().src).toBe('HTTPS://example.com/a.png');
  });
});

describe('connections, updates and deletes', () => {
  beforeEach(() => reset([node('a', 0, 0), node('b', 400, 0)]));

  it('connect takes its defaults; an existing pair in the other direction adds nothing', async () => {
    await run({ action: 'connect', fromId: 'a', toId: 'b', label: 'why' });
    expect(state().connections).toEqual([
      expect.objectContaining({ fromId: 'a', toId: 'b', fromSide: 'right', toSide: 'left', color: '#b289ef', label: 'why' }),
    ]);
    await run({ action: 'connect', fromId: 'b', toId: 'a' });
    await run({ action: 'connect', fromId: 'a' });
    expect(state().connections).toHaveLength(1);
  });

  it('update_item merges the patch but never changes what the item is', async () => {
    await run({ action: 'update_item', id: 'a', patch: { title: 'Renamed', kind: 'sticky', id: 'zzz' } });
    expect(state().items[0]).toMatchObject({ id: 'a', kind: 'node', title: 'Renamed' });
  });

  it('update_item reaches a locked item; delete_item removes the item and its connections', async () => {
    reset([node('a', 0, 0, { locked: true }), node('b', 400, 0)]);
    await run({ action: 'update_item', id: 'a', patch: { color: '#ef4444' } });
    await run({ action: 'connect', fromId: 'a', toId: 'b' });
    await run({ action: 'delete_item', id: 'b' });
    expect(state().items.map((i) => [i.id, i.color])).toEqual([['a', '#ef4444']]);
    expect(state().connections).toEqual([]);
  });

  it('within a payload a given id names the item stored under it, even when the store renamed it', async () => {
    // "a" is taken already: the store keeps the new node under another id.
    await runAgentPayload({
      commands: [
        { action: 'add_node', id: 'a', title: 'New A', x: 0, y: 300 },
        { action: 'add_node', id: 'child', parentId: 'a', x: 300, y: 300 },
        { action: 'connect', fromId: 'a', toId: 'b' },
        { action: 'update_item', id: 'a', patch: { text: 'patched' } },
      ],
    });
    const fresh = state().items.find((i) => i.title === 'New A')!;
    expect(fresh.id).not.toBe('a');
    expect(fresh.text).toBe('patched');
    expect(state().items.find((i) => i.id === 'a')!.text).toBe('');
    expect(state().connections.map((c) => [c.fromId, c.toId])).toEqual([
      [fresh.id, 'child'],
      [fresh.id, 'b'],
    ]);
    await runAgentPayload({ commands: [{ action: 'add_node', id: 'a', x: 0, y: 0 }, { action: 'delete_item', id: 'a' }] });
    expect(state().items.some((i) => i.id === 'a')).toBe(true);
  });
});

describe('create_mindmap', () => {
  it('builds the root and two children in the depth colours, connected right to left, then lays them out once', async () => {
    const layout = vi.spyOn(useBoardStore.getState(), 'autoLayoutMindMap');
    await run({
      action: 'create_mindmap',
      x: 0,
      y: 0,
      root: { id: 'r', title: 'Root', children: [{ title: 'One' }, { title: 'Two', color: '#ef4444' }] },
    });
    expect(layout).toHaveBeenCalledTimes(1);
    const items = state().items;
    expect(items.map((i) => [i.title, i.color, i.w, i.h])).toEqual([
      ['Root', '#b289ef', 220, 160],
      ['One', '#06b6d4', 220, 160],
      ['Two', '#ef4444', 220, 160],
    ]);
    expect(state().connections.map((c) => [c.fromId, c.toId, c.fromSide, c.toSide, c.color])).toEqual([
      ['r', items[1].id, 'right', 'left', '#06b6d4'],
      ['r', items[2].id, 'right', 'left', '#ef4444'],
    ]);
  });

  it('the depth colours repeat after five levels', async () => {
    let entry: Record<string, unknown> = { title: 'L5' };
    for (let depth = 4; depth >= 0; depth--) entry = { title: `L${depth}`, children: [entry] };
    await run({ action: 'create_mindmap', root: entry, x: 0, y: 0 });
    expect(state().items.map((i) => i.color)).toEqual(['#b289ef', '#06b6d4', '#22c55e', '#f97316', '#ec4899', '#b289ef']);
  });
});

describe('board-wide actions', () => {
  it.each([
    ['set_title with text renames the board', { action: 'set_title', title: '  Plan ' }, () => state().title, 'Plan'],
    ['set_title without text does nothing', { action: 'set_title', title: '' }, () => state().title, 'Board 1'],
    ['set_theme to the current theme does nothing', { action: 'set_theme', theme: 'dark' }, () => state().theme, 'dark'],
    ['set_theme with any other value toggles', { action: 'set_theme', theme: 'blue' }, () => state().theme, 'light'],
    ['clear_board empties the board', { action: 'clear_board' }, () => state().items.length, 0],
    ['an unknown action does nothing', { action: 'fly' }, () => state().items.length, 1],
  ])('%s', async (_name, cmd, read, expected) => {
    reset([node('a')]);
    await run(cmd);
    expect(read()).toBe(expected);
  });
});

describe('runAgentPayload and its notice', () => {
  it('skips entries without a string action but counts them', async () => {
    const count = await runAgentPayload({ commands: [{ action: 'add_node' }, { title: 'x' }, { action: 'add_sticky' }] });
    expect(count).toBe(3);
    expect(state().items.map((i) => i.kind)).toEqual(['node', 'sticky']);
    expect(agentReportNotice({ count, applied: 2, failures: [] })).toBe('AI Agent applied 3 actions');
  });

  it.each([
    [{ count: 1, applied: 1, failures: [] }, 'AI Agent updated canvas'],
    [{ count: 0, applied: 0, failures: [] }, null],
  ])('notice for %j', (report, text) => {
    expect(agentReportNotice(report)).toBe(text);
  });

  it('a failing command is reported, and the rest of the payload still runs', async () => {
    // A null child cannot be read: the mind map fails after its root.
    const report = await runAgentPayloadReport({
      commands: [
        { action: 'add_node', title: 'first' },
        { action: 'create_mindmap', root: { title: 'R', children: [null] } },
        { action: 'add_sticky', text: 'third' },
      ],
    });
    expect(report).toMatchObject({ count: 3, applied: 2, failures: [{ index: 2, action: 'create_mindmap' }] });
    expect(state().items.map((i) => i.title ?? i.text)).toEqual(['first', 'R', 'third']);
    expect(agentReportNotice(report)).toBe('AI Agent applied 2 of 3 actions; failed: #2 create_mindmap');
  });

  it('a single command is a payload of one', async () => {
    expect(await runAgentPayload({ action: 'add_node', commands: 'x' })).toBe(1);
    expect(state().items).toHaveLength(1);
  });
});

describe('a batch that lands over several frames', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame'] }));
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    document.getElementById('elements-container')?.remove();
  });

  it.each([
    { name: 'longer than a slice: the items leave out their shadows from its first yield until two frames after its end', step: 5, during: true },
    { name: 'within one slice: the items keep their shadows throughout', step: 0, during: false },
  ])('$name', async ({ step, during }) => {
    const layer = document.body.appendChild(Object.assign(document.createElement('div'), { id: 'elements-container' }));
    const landing = () => layer.classList.contains(LANDING_CLASS);
    // Each reading of the clock is `step` ms after the last.
    let t = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (t += step));
    const seen: boolean[] = [];
    const stop = useBoardStore.subscribe(() => seen.push(landing()));
    await runAgentPayload({ commands: Array.from({ length: 12 }, (_, i) => ({ action: 'add_sticky', id: `s${i}`, x: i * 10, y: 0 })) });
    stop();
    expect(state().items).toHaveLength(12);
    expect(seen[0]).toBe(false);
    expect(seen.at(-1)).toBe(during);
    // The layer renders the last items in the frames after the batch; the shadows come back after them.
    expect(landing()).toBe(during);
    vi.advanceTimersByTime(16);
    expect(landing()).toBe(during);
    vi.advanceTimersByTime(16);
    expect(landing()).toBe(false);
  });
});

describe('the slices of a long batch', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame'] }));
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });

  it.each([
    { name: 'a batch that fits one slice runs in one go and holds none of its items back', n: SLICE_MS },
    { name: 'a longer batch yields after a first slice, then after each shorter slice, and holds its items back', n: 3 * SLICE_MS + 5 },
    { name: 'a batch just past one slice yields once', n: SLICE_MS + 1 },
  ])('$name', async ({ n }) => {
    // A hidden window draws no frames: the batch yields to the page's messages.
    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    // Every command takes a millisecond.
    let t = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => t);
    const stop = useBoardStore.subscribe((now, before) => {
      if (now.items.length !== before.items.length) t += 1;
    });
    // The number of items in the store at each yield to the page.
    const yields: number[] = [];
    const Channel = globalThis.MessageChannel;
    vi.stubGlobal(
      'MessageChannel',
      class extends Channel {
        constructor() {
          super();
          yields.push(state().items.length);
        }
      },
    );
    const noted: boolean[] = [];
    const report = await runAgentPayloadReport({ commands: Array.from({ length: n }, (_, i) => ({ action: 'add_sticky', id: `s${i}`, x: i * 10, y: 0 })) });
    stop();
    for (let i = 0; i < n; i++) noted.push(isLandedItem(`s${i}`));
    expect(report.applied).toBe(n);
    // A slice ends once its commands took longer than its limit: the first the
    // longer one, every later one the landing one.
    const expected: number[] = [];
    let start = 0;
    for (let k = 1; k <= n; k++) {
      if (k - start > (expected.length === 0 ? SLICE_MS : LANDING_SLICE_MS)) {
        expected.push(k);
        start = k;
      }
    }
    expect(yields).toEqual(expected);
    // Until the layer has taken them in, every item of a batch that yielded counts as landed, those of its first slice too.
    expect(noted).toEqual(noted.map(() => expected.length > 0));
    for (let frame = 0; frame < 3; frame++) vi.advanceTimersByTime(16);
    expect(isLandedItem('s0')).toBe(false);
  });
});

describe('between two slices of a batch in a visible window', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'] }));
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });

  it.each([
    // The fake clock draws a frame every 16 ms; the timer set in it runs a moment later.
    { name: 'the next slice waits for the next frame, then for the timers already due', frames: true, still: 15, goneOn: 17 },
    { name: 'a page that draws no frame goes on after the longest wait', frames: false, still: FRAME_WAIT_MS - 1, goneOn: FRAME_WAIT_MS },
  ])('$name', async ({ frames, still, goneOn }) => {
    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('visible');
    if (!frames) vi.stubGlobal('requestAnimationFrame', () => 0);
    let t = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => t);
    const stop = useBoardStore.subscribe((now, before) => {
      if (now.items.length !== before.items.length) t += 1;
    });
    const n = 2 * SLICE_MS;
    const done = runAgentPayloadReport({ commands: Array.from({ length: n }, (_, i) => ({ action: 'add_sticky', id: `w${i}`, x: i * 10, y: 0 })) });
    const first = SLICE_MS + 1;
    await vi.advanceTimersByTimeAsync(still);
    expect(state().items).toHaveLength(first);
    await vi.advanceTimersByTimeAsync(goneOn - still);
    expect(state().items.length).toBeGreaterThan(first);
    await vi.advanceTimersByTimeAsync(10 * FRAME_WAIT_MS);
    expect((await done).applied).toBe(n);
    stop();
  });
});

describe('the commands of one slice, as one update for the components', () => {
  // Items and connections with ids replaced by positions (the store makes up
  // some ids), with the undo stacks and the selection.
  function outcome() {
    const s = state();
    const at = (id: string) => s.items.findIndex((i) => i.id === id);
    return {
      items: s.items.map((i) => [i.kind, i.x, i.y, i.title ?? i.text, i.color ?? i.bg]),
      connections: s.connections.map((c) => [at(c.fromId), at(c.toId), c.color]),
      selected: s.selectedIds.map(at),
      past: s.past.length,
      pastConnections: s.pastConnections.length,
      undone: s.past.at(-1)?.map((i) => at(i.id)),
    };
  }

  /** A component that notes every state its selector is shown. */
  function Watcher({ seen }: { seen: Set<unknown> }) {
    useBoardStore((s) => {
      seen.add(s);
      return s.items.length;
    });
    return null;
  }

  it.each([
    {
      name: 'a later command connects items an earlier one added',
      commands: [
        { action: 'add_node', id: 'n1', x: 0, y: 0 },
        { action: 'add_sticky', id: 'n2', x: 300, y: 0 },
        { action: 'connect', fromId: 'n1', toId: 'n2', color: '#06b6d4' },
      ],
    },
    {
      name: 'a node finds the parent an earlier command added',
      commands: [
        { action: 'add_node', id: 'p', x: 0, y: 0 },
        { action: 'add_node', id: 'c', parentId: 'p', x: 300, y: 0, color: '#22c55e' },
      ],
    },
    {
      name: 'an update and a delete reach items of the same slice',
      commands: [
        { action: 'add_text', id: 't', text: 'first', x: 0, y: 0 },
        { action: 'add_node', id: 'gone', x: 300, y: 0 },
        { action: 'connect', fromId: 't', toId: 'gone' },
        { action: 'update_item', id: 't', patch: { text: 'second', x: 50 } },
        { action: 'delete_item', id: 'gone' },
      ],
    },
    {
      name: 'a renamed id names the new item for the rest of the slice',
      commands: [
        { action: 'add_node', id: 'a', title: 'New A', x: 0, y: 300 },
        { action: 'update_item', id: 'a', patch: { title: 'Patched A' } },
        { action: 'connect', fromId: 'b', toId: 'a' },
        { action: 'add_shape', id: 's', shape: 'circle', x: 600, y: 0 },
      ],
    },
  ])('$name: the same board and undo steps as one command at a time, the components told once', async ({ commands }) => {
    const before = [node('a', 0, 0), node('b', 400, 0)];
    reset(before);
    const scope = newAgentRunScope();
    for (const cmd of commands) await runAgentCommand(cmd as AgentCommand, scope);
    const oneByOne = outcome();

    reset(before);
    const seen = new Set<unknown>();
    const view = render(createElement(Watcher, { seen }));
    const updates: unknown[] = [];
    const stop = useBoardStore.subscribe((s) => updates.push(s));
    const initial = state();
    await act(() => runAgentPayload({ commands }));
    stop();
    view.unmount();

    expect(outcome()).toEqual(oneByOne);
    // The store's own subscribers hear of every command's update; the
    // component saw the board before the slice and after it, nothing between.
    expect(updates.length).toBeGreaterThanOrEqual(commands.length);
    expect([...seen]).toEqual([initial, state()]);
  });
});

describe('the save of a batch', () => {
  beforeEach(() => {
    localStorage.clear();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  });
  afterEach(() => vi.useRealTimers());

  const saved = (key: string) => JSON.parse(localStorage.getItem(key) ?? 'null');

  it.each([
    {
      name: 'adds and a connection are saved as the board holds them',
      commands: [
        { action: 'add_node', id: 'n', x: 0, y: 0 },
        { action: 'add_text', id: 't', x: 300, y: 0 },
        { action: 'connect', fromId: 'n', toId: 't' },
      ],
      items: ['n', 't'],
      connections: 1,
      panX: 0,
    },
    {
      name: 'a deleted item is not saved',
      commands: [
        { action: 'add_node', id: 'n', x: 0, y: 0 },
        { action: 'add_sticky', id: 's', x: 300, y: 0 },
        { action: 'delete_item', id: 'n' },
      ],
      items: ['s'],
      connections: 0,
      panX: 0,
    },
    {
      // The view a batch moves after its last edit is not what saved that edit.
      name: 'the save holds the view as it was at the last edit',
      commands: [
        { action: 'add_node', id: 'n', x: 5000, y: 5000 },
        { action: 'reset_view' },
      ],
      items: ['n'],
      connections: 0,
      panX: 0,
    },
  ])('$name', async ({ commands, items, connections, panX }) => {
    await runAgentPayload({ commands });
    expect(saved(STORAGE_KEYS.items)).toBeNull();
    vi.advanceTimersByTime(SAVE_DELAY_MS);
    expect(saved(STORAGE_KEYS.items).map((i: BoardItem) => i.id)).toEqual(items);
    expect(saved(STORAGE_KEYS.connections)).toHaveLength(connections);
    expect(saved(STORAGE_KEYS.boards)[0].panX).toBe(panX);
  });

  it('a batch that edits nothing saves nothing', async () => {
    await runAgentPayload({ commands: [{ action: 'delete_item', id: 'none' }, { action: 'no_such_action' }, { action: 'set_title' }] });
    vi.advanceTimersByTime(10 * SAVE_DELAY_MS);
    expect(saved(STORAGE_KEYS.items)).toBeNull();
  });
});
