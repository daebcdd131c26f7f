// Records of the board document. The project file is built from these, so
// member names are part of the file format.

/** A world-space point (world units). */
export interface Point {
  x: number;
  y: number;
}

export type AnchorSide = 'top' | 'right' | 'bottom' | 'left' | 'auto';

export const ITEM_KINDS = ['node', 'sticky', 'text', 'image', 'shape', 'stroke', 'board'] as const;
export type ItemKind = (typeof ITEM_KINDS)[number];

export type ShapeType = 'rect' | 'circle' | 'oval' | 'line' | 'arrow';
export type ArrowCurveStyle = 'rounded' | 'sharp';
export type TextAlign = 'left' | 'center' | 'right';
export type Theme = 'dark' | 'light';

/**
 * One canvas item. A single record with the per-kind members optional keeps
 * generic code (moves, patches, export) free of narrowing; `kind` says which
 * members mean something.
 */
export interface BoardItem {
  id: string;
  kind: ItemKind;
  x: number;
  y: number;
  w: number;
  h: number;
  /** Degrees clockwise about the box centre, in [0, 360); absent means 0. */
  rotation?: number;
  hidden?: boolean;
  locked?: boolean;

  // node, sticky, board
  title?: string;
  // node, sticky, text, shape (label)
  text?: string;
  // node, sticky, text (text colour)
  color?: string;
  // node, sticky
  bg?: string;
  // sticky, text
  fontSize?: number;
  // text
  html?: string;
  fontFamily?: string;
  bold?: boolean;
  italic?: boolean;
  underline?: boolean;
  strike?: boolean;
  align?: TextAlign;
  highlight?: string;
  // image: a data URL or an http(s) URL
  src?: string;
  // stroke, shape
  d?: string;
  svgW?: number;
  svgH?: number;
  stroke?: string;
  /** World units; absent for filled ribbon strokes. */
  strokeWidth?: number;
  strokeOpacity?: number;
  fill?: string;
  glow?: boolean;
  // shape
  shape?: ShapeType;
  startPt?: Point;
  endPt?: Point;
  controlPoints?: Point[];
  arrowCurveStyle?: ArrowCurveStyle;
}

export type BoardItemOfKind<K extends ItemKind> = BoardItem & { kind: K };

/**
 * A patch merged into an item. A member set to `undefined` unsets it: it
 * disappears from the written file.
 */
export type ItemPatch = { [K in keyof BoardItem]?: BoardItem[K] | undefined } & { [extra: string]: unknown };

export interface Connection {
  id: string;
  fromId: string;
  fromSide: AnchorSide;
  toId: string;
  toSide: AnchorSide;
  color: string;
  label?: string;
}

/** One board of the project; member order is the written order. */
export interface Board {
  id: string;
  name: string;
  items: BoardItem[];
  connections: Connection[];
  panX: number;
  panY: number;
  zoom: number;
  createdAt: number;
  updatedAt: number;
}

export interface Viewport {
  panX: number;
  panY: number;
  zoom: number;
}

/** The board file as written by the page and stored verbatim by the host. */
export interface ProjectFile {
  schemaVersion: '1.0.0';
  id: 'nuvra-board-current';
  title: string;
  theme?: Theme;
  projectName?: string;
  boards?: Board[];
  activeBoardId?: string;
  createdAt: number;
  updatedAt: number;
  items: BoardItem[];
  connections: Connection[];
  viewport: Viewport;
  queue: unknown[];
}

/** What the store hands to the save: the live content of the project. */
export interface BoardSnapshot {
  items: BoardItem[];
  title: string;
  theme: Theme;
  connections?: Connection[];
  boards?: Board[];
  projectName?: string;
  activeBoardId?: string;
}

/** What a load gives back: the board content parsed from the file or storage. */
export interface LoadedBoardState {
  title: string;
  items: BoardItem[];
  theme: Theme;
  connections: Connection[];
  projectName?: string;
  boards?: Board[];
  activeBoardId?: string;
}

/** The store's starting content, read from browser storage at page load. */
export interface InitialState {
  projectName: string;
  boards: Board[];
  activeBoardId: string;
  items: BoardItem[];
  connections: Connection[];
  title: string;
  theme: Theme;
}

/** The host's answer to "load_board_state". */
export interface BoardLoadResult {
  content: string | null;
  revision: number;
  isRecovered: boolean;
}

/** The host's answer to "save_board_state". */
export interface BoardSaveResult {
  success: boolean;
  revision: number;
}

export interface CliInfo {
  endpoint: string;
  scriptPath: string;
  installedBinPath: string;
  isInstalled: boolean;
  platform: string;
}

export type Tool = 'select' | 'hand' | 'draw' | 'text' | 'eraser' | 'node';
export type DrawShape = 'pen' | 'rect' | 'circle' | 'oval' | 'line' | 'arrow';
export type PenType = 'pen' | 'marker' | 'highlighter' | 'fountain';
export type MascotMood = 'default' | 'happy' | 'dizzy' | 'focused' | 'flat' | 'worried' | 'content';

/** The store's record of a connection being dragged (world units). */
export interface PendingConnection {
  fromId: string;
  fromSide: AnchorSide;
  startX: number;
  startY: number;
  currentX: number;
  currentY: number;
  targetId: string | null;
  targetSide: AnchorSide | null;
}
