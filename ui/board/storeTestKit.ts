// Builders shared by the store's unit tests and benchmarks.

import { createBoardStore } from './store';
import type { BoardItem, Connection, InitialState } from './types';

export function node(id: string, x = 0, y = 0, extra: Partial<BoardItem> = {}): BoardItem {
  return { id, kind: 'node', x, y, w: 200, h: 200, title: 'Topic', text: '', color: '#b289ef', ...extra };
}

export function arrow(id: string, extra: Partial<BoardItem> = {}): BoardItem {
  return {
    id,
    kind: 'shape',
    shape: 'arrow',
    x: -24,
    y: -24,
    w: 148,
    h: 48,
    startPt: { x: 0, y: 0 },
    endPt: { x: 100, y: 0 },
    controlPoints: [{ x: 50, y: 0 }],
    arrowCurveStyle: 'rounded',
    ...extra,
  };
}

export function link(id: string, fromId: string, toId: string): Connection {
  return { id, fromId, fromSide: 'right', toId, toSide: 'auto', color: '#b289ef' };
}

export function initialWith(items: BoardItem[] = [], connections: Connection[] = []): InitialState {
  return {
    projectName: 'Project 1',
    boards: [{ id: 'board-1', name: 'Board 1', items, connections, panX: 0, panY: 0, zoom: 1, createdAt: 1, updatedAt: 1 }],
    activeBoardId: 'board-1',
    items,
    connections,
    title: 'Board 1',
    theme: 'dark',
  };
}

export function storeWith(items: BoardItem[] = [], connections: Connection[] = []) {
  return createBoardStore(initialWith(items, connections));
}
