// Shape of the board store: its fields and its named actions.

import type {
  AnchorSide,
  ArrowCurveStyle,
  BoardItem,
  Connection,
  DrawShape,
  InitialState,
  ItemPatch,
  MascotMood,
  PenType,
  PendingConnection,
  Point,
  Tool,
} from '../types';

export const HISTORY_LIMIT = 20;
/** Undo steps kept; each holds the items and the connections together. */
export const historyLimit = HISTORY_LIMIT;

export interface BoardState extends InitialState {
  tool: Tool;
  drawShape: DrawShape;
  shapeFilled: boolean;
  penType: PenType;
  brushSize: number;
  brushColor: string;

  zoom: number;
  panX: number;
  panY: number;
  targetZoom: number;
  targetPanX: number;
  targetPanY: number;

  selectedIds: string[];
  selectedConnectionId: string | null;
  activeConnecting: PendingConnection | null;
  editingTextId: string | null;

  /** Undo stacks, newest last. Entries share unchanged item records with the board. */
  past: BoardItem[][];
  pastConnections: Connection[][];
  /** Redo stacks, newest first. */
  future: BoardItem[][];
  futureConnections: Connection[][];

  previewMode: boolean;
  gridSnap: boolean;
  mascotMood: MascotMood;
}

export interface ItemPosition {
  id: string;
  x: number;
  y: number;
}

export interface ItemPatchEntry {
  id: string;
  patch: ItemPatch;
}

/** Content of a single-board file opened from the main menu. */
export interface ImportedBoard {
  title?: unknown;
  items: unknown;
  connections?: unknown;
  theme?: unknown;
}

export interface BoardActions {
  // content
  /** Appends the item; answers the id it was stored under ("" when the item was refused). */
  addItem: (item: BoardItem) => string;
  removeItem: (id: string) => void;
  clearStrokes: () => void;
  clearAll: () => void;
  moveItems: (ids: readonly string[], dx: number, dy: number) => void;
  setItemsPositions: (positions: readonly ItemPosition[], commit?: boolean) => void;
  updateItems: (updates: readonly ItemPatchEntry[], commit?: boolean) => void;
  updateItemText: (id: string, text: string) => void;
  updateTextItem: (id: string, text: string, html: string) => void;
  updateItemStyle: (id: string, patch: ItemPatch) => void;
  updateItemTitle: (id: string, title: string) => void;
  updateItemColor: (id: string, color: string) => void;
  resizeItem: (id: string, w: number, h: number) => void;
  updateItemArrowPoints: (
    id: string,
    start: Point,
    end: Point,
    controlPoints?: readonly Point[],
    style?: ArrowCurveStyle,
    commit?: boolean,
  ) => void;
  updateItemLinePoints: (id: string, start: Point, end: Point, commit?: boolean) => void;
  setArrowCurveStyle: (id: string, style: ArrowCurveStyle) => void;
  addBoardContainer: (title?: string, x?: number, y?: number, w?: number, h?: number) => string;
  bringToFront: (id: string) => void;
  sendToBack: (id: string) => void;
  bringForward: (id: string) => void;
  sendBackward: (id: string) => void;
  toggleItemHidden: (id: string) => void;
  toggleItemLocked: (id: string) => void;
  deleteSelected: () => void;
  duplicateSelected: () => void;
  commitHistory: () => void;
  undo: () => void;
  redo: () => void;
  /** Replaces the board with an opened single-board file as one undo step, and saves it. */
  importBoard: (board: ImportedBoard) => boolean;

  // connections
  addConnection: (connection: Connection) => void;
  removeConnection: (id: string) => void;
  updateConnectionLabel: (id: string, label: string) => void;
  startConnecting: (fromId: string, fromSide: AnchorSide, x: number, y: number) => void;
  updateConnecting: (x: number, y: number, targetId?: string | null, targetSide?: AnchorSide | null) => void;
  cancelConnecting: () => void;
  finishConnecting: (targetId?: string | null, targetSide?: AnchorSide | null) => void;
  finishConnectingWithNewNode: (x: number, y: number) => string;

  // mind map
  addConnectedChildNode: (id: string) => string;
  addConnectedSiblingNode: (id: string) => string;
  autoLayoutMindMap: () => void;

  // settings and view
  select: (ids: string[]) => void;
  selectConnection: (id: string | null) => void;
  setEditingTextId: (id: string | null) => void;
  setTool: (tool: Tool, keepShape?: boolean) => void;
  setDrawShape: (shape: DrawShape) => void;
  setShapeFilled: (flag: boolean) => void;
  setPenType: (type: PenType) => void;
  setBrush: (size: number, color?: string) => void;
  setGridSnap: (flag: boolean) => void;
  togglePreviewMode: () => void;
  setTitle: (name: string) => void;
  toggleTheme: () => void;
  setMascotMood: (mood: MascotMood) => void;
  triggerMascotMood: (mood: MascotMood, durationMs?: number) => void;
  /** The error boundary's resume: select tool, nothing selected, dragged or edited, presentation off. */
  resetInteraction: () => void;

  // camera
  zoomBy: (delta: number, screenX: number, screenY: number, step?: boolean) => void;
  panBy: (dx: number, dy: number) => void;
  setPanTarget: (x: number, y: number) => void;
  tick: (dt?: number) => void;
  resetView: () => void;

  // project
  setProjectName: (name: string) => void;
  addBoard: (name?: string) => string;
  switchBoard: (id: string) => void;
  renameBoard: (id: string, name: string) => void;
  duplicateBoard: (id: string) => string;
  deleteBoard: (id: string) => void;

  // persistence
  hydrateFromDisk: () => Promise<void>;
}

export type BoardStore = BoardState & BoardActions;
