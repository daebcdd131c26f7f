// Selection, tool settings, title and theme, the mascot mood and the camera.

import { isFiniteNumber } from '../documentInput';
import { enclosingEdges } from '../geometry';
import type { Theme } from '../types';
import { persist, toolMood, triggerMood, type StoreCtx } from './core';
import type { BoardActions } from './state';

type ViewActions = Pick<
  BoardActions,
  | 'select'
  | 'selectConnection'
  | 'setEditingTextId'
  | 'setTool'
  | 'setDrawShape'
  | 'setShapeFilled'
  | 'setPenType'
  | 'setBrush'
  | 'setGridSnap'
  | 'togglePreviewMode'
  | 'setTitle'
  | 'toggleTheme'
  | 'setMascotMood'
  | 'triggerMascotMood'
  | 'resetInteraction'
  | 'zoomBy'
  | 'panBy'
  | 'setPanTarget'
  | 'tick'
  | 'resetView'
>;

export const MIN_ZOOM = 0.02;
export const MAX_ZOOM = 5;
const ZOOM_STEP = 1.15;

function clamp(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, value));
}

/** The body class that switches the stylesheet to the light theme. */
export function applyThemeClass(theme: Theme): void {
  if (typeof document === 'undefined' || !document.body) return;
  document.body.classList.toggle('theme-light', theme === 'light');
}

export function createViewActions(ctx: StoreCtx): ViewActions {
  const { get, set } = ctx;

  return {
    select: (ids) => set({ selectedIds: ids, selectedConnectionId: null }),

    selectConnection: (id) => set({ selectedConnectionId: id, selectedIds: [] }),

    setEditingTextId: (id) => set({ editingTextId: id }),

    setTool: (tool, keepShape) => {
      const state = get();
      set({
        tool,
        drawShape: tool === 'draw' && !keepShape ? 'pen' : state.drawShape,
        selectedIds: tool === 'draw' || tool === 'eraser' ? [] : state.selectedIds,
        editingTextId: tool === 'eraser' || tool === 'hand' || tool === 'draw' ? null : state.editingTextId,
        mascotMood: toolMood(tool),
      });
    },

    setDrawShape: (shape) => set({ drawShape: shape, tool: 'draw' }),
    setShapeFilled: (flag) => set({ shapeFilled: flag }),
    setPenType: (type) => set({ penType: type }),
    setBrush: (size, color) => {
      const update: { brushSize?: number; brushColor?: string } = {};
      if (isFiniteNumber(size)) update.brushSize = size;
      if (color !== undefined) update.brushColor = color;
      set(update);
    },
    setGridSnap: (flag) => set({ gridSnap: flag }),
    togglePreviewMode: () => set({ previewMode: !get().previewMode }),

    setTitle: (name) => {
      const title = String(name).trim() || 'Untitled';
      const state = get();
      const now = Date.now();
      set({
        title,
        boards: state.boards.map((board) =>
          board.id === state.activeBoardId ? { ...board, name: title, updatedAt: now } : board,
        ),
      });
      persist(ctx);
    },

    toggleTheme: () => {
      const theme: Theme = get().theme === 'dark' ? 'light' : 'dark';
      applyThemeClass(theme);
      set({ theme });
      persist(ctx);
    },

    setMascotMood: (mood) => set({ mascotMood: mood }),
    triggerMascotMood: (mood, durationMs) => triggerMood(ctx, mood, durationMs),

    resetInteraction: () =>
      set({
        tool: 'select',
        selectedIds: [],
        selectedConnectionId: null,
        activeConnecting: null,
        editingTextId: null,
        previewMode: false,
      }),

    zoomBy: (delta, screenX, screenY, step = false) => {
      if (!isFiniteNumber(delta) || !isFiniteNumber(screenX) || !isFiniteNumber(screenY)) return;
      const state = get();
      const factor =
        step || Math.abs(delta) === 1
          ? delta < 0
            ? ZOOM_STEP
            : 1 / ZOOM_STEP
          : Math.exp(-0.007 * clamp(delta, -50, 50));
      const zoom = clamp(state.targetZoom * factor, MIN_ZOOM, MAX_ZOOM);
      const ratio = zoom / state.targetZoom;
      const panX = screenX - (screenX - state.targetPanX) * ratio;
      const panY = screenY - (screenY - state.targetPanY) * ratio;
      if (step) set({ targetZoom: zoom, targetPanX: panX, targetPanY: panY, zoom, panX, panY });
      else set({ targetZoom: zoom, targetPanX: panX, targetPanY: panY });
    },

    panBy: (dx, dy) => {
      if (!isFiniteNumber(dx) || !isFiniteNumber(dy)) return;
      const state = get();
      set({
        panX: state.panX + dx,
        panY: state.panY + dy,
        targetPanX: state.targetPanX + dx,
        targetPanY: state.targetPanY + dy,
      });
    },

    setPanTarget: (x, y) => {
      if (!isFiniteNumber(x) || !isFiniteNumber(y)) return;
      set({ targetPanX: x, targetPanY: y });
    },

    tick: (dt = 16) => {
      const state = get();
      const dz = state.targetZoom - state.zoom;
      const dx = state.targetPanX - state.panX;
      const dy = state.targetPanY - state.panY;
      if (Math.abs(dz) < 0.001 && Math.abs(dx) < 0.1 && Math.abs(dy) < 0.1) {
        if (dz !== 0 || dx !== 0 || dy !== 0) {
          set({ zoom: state.targetZoom, panX: state.targetPanX, panY: state.targetPanY });
        }
        return;
      }
      const k = 1 - Math.exp(-0.036 * clamp(isFiniteNumber(dt) ? dt : 16, 1, 64));
      set({ zoom: state.zoom + dz * k, panX: state.panX + dx * k, panY: state.panY + dy * k });
    },

    resetView: () => {
      const { items } = get();
      if (items.length === 0) {
        set({ zoom: 1, panX: 0, panY: 0, targetZoom: 1, targetPanX: 0, targetPanY: 0 });
        return;
      }
      const { minX, minY, maxX, maxY } = enclosingEdges(
        items,
        (item) => item.x,
        (item) => item.y,
        (item) => item.x + (item.w || 200),
        (item) => item.y + (item.h || 150),
      );
      const width = typeof window !== 'undefined' ? window.innerWidth : 1200;
      const height = typeof window !== 'undefined' ? window.innerHeight : 800;
      const spanW = Math.max(100, maxX - minX + 160);
      const spanH = Math.max(100, maxY - minY + 160);
      const zoom = Math.max(0.1, Math.min(1, width / spanW, height / spanH));
      const panX = width / 2 - ((minX + maxX) / 2) * zoom;
      const panY = height / 2 - ((minY + maxY) / 2) * zoom;
      set({ zoom, panX, panY, targetZoom: zoom, targetPanX: panX, targetPanY: panY });
    },
  };
}
