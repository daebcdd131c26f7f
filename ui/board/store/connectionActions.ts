// Connections between items and the connection drag.

import { newElementId } from '../documentIds';
import { DEFAULT_CONNECTION_COLOR, guardConnection, isFiniteNumber, reportGuarded } from '../documentInput';
import type { BoardItem, Connection } from '../types';
import { applyChange, findItem, triggerMood, type StoreCtx } from './core';
import type { BoardActions } from './state';

type ConnectionActions = Pick<
  BoardActions,
  | 'addConnection'
  | 'removeConnection'
  | 'updateConnectionLabel'
  | 'startConnecting'
  | 'updateConnecting'
  | 'cancelConnecting'
  | 'finishConnecting'
  | 'finishConnectingWithNewNode'
>;

export function linksPair(connection: Connection, a: string, b: string): boolean {
  return (connection.fromId === a && connection.toId === b) || (connection.fromId === b && connection.toId === a);
}

function itemColor(item: BoardItem | undefined): string {
  return typeof item?.color === 'string' && item.color !== '' ? item.color : DEFAULT_CONNECTION_COLOR;
}

export function createConnectionActions(ctx: StoreCtx): ConnectionActions {
  const { get, set } = ctx;

  const addConnection: ConnectionActions['addConnection'] = (raw) => {
    const guarded = guardConnection(raw);
    let connection = guarded.value;
    const problems = guarded.problems.slice();
    const state = get();
    if (connection && state.connections.some((c) => linksPair(c, connection!.fromId, connection!.toId))) return;
    if (connection && state.connections.some((c) => c.id === connection!.id)) {
      const id = newElementId();
      problems.push(`connection id "${connection.id}" is already on the board; the new one has the id ${id}`);
      connection = { ...connection, id };
    }
    reportGuarded('a new connection', problems);
    if (!connection) return;
    applyChange(
      ctx,
      { connections: [...state.connections, connection], selectedConnectionId: connection.id },
      { history: 'step', persist: true },
    );
  };

  return {
    addConnection,

    removeConnection: (id) => {
      const state = get();
      const connections = state.connections.filter((c) => c.id !== id);
      applyChange(
        ctx,
        {
          connections: connections.length === state.connections.length ? state.connections : connections,
          selectedConnectionId: state.selectedConnectionId === id ? null : state.selectedConnectionId,
        },
        { history: 'step', persist: true },
      );
    },

    updateConnectionLabel: (id, label) => {
      const state = get();
      const index = state.connections.findIndex((c) => c.id === id);
      let connections = state.connections;
      if (index >= 0 && state.connections[index].label !== label) {
        connections = state.connections.slice();
        connections[index] = { ...connections[index], label: String(label) };
      }
      applyChange(ctx, { connections }, { history: 'none', persist: true });
    },

    startConnecting: (fromId, fromSide, x, y) =>
      set({
        activeConnecting: { fromId, fromSide, startX: x, startY: y, currentX: x, currentY: y, targetId: null, targetSide: null },
      }),

    updateConnecting: (x, y, targetId = null, targetSide = null) => {
      const drag = get().activeConnecting;
      if (!drag) return;
      set({ activeConnecting: { ...drag, currentX: x, currentY: y, targetId, targetSide } });
    },

    cancelConnecting: () => set({ activeConnecting: null }),

    finishConnecting: (targetId = null, targetSide = null) => {
      const state = get();
      const drag = state.activeConnecting;
      if (!drag) return;
      const target = targetId ?? drag.targetId;
      if (target && target !== drag.fromId) {
        addConnection({
          id: newElementId(),
          fromId: drag.fromId,
          fromSide: drag.fromSide,
          toId: target,
          toSide: targetSide ?? drag.targetSide ?? 'auto',
          color: itemColor(findItem(state.items, drag.fromId)),
        });
        triggerMood(ctx, 'happy', 2500);
      }
      set({ activeConnecting: null });
    },

    finishConnectingWithNewNode: (x, y) => {
      const state = get();
      const drag = state.activeConnecting;
      if (!drag) return '';
      if (!isFiniteNumber(x) || !isFiniteNumber(y)) {
        reportGuarded('a connection drag', [`ended a drag at a point that is not finite (${x}, ${y})`]);
        set({ activeConnecting: null });
        return '';
      }
      triggerMood(ctx, 'happy', 2500);
      const color = itemColor(findItem(state.items, drag.fromId));
      const node: BoardItem = {
        id: newElementId(),
        kind: 'node',
        x: Math.round(x - 20),
        y: Math.round(y - 30),
        w: 220,
        h: 200,
        title: 'New Idea',
        text: '',
        color,
      };
      const connection: Connection = {
        id: newElementId(),
        fromId: drag.fromId,
        toId: node.id,
        fromSide: drag.fromSide,
        toSide: 'auto',
        color,
      };
      applyChange(
        ctx,
        {
          items: [...get().items, node],
          connections: [...get().connections, connection],
          selectedIds: [node.id],
          selectedConnectionId: null,
          activeConnecting: null,
        },
        { history: 'step', persist: true },
      );
      return node.id;
    },
  };
}
