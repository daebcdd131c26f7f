// Growing and arranging mind maps (Tab child, Enter sibling, auto layout).

import { newElementId } from '../documentIds';
import { DEFAULT_CONNECTION_COLOR } from '../documentInput';
import { mindMapLayout } from '../geometry';
import type { BoardItem, Connection } from '../types';
import { applyChange, findItem, triggerMood, type StoreCtx } from './core';
import type { BoardActions } from './state';

type MindMapActions = Pick<BoardActions, 'addConnectedChildNode' | 'addConnectedSiblingNode' | 'autoLayoutMindMap'>;

const CHILD_GAP_X = 90;
const CHILD_GAP_Y = 24;
const SIBLING_GAP_Y = 28;
const STICKY_CHILD_BG = '#FFF7AE';

function parentSize(item: BoardItem): { pw: number; ph: number } {
  const fallback = item.kind === 'sticky' ? 220 : 200;
  return { pw: item.w || fallback, ph: item.h || fallback };
}

/** A new mind-map item that takes its kind, size, colour and note colour from `like`. */
function mindMapItem(like: BoardItem, x: number, y: number, w: number, h: number, title: string): BoardItem {
  const isSticky = like.kind === 'sticky';
  const item: BoardItem = {
    id: newElementId(),
    kind: isSticky ? 'sticky' : 'node',
    x,
    y,
    w,
    h,
    title,
    text: '',
    color: like.color || DEFAULT_CONNECTION_COLOR,
  };
  const bg = like.bg || (isSticky ? STICKY_CHILD_BG : undefined);
  if (bg !== undefined) item.bg = bg;
  return item;
}

export function createMindMapActions(ctx: StoreCtx): MindMapActions {
  const { get } = ctx;

  const targetsOf = (fromId: string): BoardItem[] => {
    const { items, connections } = get();
    const targetIds = new Set(connections.filter((c) => c.fromId === fromId).map((c) => c.toId));
    return items.filter((item) => targetIds.has(item.id));
  };

  const append = (item: BoardItem, connection: Connection | null) => {
    const state = get();
    applyChange(
      ctx,
      {
        items: [...state.items, item],
        connections: connection ? [...state.connections, connection] : state.connections,
        selectedIds: [item.id],
        selectedConnectionId: null,
      },
      { history: 'step', persist: true },
    );
  };

  return {
    addConnectedChildNode: (id) => {
      const parent = findItem(get().items, id);
      if (!parent) return '';
      triggerMood(ctx, 'happy', 2500);
      const { pw, ph } = parentSize(parent);
      const children = targetsOf(id);
      const x = parent.x + pw + CHILD_GAP_X;
      const y =
        children.length === 0
          ? parent.y
          : Math.max(...children.map((child) => child.y + (child.h || ph))) + CHILD_GAP_Y;
      const item = mindMapItem(parent, x, y, pw, ph, 'Subtopic');
      append(item, {
        id: newElementId(),
        fromId: parent.id,
        toId: item.id,
        fromSide: 'right',
        toSide: 'left',
        color: parent.color || DEFAULT_CONNECTION_COLOR,
      });
      return item.id;
    },

    addConnectedSiblingNode: (id) => {
      const state = get();
      const item = findItem(state.items, id);
      if (!item) return '';
      triggerMood(ctx, 'happy', 2500);
      const { pw, ph } = parentSize(item);
      const incoming = state.connections.find((c) => c.toId === id);
      let y = item.y + ph + SIBLING_GAP_Y;
      if (incoming) {
        const siblings = targetsOf(incoming.fromId);
        if (siblings.length > 0) y = Math.max(...siblings.map((s) => s.y + (s.h || ph))) + SIBLING_GAP_Y;
      }
      const sibling = mindMapItem(item, item.x, y, pw, ph, 'New Idea');
      append(
        sibling,
        incoming
          ? {
              id: newElementId(),
              fromId: incoming.fromId,
              toId: sibling.id,
              fromSide: incoming.fromSide || 'right',
              toSide: incoming.toSide || 'left',
              color: item.color || DEFAULT_CONNECTION_COLOR,
            }
          : null,
      );
      return sibling.id;
    },

    autoLayoutMindMap: () => {
      const { items, connections } = get();
      const positions = mindMapLayout(items, connections);
      if (positions.length === 0) return;
      triggerMood(ctx, 'content', 2800);
      get().setItemsPositions(positions, true);
    },
  };
}
