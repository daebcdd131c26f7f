// Board content from outside the page's editors, with members of the wrong
// type, through every entrance into the store. What comes out must draw
// without an error and keep the item's good content.

import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AppShell } from '../shell/AppShell';
import { CanvasErrorBoundary } from '../shell/CanvasErrorBoundary';
import { ConnectionsLayer } from './connectionsLayer';
import { loadInitialState, STORAGE_KEYS } from './document';
import { ElementsLayer, FULL_DETAIL_ZOOM, TEXT_DETAIL_ZOOM } from './elementsLayer';
import { initialBoardState, useBoardStore } from './store';
import { projectFromLoaded } from './store/hydrate';
import { initialWith } from './storeTestKit';
import type { BoardItem, Connection, InitialState, ItemKind } from './types';

const BASE: Record<ItemKind, BoardItem> = {
  node: { id: 'i', kind: 'node', x: 10, y: 20, w: 200, h: 200, title: 'Topic', text: 'body', color: '#b289ef' },
  sticky: { id: 'i', kind: 'sticky', x: 10, y: 20, w: 220, h: 220, text: 'note', bg: '#b289ef' },
  text: { id: 'i', kind: 'text', x: 10, y: 20, w: 240, h: 60, text: 'words', fontSize: 24, color: '#09090b', highlight: '#b289ef' },
  image: { id: 'i', kind: 'image', x: 10, y: 20, w: 100, h: 80, src: 'data:image/png;base64,iVBORw0KGgo=' },
  shape: {
    id: 'i',
    kind: 'shape',
    shape: 'rect',
    x: 10,
    y: 20,
    w: 100,
    h: 80,
    d: 'M0 0 L100 0 L100 80 Z',
    svgW: 100,
    svgH: 80,
    stroke: '#b289ef',
    strokeWidth: 4,
    fill: '#222222',
    text: 'label',
  },
  stroke: { id: 'i', kind: 'stroke', x: 10, y: 20, w: 100, h: 80, d: 'M0 0 L100 80', svgW: 100, svgH: 80, stroke: '#b289ef', strokeWidth: 4, fill: 'none' },
  board: { id: 'i', kind: 'board', x: 10, y: 20, w: 600, h: 400, title: 'Board' },
};

const OBJECT = { nested: 'object' };

// One row per hostile member: the kind, the member, the wrong value.
const HOSTILE: Array<[ItemKind, string, unknown]> = [
  ['node', 'color', 5],
  ['node', 'bg', 5],
  ['node', 'title', OBJECT],
  ['node', 'text', OBJECT],
  ['node', 'hidden', 'no'],
  ['sticky', 'bg', 5],
  ['sticky', 'color', [1]],
  ['sticky', 'text', 5],
  ['sticky', 'title', OBJECT],
  ['text', 'color', 5],
  ['text', 'highlight', 5],
  ['text', 'html', 5],
  ['text', 'text', OBJECT],
  ['text', 'fontFamily', 5],
  ['text', 'align', OBJECT],
  ['text', 'bold', 'yes'],
  ['image', 'src', 5],
  ['image', 'src', OBJECT],
  ['shape', 'fill', 5],
  ['shape', 'stroke', 5],
  ['shape', 'd', 5],
  ['shape', 'text', OBJECT],
  ['shape', 'shape', 5],
  ['shape', 'arrowCurveStyle', 5],
  ['shape', 'locked', 'yes'],
  ['stroke', 'd', OBJECT],
  ['stroke', 'stroke', 5],
  ['stroke', 'fill', 5],
  ['stroke', 'glow', 'yes'],
  ['board', 'title', OBJECT],
  ['board', 'title', 5],
];

const store = () => useBoardStore.getState();

function seed(initial: InitialState): void {
  useBoardStore.setState(initialBoardState(initial));
}

function storageWith(items: unknown[]): InitialState {
  window.localStorage.setItem(STORAGE_KEYS.boards, JSON.stringify([{ ...initialWith().boards[0], items }]));
  return loadInitialState();
}

// Every way content reaches the store from outside the page's editors.
const ENTRANCES: Array<[string, (base: BoardItem, hostile: BoardItem, patch: Record<string, unknown>) => void]> = [
  ['board file, board records', (_b, hostile) => seed(projectFromLoaded({ title: 'T', items: [], theme: 'dark', connections: [], boards: [{ ...initialWith().boards[0], items: [hostile] }] }))],
  ['board file, top-level items', (_b, hostile) => seed(projectFromLoaded({ title: 'T', items: [hostile], theme: 'dark', connections: [] }))],
  ['browser storage', (_b, hostile) => seed(storageWith([hostile]))],
  ['opened board file', (_b, hostile) => void (seed(initialWith()), store().importBoard({ title: 'T', items: [hostile] }))],
  ['addItem', (_b, hostile) => void (seed(initialWith()), store().addItem(hostile))],
  ['updateItems', (base, _h, patch) => (seed(initialWith([base])), store().updateItems([{ id: base.id, patch }], true))],
  ['updateItemStyle', (base, _h, patch) => (seed(initialWith([base])), store().updateItemStyle(base.id, patch))],
];

function drawBoard(zoom: number): void {
  act(() => useBoardStore.setState({ zoom, targetZoom: zoom }));
  const { unmount } = render(
    <>
      <ElementsLayer />
      <ConnectionsLayer />
    </>,
  );
  unmount();
}

beforeEach(() => {
  window.localStorage.clear();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
  window.localStorage.clear();
});

describe('hostile item members through every entrance', () => {
  const cases = ENTRANCES.flatMap(([entrance, enter]) =>
    HOSTILE.map(([kind, member, value]) => ({ entrance, enter, kind, member, value })),
  );

  it.each(cases)('$entrance: $kind $member = $value', ({ enter, kind, member, value }) => {
    const base = BASE[kind];
    enter(base, { ...base, [member]: value } as BoardItem, { [member]: value });
    const item = store().items.find((i) => i.kind === kind)!;
    expect(item).toBeDefined();
    expect(item[member as keyof BoardItem]).not.toEqual(value);
    // The good content stays.
    expect([item.x, item.y, item.w, item.h]).toEqual([base.x, base.y, base.w, base.h]);
    for (const key of Object.keys(base) as Array<keyof BoardItem>) {
      if (key !== member && key !== 'id') expect(item[key]).toEqual(base[key]);
    }
    expect(console.warn).toHaveBeenCalledTimes(1);
    for (const zoom of [1, FULL_DETAIL_ZOOM / 2, TEXT_DETAIL_ZOOM / 2]) drawBoard(zoom);
    expect(console.error).not.toHaveBeenCalled();
  });
});

describe('hostile connections and board records', () => {
  const a = BASE.node;
  const b = { ...BASE.sticky, id: 'j', x: 400 };
  const good: Connection = { id: 'c', fromId: 'i', fromSide: 'right', toId: 'j', toSide: 'left', color: '#b289ef', label: 'why' };
  const HOSTILE_CONNECTION: Array<[string, unknown]> = [
    ['label', OBJECT],
    ['color', 5],
    ['fromSide', OBJECT],
  ];

  it.each(HOSTILE_CONNECTION)('connection %s through the board file and an opened board file', (member, value) => {
    const hostile = { ...good, [member]: value } as Connection;
    for (const enter of [
      () => seed(projectFromLoaded({ title: 'T', items: [a, b], theme: 'dark', connections: [hostile] })),
      () => void (seed(initialWith()), store().importBoard({ title: 'T', items: [a, b], connections: [hostile] })),
    ]) {
      enter();
      const [connection] = store().connections;
      expect(connection[member as keyof Connection]).not.toEqual(value);
      expect([connection.fromId, connection.toId]).toEqual(['i', 'j']);
      drawBoard(1);
    }
    expect(console.error).not.toHaveBeenCalled();
  });

  it('a board record with a name that is not text gets a usable name and keeps its items', () => {
    seed(projectFromLoaded({ title: 'T', items: [], theme: 'dark', connections: [], boards: [{ ...initialWith([a]).boards[0], name: OBJECT as unknown as string }] }));
    expect(typeof store().title).toBe('string');
    expect(store().items).toEqual([a]);
  });
});

describe('content that breaks its renderer anyway', () => {
  // Put straight into the store, past the guard: it stands for any content
  // whose drawing fails in a way nobody foresaw.
  const broken = { ...BASE.node, id: 'broken', color: 5 } as unknown as BoardItem;
  const good = { ...BASE.sticky, id: 'good', x: 400, text: 'still here' };
  const link: Connection = { id: 'c', fromId: 'broken', fromSide: 'right', toId: 'good', toSide: 'left', color: '#b289ef', label: 5 as unknown as string };

  it.each([1, FULL_DETAIL_ZOOM / 2])('takes down only itself at zoom %s, is kept, and is drawn again once mended', (zoom) => {
    act(() => useBoardStore.setState({ ...initialBoardState(initialWith([broken, good], [link])), zoom, targetZoom: zoom }));
    render(
      <CanvasErrorBoundary onResume={() => store().resetInteraction()}>
        <AppShell />
      </CanvasErrorBoundary>,
    );
    expect(screen.queryByText('Canvas Recovered')).toBeNull();
    expect(screen.getByText('still here')).toBeTruthy();
    const standIn = document.querySelector('.item-undrawable[data-item-id="broken"]');
    expect(standIn).not.toBeNull();
    expect(store().items).toEqual([broken, good]);
    expect(store().connections).toEqual([link]);
    expect(console.error).toHaveBeenCalled();

    act(() => store().updateItemColor('broken', '#ffffff'));
    expect(document.querySelector('.item-undrawable')).toBeNull();
    expect(document.querySelectorAll('.board-item')).toHaveLength(2);
    expect(screen.queryByText('Resume Canvas')).toBeNull();
  });
});
