import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { WORLD_SETTLE_MS } from './canvasView';
import { connectionAnchor, connectionCurve } from './geometry';
import { ConnectionsLayer } from './connectionsLayer';
import { LANDING_CLASS, markLanding } from './items/transforming';
import { initialBoardState, useBoardStore } from './store';
import { initialWith, node } from './storeTestKit';
import type { BoardItem, Connection } from './types';

// Counts curve computations while keeping the real geometry, so the tests
// can tell which connections a change redrew.
vi.mock('./geometry', async (importOriginal) => {
  const real = await importOriginal<typeof import('./geometry')>();
  return { ...real, connectionCurve: vi.fn(real.connectionCurve) };
});

const sticky = (id: string, x: number, y: number, extra: Partial<BoardItem> = {}): BoardItem => ({
  id,
  kind: 'sticky',
  x,
  y,
  w: 220,
  h: 220,
  text: '',
  ...extra,
});

const conn = (id: string, fromId: string, toId: string, extra: Partial<Connection> = {}): Connection => ({
  id,
  fromId,
  fromSide: 'right',
  toId,
  toSide: 'left',
  color: '#b289ef',
  ...extra,
});

function seed(items: BoardItem[], connections: Connection[]) {
  useBoardStore.setState(initialBoardState(initialWith(items, connections)));
}

const store = () => useBoardStore.getState();
const layer = () => document.getElementById('connections-layer');
const group = (id: string) => document.querySelector<SVGGElement>(`g.connection-group[data-connection-id="${id}"]`);
const part = (id: string, name: 'line' | 'glow') => group(id)?.querySelector<SVGPathElement>(`path[data-part="${name}"]`) ?? null;
const hitPath = (id: string) => group(id)!.querySelector('path')!;
const labelPill = (id: string) => document.querySelector<HTMLElement>(`[data-connection-label="${id}"]`);

/** The curve the layer must draw for a connection, straight from the geometry. */
function expectedCurve(c: Connection) {
  const from = store().items.find((i) => i.id === c.fromId)!;
  const to = store().items.find((i) => i.id === c.toId)!;
  return connectionCurve(connectionAnchor(from, c.fromSide, to), connectionAnchor(to, c.toSide, from));
}

const A = node('a', 0, 0);
const B = sticky('b', 600, 40);
const C = node('c', 0, 500);

beforeEach(() => {
  seed([A, B, C], [conn('ab', 'a', 'b'), conn('cb', 'c', 'b', { color: '#ef4444', toSide: 'auto' })]);
});

describe('layer presence', () => {
  it('exists only while there is a connection or a connection drag', () => {
    seed([A, B], []);
    render(<ConnectionsLayer />);
    expect(layer()).toBeNull();

    act(() => store().startConnecting('a', 'right', 212, 100));
    expect(layer()).not.toBeNull();
    act(() => store().cancelConnecting());
    expect(layer()).toBeNull();

    act(() => store().addConnection(conn('ab', 'a', 'b')));
    expect(layer()!.localName).toBe('svg');
    act(() => store().removeConnection('ab'));
    expect(layer()).toBeNull();
  });

  it('is a 1 x 1 layer at the world origin above the items that takes no pointer events', () => {
    render(<ConnectionsLayer />);
    const svg = layer()!;
    expect(svg.classList.contains('connections-layer')).toBe(true);
    expect(svg.style).toMatchObject({
      position: 'absolute',
      left: '0px',
      top: '0px',
      width: '1px',
      height: '1px',
      overflow: 'visible',
      zIndex: '11',
      pointerEvents: 'none',
    });
    const markers = [...svg.querySelectorAll('marker')].map((m) => ({
      id: m.id,
      size: [m.getAttribute('markerWidth'), m.getAttribute('markerHeight')],
      ref: [m.getAttribute('refX'), m.getAttribute('refY')],
      viewBox: m.getAttribute('viewBox'),
      orient: m.getAttribute('orient'),
      units: m.getAttribute('markerUnits'),
      d: m.querySelector('path')!.getAttribute('d'),
      fill: m.querySelector('path')!.getAttribute('fill'),
    }));
    const common = { ref: ['8', '5'], viewBox: '0 0 10 10', orient: 'auto-start-reverse', units: 'strokeWidth', d: 'M 0 1.5 L 8 5 L 0 8.5 z' };
    expect(markers).toEqual([
      { id: 'conn-arrow', size: ['7', '7'], fill: '#b289ef', ...common },
      { id: 'conn-arrow-selected', size: ['8', '8'], fill: '#ffffff', ...common },
    ]);
    // Markers first, then the groups in array order.
    expect([...svg.children].map((el) => el.getAttribute('data-connection-id') ?? el.localName)).toEqual(['defs', 'ab', 'cb']);
  });
});

describe('drawing', () => {
  it('draws each connection along the geometry curve from its two anchors', () => {
    render(<ConnectionsLayer />);
    for (const c of store().connections) {
      const { d } = expectedCurve(c);
      const paths = [...group(c.id)!.querySelectorAll('path')];
      expect(paths.map((p) => p.getAttribute('d'))).toEqual([d, d]);
    }
    // A node's right anchor sits 12 units outside the card; the sticky's left one on its edge.
    expect(part('ab', 'line')!.getAttribute('d')).toMatch(/^M212 100 C/);
    expect(part('ab', 'line')!.getAttribute('d')).toMatch(/, 600 150$/);
  });

  it.each([
    {
      name: 'unselected: its own colour at 85%, 2 wide, lilac arrowhead, no glow',
      selected: false,
      line: { stroke: '#ef4444', strokeWidth: '2', opacity: '0.85' },
      marker: 'url(#conn-arrow)',
    },
    {
      name: 'selected: white, 2.5 wide, white arrowhead over a lilac glow',
      selected: true,
      line: { stroke: '#ffffff', strokeWidth: '2.5', opacity: '1' },
      marker: 'url(#conn-arrow-selected)',
    },
  ])('a red connection, $name', ({ selected, line, marker }) => {
    if (selected) store().selectConnection('cb');
    render(<ConnectionsLayer />);
    const path = part('cb', 'line')!;
    expect(path.style).toMatchObject({ ...line, cursor: 'pointer' });
    expect(path.style.transition).toContain('stroke 0.15s');
    expect(path.style.transition).toContain('stroke-width 0.15s');
    expect(path.getAttribute('marker-end')).toBe(marker);
    expect(path.getAttribute('fill')).toBe('none');

    const hit = hitPath('cb');
    expect([hit.getAttribute('stroke'), hit.getAttribute('stroke-width'), hit.style.pointerEvents]).toEqual([
      'transparent',
      '20',
      'stroke',
    ]);

    const glow = part('cb', 'glow');
    if (!selected) {
      expect(glow).toBeNull();
      return;
    }
    expect([glow!.getAttribute('stroke'), glow!.getAttribute('stroke-width'), glow!.getAttribute('opacity')]).toEqual([
      '#b289ef',
      '5',
      '0.6',
    ]);
    // drop-shadow(0 0 8px rgba(178,137,239,0.9)) as a filter whose region holds the whole curve.
    const filter = document.getElementById(glow!.getAttribute('filter')!.slice(5, -1))!;
    const shadow = filter.querySelector('feDropShadow')!;
    expect(['dx', 'dy', 'stdDeviation', 'flood-color', 'flood-opacity'].map((a) => shadow.getAttribute(a))).toEqual([
      '0',
      '0',
      '4',
      '#b289ef',
      '0.9',
    ]);
    expect(filter.getAttribute('filterUnits')).toBe('userSpaceOnUse');
    const { midX, midY } = expectedCurve(store().connections[1]);
    const [x, y, w, h] = ['x', 'y', 'width', 'height'].map((a) => Number(filter.getAttribute(a)));
    expect(midX > x && midX < x + w && midY > y && midY < y + h).toBe(true);
    expect(h).toBeGreaterThan(40);
  });

  it('falls back to the accent for a connection without a colour', () => {
    seed([A, B], [conn('ab', 'a', 'b', { color: '' })]);
    render(<ConnectionsLayer />);
    expect(part('ab', 'line')!.style.stroke).toBe('#b289ef');
  });

  it('hides a connection and its label while an end is hidden or missing, and keeps it in the store', () => {
    seed([A, B, C], [conn('ab', 'a', 'b', { label: 'why' }), conn('cx', 'c', 'gone')]);
    render(<ConnectionsLayer />);
    expect(group('cx')).toBeNull();
    expect(screen.getByText('why')).toBeTruthy();

    act(() => store().toggleItemHidden('b'));
    expect(group('ab')).toBeNull();
    expect(screen.queryByText('why')).toBeNull();
    expect(layer()).not.toBeNull();
    expect(store().connections.map((c) => c.id)).toEqual(['ab', 'cx']);

    act(() => store().toggleItemHidden('b'));
    expect(part('ab', 'line')).not.toBeNull();
    expect(screen.getByText('why')).toBeTruthy();
  });

  it('follows a moved item and redraws only the connections that touch it', async () => {
    const { connectionCurve: curveSpy } = vi.mocked(await import('./geometry'));
    const items = Array.from({ length: 40 }, (_, i) => node(`n${i}`, (i % 8) * 300, Math.floor(i / 8) * 300));
    const connections = Array.from({ length: 39 }, (_, i) => conn(`k${i}`, `n${i}`, `n${i + 1}`));
    seed(items, connections);
    render(<ConnectionsLayer />);

    curveSpy.mockClear();
    act(() => store().setItemsPositions([{ id: 'n10', x: 640, y: 333 }]));
    expect(curveSpy).toHaveBeenCalledTimes(2); // k9 (into n10) and k10 (out of n10)
    for (const id of ['k9', 'k10']) {
      const c = store().connections.find((k) => k.id === id)!;
      expect(part(id, 'line')!.getAttribute('d')).toBe(expectedCurve(c).d);
    }

    curveSpy.mockClear();
    act(() => store().select(['n3']));
    act(() => store().zoomBy(0.5, 100, 100, true));
    expect(curveSpy).not.toHaveBeenCalled();
  });
});

describe('while an agent batch lands', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame'] }));
  afterEach(() => vi.useRealTimers());

  const drawn = () => layer()?.outerHTML ?? null;
  const frame = () => act(() => void vi.advanceTimersByTime(16));
  const glows = () => Array.from(document.querySelectorAll('[data-part="glow"]'), (el) => el.closest('g')!.getAttribute('data-connection-id'));

  it.each([
    { name: 'a connection it adds (and selects)', connections: true, change: () => store().addConnection(conn('ac', 'a', 'c')) },
    { name: 'a connection it removes', connections: true, change: () => store().removeConnection('ab') },
    { name: 'an end it moves', connections: true, change: () => store().setItemsPositions([{ id: 'b', x: 900, y: 300 }]) },
    { name: 'a selection of a connection there before', connections: true, change: () => store().selectConnection('cb') },
    { name: "the board's first connection, and the layer with it", connections: false, change: () => store().addConnection(conn('ac', 'a', 'c')) },
  ])('keeps drawing what it drew before, and draws $name after its last slice as a fresh layer would', ({ connections, change }) => {
    // A selection that comes in with the batch is drawn as if it had come with its connections: no fade.
    const played: Keyframe[][] = [];
    const proto = SVGElement.prototype as unknown as { animate?: (k: Keyframe[]) => unknown };
    proto.animate = function (keyframes: Keyframe[]) {
      played.push(keyframes);
      return {};
    };
    onTestFinished(() => void delete proto.animate);
    if (!connections) seed([A, B, C], []);
    const items = document.body.appendChild(Object.assign(document.createElement('div'), { id: 'elements-container' }));
    onTestFinished(() => items.remove());
    const shadowless = () => items.classList.contains(LANDING_CLASS);
    const view = render(<ConnectionsLayer />);
    const before = drawn();
    expect(before === null).toBe(!connections);

    act(() => markLanding(true));
    act(change);
    expect(drawn()).toBe(before);
    // The batch's last slice, and the frame that shows it.
    act(() => markLanding(false));
    expect(drawn()).toBe(before);
    frame();
    expect(drawn()).toBe(before);
    // The connections come in; a selection's glow a frame after them.
    const selected = store().selectedConnectionId;
    frame();
    if (connections && selected === null) expect(drawn()).not.toBe(before);
    expect(glows()).toEqual([]);
    const content = drawn();
    frame();
    expect(glows()).toEqual(selected === null ? [] : [selected]);
    expect(drawn() === content).toBe(selected === null);
    expect(played).toEqual([]);
    // The items' shadows come back a frame after the glow.
    expect(shadowless()).toBe(true);
    frame();
    expect(shadowless()).toBe(false);
    const after = drawn();
    view.unmount();
    render(<ConnectionsLayer />);
    expect(drawn()).toBe(after);
    // Once it is in, a change of the selection plays its fade again, on each line it changes.
    const was = store().selectedConnectionId;
    const other = store().connections.find((c) => c.id !== was)?.id ?? null;
    act(() => store().selectConnection(other));
    expect(played).toHaveLength((was === null ? 0 : 1) + (other === null ? 0 : 1));
  });
});

describe('cost off screen and on selection', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('leaves out connections far outside the view and brings them in when the camera comes to rest', async () => {
    const { connectionCurve: curveSpy } = vi.mocked(await import('./geometry'));
    // The window is 1024 x 768; the layer keeps what lies within half a view of it.
    seed([A, B, node('east', 1900, 100), sticky('east2', 2300, 100)], [conn('ab', 'a', 'b'), conn('far', 'east', 'east2')]);
    render(<ConnectionsLayer />);
    expect(group('ab')).not.toBeNull();
    expect(group('far')).toBeNull();

    curveSpy.mockClear();
    // A move of less than a quarter of the view keeps the layer as it is.
    act(() => useBoardStore.setState({ panX: -250, targetPanX: -250 }));
    expect(group('far')).toBeNull();
    expect(curveSpy).not.toHaveBeenCalled();

    act(() => vi.advanceTimersByTime(WORLD_SETTLE_MS + 16));
    expect(part('far', 'line')!.getAttribute('d')).toBe(expectedCurve(store().connections[1]).d);
  });

  it('brings in, and leaves out, the connections whose ends a gesture step carries into or out of reach, or hides', () => {
    seed(
      [A, B, node('east', 1900, 100), sticky('east2', 2300, 100), node('west', -3000, 0), sticky('west2', -3400, 0)],
      [conn('ab', 'a', 'b'), conn('far', 'east', 'east2'), conn('west', 'west', 'west2')],
    );
    render(<ConnectionsLayer />);
    expect([group('ab'), group('far'), group('west')].map((g) => g !== null)).toEqual([true, false, false]);
    const step = (entries: Array<{ id: string; patch: Partial<BoardItem> }>) => act(() => store().updateItems(entries, false));

    step([{ id: 'east', patch: { x: 300, y: 300 } }, { id: 'b', patch: { x: -5000 } }, { id: 'a', patch: { x: -5400 } }]);
    expect([group('ab'), group('far'), group('west')].map((g) => g !== null)).toEqual([false, true, false]);
    expect(part('far', 'line')!.getAttribute('d')).toBe(expectedCurve(store().connections[1]).d);

    step([{ id: 'west2', patch: { x: 200, y: 200 } }, { id: 'east', patch: { hidden: true } }]);
    expect([group('ab'), group('far'), group('west')].map((g) => g !== null)).toEqual([false, false, true]);
  });

  it("bounds a selected connection's glow by the part of the world the layer keeps, and follows the camera", () => {
    // A glow is blurred over its whole filter region at every repaint, so a
    // region as long as a curve that runs far out of the view costs a
    // blur of thousands of pixels for the few hundred that can be seen.
    seed([A, sticky('far', 20000, 3000)], [conn('long', 'a', 'far')]);
    render(<ConnectionsLayer />);
    act(() => store().selectConnection('long'));
    const region = () => {
      const glow = part('long', 'glow')!;
      const filter = document.getElementById(glow.getAttribute('filter')!.slice(5, -1))!;
      const [x, y, width, height] = ['x', 'y', 'width', 'height'].map((a) => Number(filter.getAttribute(a)));
      return { left: x, top: y, right: x + width, bottom: y + height };
    };
    const inside = (outer: { left: number; top: number; right: number; bottom: number }, px: number, py: number) =>
      px > outer.left && px < outer.right && py > outer.top && py < outer.bottom;
    // The window is 1024 x 768, the layer keeps half a view more on every side.
    const start = connectionAnchor(A, 'right', store().items[1]);
    const { midX, midY } = expectedCurve(store().connections[0]);
    const cases = [
      { pan: [0, 0], kept: { left: -512, top: -384, right: 1536, bottom: 1152 }, seen: [start.x, start.y] },
      { pan: [-9500, -1400], kept: { left: 8988, top: 1016, right: 11036, bottom: 2552 }, seen: [midX, midY] },
    ];
    for (const { pan, kept, seen } of cases) {
      act(() => useBoardStore.setState({ panX: pan[0], targetPanX: pan[0], panY: pan[1], targetPanY: pan[1] }));
      act(() => vi.advanceTimersByTime(WORLD_SETTLE_MS + 16));
      const r = region();
      expect(r.left).toBeGreaterThanOrEqual(kept.left);
      expect(r.top).toBeGreaterThanOrEqual(kept.top);
      expect(r.right).toBeLessThanOrEqual(kept.right);
      expect(r.bottom).toBeLessThanOrEqual(kept.bottom);
      expect(inside(r, seen[0], seen[1])).toBe(true);
    }
  });

  it('keeps a selected connection in the page wherever the camera goes', () => {
    render(<ConnectionsLayer />);
    act(() => store().selectConnection('ab'));
    act(() => useBoardStore.setState({ panX: 90000, targetPanX: 90000 }));
    act(() => vi.advanceTimersByTime(WORLD_SETTLE_MS + 16));
    expect(group('cb')).toBeNull();
    expect(part('ab', 'line')).not.toBeNull();
    // Its glow, wholly out of the cull, has nothing to blur; it is back with the camera.
    expect(part('ab', 'glow')).toBeNull();
    act(() => useBoardStore.setState({ panX: 0, targetPanX: 0 }));
    act(() => vi.advanceTimersByTime(WORLD_SETTLE_MS + 16));
    expect(part('ab', 'glow')).not.toBeNull();
  });

  it('draws the line afresh when the selection changes and plays the change of colour and width', () => {
    // Engines that resolve a marker only when the shape is created would
    // otherwise keep the old arrowhead.
    const played: Keyframe[][] = [];
    const proto = SVGElement.prototype as unknown as { animate?: (k: Keyframe[]) => unknown };
    proto.animate = function (keyframes: Keyframe[]) {
      played.push(keyframes);
      return {};
    };
    try {
      render(<ConnectionsLayer />);
      const idle = part('cb', 'line');
      act(() => store().selectConnection('cb'));
      const chosen = part('cb', 'line');
      expect(chosen).not.toBe(idle);
      expect(chosen!.getAttribute('marker-end')).toBe('url(#conn-arrow-selected)');
      act(() => store().select([]));
      expect(part('cb', 'line')!.getAttribute('marker-end')).toBe('url(#conn-arrow)');
      expect(played).toEqual([
        [
          { stroke: '#ef4444', strokeWidth: '2' },
          { stroke: '#ffffff', strokeWidth: '2.5' },
        ],
        [
          { stroke: '#ffffff', strokeWidth: '2.5' },
          { stroke: '#ef4444', strokeWidth: '2' },
        ],
      ]);
    } finally {
      delete proto.animate;
    }
  });
});

describe('selecting and deleting', () => {
  it.each([
    ['its line', () => part('ab', 'line')!],
    ['its hit area', () => hitPath('ab')],
    ['its label pill', () => labelPill('ab')!],
  ])('a click on %s selects the connection, clears the item selection and goes no further', (_, target) => {
    seed([A, B, C], [conn('ab', 'a', 'b', { label: 'flow' })]);
    store().select(['a', 'c']);
    const boardClick = vi.fn();
    render(
      <div onClick={boardClick}>
        <ConnectionsLayer />
      </div>,
    );
    fireEvent.click(target());
    expect(store().selectedConnectionId).toBe('ab');
    expect(store().selectedIds).toEqual([]);
    expect(boardClick).not.toHaveBeenCalled();
  });

  it('shows the pill with the placeholder and the delete button only while hovered', () => {
    render(<ConnectionsLayer />);
    expect(labelPill('ab')).toBeNull();

    fireEvent.mouseEnter(group('ab')!);
    expect(labelPill('ab')!.textContent).toBe('label');
    expect(screen.getByText('label').getAttribute('title')).toBe('Click to edit label');
    expect(screen.getByRole('button', { name: 'Delete connection' }).getAttribute('title')).toBe('Delete connection');
    const box = labelPill('ab')!.closest('foreignObject')!;
    const { midX, midY } = expectedCurve(store().connections[0]);
    expect(['x', 'y', 'width', 'height'].map((a) => Number(box.getAttribute(a)))).toEqual([midX - 70, midY - 16, 140, 32]);

    // Moving from one connection straight onto another hands the hover over.
    fireEvent.mouseEnter(group('cb')!);
    fireEvent.mouseLeave(group('ab')!);
    expect(labelPill('ab')).toBeNull();
    expect(labelPill('cb')).not.toBeNull();
    fireEvent.mouseLeave(group('cb')!);
    expect(labelPill('cb')).toBeNull();
  });

  it('keeps a labelled connection\'s pill without the delete button until it is hovered or selected', () => {
    seed([A, B], [conn('ab', 'a', 'b', { label: 'depends on' })]);
    render(<ConnectionsLayer />);
    expect(labelPill('ab')!.textContent).toBe('depends on');
    expect(screen.queryByRole('button', { name: 'Delete connection' })).toBeNull();
    act(() => store().selectConnection('ab'));
    expect(screen.getByRole('button', { name: 'Delete connection' })).toBeTruthy();
  });

  it('the delete button removes the connection as one undo step', () => {
    store().selectConnection('ab');
    render(<ConnectionsLayer />);
    const steps = store().past.length;
    fireEvent.click(screen.getByRole('button', { name: 'Delete connection' }));
    expect(store().connections.map((c) => c.id)).toEqual(['cb']);
    expect(store().selectedConnectionId).toBeNull();
    expect(group('ab')).toBeNull();
    expect(store().past.length).toBe(steps + 1);
    act(() => store().undo());
    expect(group('ab')).not.toBeNull();
  });
});

describe('label editing', () => {
  function startEditing(id = 'ab') {
    fireEvent.mouseEnter(group(id)!);
    const text = labelPill(id)!.querySelector('span')!;
    fireEvent.click(text);
    return screen.getByRole('textbox') as HTMLInputElement;
  }

  it('opens a focused editor with the label without selecting the connection', () => {
    seed([A, B], [conn('ab', 'a', 'b', { label: 'old' })]);
    render(<ConnectionsLayer />);
    const input = startEditing();
    expect(document.activeElement).toBe(input);
    expect(input.value).toBe('old');
    expect(store().selectedConnectionId).toBeNull();
    expect(input.className).toContain('w-16');
  });

  it.each([
    { name: 'Enter stores the trimmed text', typed: '  needs  ', finish: 'Enter', stored: 'needs' },
    { name: 'two spaces and Enter store an empty label', typed: '  ', finish: 'Enter', stored: '' },
    { name: 'Escape keeps the previous label', typed: 'discarded', finish: 'Escape', stored: 'old' },
    { name: 'leaving the field stores it', typed: 'blurred ', finish: 'blur', stored: 'blurred' },
  ])('$name', ({ typed, finish, stored }) => {
    seed([A, B], [conn('ab', 'a', 'b', { label: 'old' })]);
    render(<ConnectionsLayer />);
    const steps = store().past.length;
    const input = startEditing();
    fireEvent.change(input, { target: { value: typed } });
    if (finish === 'blur') fireEvent.blur(input);
    else fireEvent.keyDown(input, { key: finish });

    expect(store().connections[0].label).toBe(stored);
    expect(screen.queryByRole('textbox')).toBeNull();
    expect(store().past.length).toBe(steps);
    fireEvent.mouseLeave(group('ab')!);
    // An emptied label disappears once the connection is neither hovered nor selected.
    expect(labelPill('ab') === null).toBe(stored === '');
  });

  it('a press elsewhere on the board ends the edit and keeps the text', () => {
    render(<ConnectionsLayer />);
    const input = startEditing();
    fireEvent.change(input, { target: { value: 'pressed away' } });
    fireEvent.mouseDown(input);
    expect(screen.queryByRole('textbox')).not.toBeNull();
    fireEvent.mouseDown(document.body);
    expect(store().connections[0].label).toBe('pressed away');
    expect(screen.queryByRole('textbox')).toBeNull();
  });

  it('the editor stays open when the pointer leaves the connection', () => {
    render(<ConnectionsLayer />);
    const input = startEditing();
    fireEvent.mouseLeave(group('ab')!);
    expect(screen.getByRole('textbox')).toBe(input);
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(store().connections[0].label).toBe('');
  });
});

describe('rubber band', () => {
  const band = () => document.querySelector('g.active-connecting');
  const bandPath = () => band()!.querySelector('path')!.getAttribute('d');
  const bandDot = () => ['cx', 'cy'].map((a) => Number(band()!.querySelector('circle')!.getAttribute(a)));

  it('leaves the anchor, follows the pointer and ends at a chosen target', () => {
    seed([A, B], []);
    render(<ConnectionsLayer />);
    act(() => store().startConnecting('a', 'right', 212, 100));
    const start = connectionAnchor(A, 'right');

    act(() => store().updateConnecting(400, 300));
    expect(bandPath()).toBe(connectionCurve(start, { x: 400, y: 300, side: 'left' }).d);
    expect(bandDot()).toEqual([400, 300]);

    act(() => store().updateConnecting(420, 250));
    expect(bandPath()).toBe(connectionCurve(start, { x: 420, y: 250, side: 'left' }).d);
    expect(bandDot()).toEqual([420, 250]);

    act(() => store().updateConnecting(610, 60, 'b'));
    const end = connectionAnchor(B, 'auto', A);
    expect(bandPath()).toBe(connectionCurve(start, end).d);
    expect(bandDot()).toEqual([end.x, end.y]);

    const g = band()!;
    expect(g.getAttribute('style')).toContain('pointer-events: none');
    const path = g.querySelector('path')!;
    expect(['stroke', 'stroke-width', 'stroke-dasharray'].map((a) => path.getAttribute(a))).toEqual(['#b289ef', '3', '6,4']);
    const glow = document.getElementById(path.getAttribute('filter')!.slice(5, -1))!.querySelector('feDropShadow')!;
    expect([glow.getAttribute('stdDeviation'), glow.getAttribute('flood-opacity')]).toEqual(['3', '0.8']);
    expect(g.querySelector('circle')!.getAttribute('r')).toBe('5');

    act(() => store().cancelConnecting());
    expect(layer()).toBeNull();
  });

  it.each([
    { name: 'a free end from a left anchor enters from the right', fromSide: 'left', targetId: null, side: 'right' },
    { name: 'a free end from a bottom anchor enters from the right', fromSide: 'bottom', targetId: null, side: 'right' },
    { name: 'a target that has vanished leaves a free end facing left', fromSide: 'left', targetId: 'gone', side: 'left' },
  ] as const)('$name', ({ fromSide, targetId, side }) => {
    seed([A, B], []);
    render(<ConnectionsLayer />);
    act(() => store().startConnecting('a', fromSide, 0, 0));
    act(() => store().updateConnecting(-300, 90, targetId));
    expect(bandPath()).toBe(connectionCurve(connectionAnchor(A, fromSide), { x: -300, y: 90, side }).d);
  });

  it('draws nothing for a drag whose source has vanished, and is drawn after every connection', () => {
    render(<ConnectionsLayer />);
    act(() => store().startConnecting('ghost', 'right', 0, 0));
    expect(band()).toBeNull();
    expect(group('ab')).not.toBeNull();

    act(() => useBoardStore.setState({ activeConnecting: { ...store().activeConnecting!, fromId: 'c' } }));
    expect(layer()!.lastElementChild).toBe(band());
  });
});

describe('labels from far away', () => {
  it.each([
    [1, 'with its blur and shadow', true, true],
    [0.3, 'as a plain pill', true, false],
    [0.1, 'not at all', false, false],
  ])('at zoom %d a label is drawn %s; the selected one always in full', (zoom, _how, drawn, deep) => {
    seed([A, B, C], [conn('ab', 'a', 'b', { label: 'flow' }), conn('cb', 'c', 'b', { label: 'more' })]);
    useBoardStore.setState({ zoom, targetZoom: zoom });
    render(<ConnectionsLayer />);
    const pill = labelPill('ab');
    expect(pill !== null).toBe(drawn);
    if (pill) {
      expect(pill.textContent).toBe('flow');
      expect(pill.classList.contains('backdrop-blur-md')).toBe(deep);
      expect(pill.classList.contains('shadow-lg')).toBe(deep);
    }
    act(() => store().selectConnection('cb'));
    expect(labelPill('cb')!.classList.contains('backdrop-blur-md')).toBe(true);
  });
});
