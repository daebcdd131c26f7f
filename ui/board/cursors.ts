// Cursors of the board's tools and handles, as CSS cursor values. Each SVG
// cursor is drawn in the accent violet with a dark outline under a light
// line, so it reads on dark and light boards alike; the keyword at the end
// is what a browser without SVG cursors shows.
import type { CSSProperties } from 'react';
import type { DrawShape, PenType, Tool } from './types';

// Only the "#" of a colour needs escaping inside the data URL.
const FILL = '%23d99eff';
const LIGHT = '%23f5e2ff';
const OUTLINE = '%23150d3b';

/** Line work drawn twice: a dark stroke under a narrower light one. */
function line(d: string, width = 2): string {
  return (
    `<path d='${d}' fill='none' stroke='${OUTLINE}' stroke-width='${width + 2}' stroke-linecap='round' stroke-linejoin='round'/>` +
    `<path d='${d}' fill='none' stroke='${LIGHT}' stroke-width='${width}' stroke-linecap='round' stroke-linejoin='round'/>`
  );
}

/** A closed shape filled with `fill` inside a dark outline. */
function body(d: string, fill = FILL): string {
  return `<path d='${d}' fill='${fill}' stroke='${OUTLINE}' stroke-width='1.5' stroke-linejoin='round'/>`;
}

/** A CSS cursor value whose image is the given SVG picture on a square of `size` px. */
export function svgCursor(picture: string, size: number, hotX: number, hotY: number, fallback: string): string {
  const svg =
    `<svg xmlns='http://www.w3.org/2000/svg' width='${size}' height='${size}' viewBox='0 0 ${size} ${size}'>` +
    picture +
    '</svg>';
  return `url("data:image/svg+xml,${svg}") ${hotX} ${hotY}, ${fallback}`;
}

const openHand = body(
  'M8.5 15.5V8a1.6 1.6 0 0 1 3.2 0v5.5V5.8a1.6 1.6 0 0 1 3.2 0v7.7V7a1.6 1.6 0 0 1 3.2 0v6.8V9.6a1.6 1.6 0 0 1 3.2 0v7.2c0 4.6-2.9 7.7-7.2 7.7h-1.1c-2.6 0-4.2-1.1-5.6-3.3l-2.9-4.6a1.7 1.7 0 0 1 2.8-1.9z',
  LIGHT,
);

const closedHand = body(
  'M8.5 14.5v-2.7a1.6 1.6 0 0 1 3.2 0v1.2v-2.5a1.6 1.6 0 0 1 3.2 0v2.3v-1.8a1.6 1.6 0 0 1 3.2 0v2.4v-.9a1.6 1.6 0 0 1 3.2 0v4.3c0 4.6-2.9 7.7-7.2 7.7h-1.1c-2.6 0-4.2-1.1-5.6-3.3l-2.2-3.4a1.7 1.7 0 0 1 2.8-1.9z',
  LIGHT,
);

const eraserPicture =
  body('M5 21.5l9.5-9.5 6.5 6.5-5 5h-5.5z', LIGHT) + body('M14.5 12l3.5-3.5 6.5 6.5-3.5 3.5z') + line('M16 23.5h8', 1.6);

const penPicture = body('M20.5 3.5l3.5 3.5-14.5 14.5-4.8 1.3 1.3-4.8z') + line('M3 25h.01', 2.4);

const markerPicture = body('M19 2.5l6 6-12 12-6.5 1.5 1.5-6.5z') + body('M7.5 16l4 4-5.5 3.5-2-2z', LIGHT);

const highlighterPicture =
  body('M17.5 3l7 7-9 9-7-7z') + body('M8.5 12l7 7-3.5 2.5-7-1-.5-5z', LIGHT) + line('M3 24.5h9', 1.6);

const fountainPicture =
  body('M3 25l3.5-9 6-4.5 4 4-4.5 6z', LIGHT) +
  body('M12.5 11.5l7-7 4 4-7 7z') +
  line('M3 25l6.5-6.5', 1.2) +
  `<circle cx='10.6' cy='17.4' r='1.3' fill='${OUTLINE}'/>`;

const shapePicture = line('M13 2v6M13 18v6M2 13h6M18 13h6') + `<circle cx='13' cy='13' r='2.5' fill='none' stroke='${OUTLINE}' stroke-width='3.5'/><circle cx='13' cy='13' r='2.5' fill='none' stroke='${LIGHT}' stroke-width='1.5'/>`;

const textPicture = line('M9 4h8M9 22h8M13 4v18');

const nodePicture = line('M7 3v8M3 7h8') + `<rect x='12' y='13' width='13' height='11' rx='3' fill='${FILL}' stroke='${OUTLINE}' stroke-width='1.5'/>`;

const connectPicture =
  line('M13 2v4M13 20v4M2 13h4M20 13h4') +
  `<circle cx='13' cy='13' r='5.5' fill='none' stroke='${OUTLINE}' stroke-width='3.5'/><circle cx='13' cy='13' r='5.5' fill='none' stroke='${FILL}' stroke-width='1.8'/>`;

/** The straight double arrow of a resize handle, turned by `angle` degrees. */
export function resizeCursor(angle: number, fallback: string): string {
  const picture = `<g transform='rotate(${angle} 12 12)'>${line('M5 12h14M8 9l-3 3 3 3M16 9l3 3-3 3')}</g>`;
  return svgCursor(picture, 24, 12, 12, fallback);
}

/** A quarter-circle arrow with a head at each end, turned by `angle` degrees. */
export function rotateCursor(angle: number): string {
  const picture = `<g transform='rotate(${angle} 12 12)'>${line('M6 17A11 11 0 0 1 17 6M3.5 14.5L6 17.5l2.5-3M14.5 3.5L17.5 6l-3 2.5')}</g>`;
  return svgCursor(picture, 24, 12, 12, 'grab');
}

export const toolCursors = {
  select: 'var(--nuvra-cursor)',
  grab: svgCursor(openHand, 28, 14, 14, 'grab'),
  grabbing: svgCursor(closedHand, 28, 14, 14, 'grabbing'),
  eraser: svgCursor(eraserPicture, 28, 5, 23, 'cell'),
  pen: svgCursor(penPicture, 28, 3, 25, 'crosshair'),
  marker: svgCursor(markerPicture, 28, 3, 25, 'crosshair'),
  highlighter: svgCursor(highlighterPicture, 28, 3, 24, 'crosshair'),
  fountain: svgCursor(fountainPicture, 28, 3, 25, 'crosshair'),
  shape: svgCursor(shapePicture, 26, 13, 13, 'crosshair'),
  text: svgCursor(textPicture, 26, 13, 13, 'text'),
  node: svgCursor(nodePicture, 28, 7, 7, 'crosshair'),
  connect: svgCursor(connectPicture, 26, 13, 13, 'crosshair'),
  resizeNwse: resizeCursor(45, 'nwse-resize'),
  resizeNesw: resizeCursor(-45, 'nesw-resize'),
} as const;

export type ToolCursorName = keyof typeof toolCursors;

/** The draw tool's cursor; `grab` while Space turns it into a hand. */
export function drawCursor(drawShape: DrawShape | string | undefined, penType: PenType | string | undefined, grab = false): string {
  if (grab) return toolCursors.grab;
  if (drawShape !== undefined && drawShape !== 'pen') return toolCursors.shape;
  if (penType === 'marker' || penType === 'highlighter' || penType === 'fountain') return toolCursors[penType];
  return toolCursors.pen;
}

export interface CursorContext {
  isPanning?: boolean;
  isSpacePressed?: boolean;
  drawShape?: DrawShape | string;
  penType?: PenType | string;
}

/** The board's cursor for the current tool. */
export function cursorForTool(tool: Tool | string, ctx: CursorContext = {}): string {
  if (ctx.isPanning) return toolCursors.grabbing;
  if (ctx.isSpacePressed || tool === 'hand') return toolCursors.grab;
  switch (tool) {
    case 'eraser':
      return toolCursors.eraser;
    case 'draw':
      return drawCursor(ctx.drawShape ?? 'pen', ctx.penType ?? 'pen', false);
    case 'text':
      return toolCursors.text;
    case 'node':
      return toolCursors.node;
    default:
      return toolCursors.select;
  }
}

/** Shows the grabbing hand everywhere while something is dragged. */
export function setGrabbingCursor(on: boolean): void {
  if (typeof document === 'undefined' || !document.body) return;
  document.body.classList.toggle('nuvra-grabbing', on);
}

const VARIABLE_CURSORS = [
  'grab',
  'grabbing',
  'eraser',
  'pen',
  'marker',
  'highlighter',
  'fountain',
  'shape',
  'text',
  'node',
  'connect',
] as const satisfies readonly ToolCursorName[];

/** Publishes the cursors the stylesheet's cursor classes read. */
export function installCursorVariables(): void {
  if (typeof document === 'undefined' || !document.documentElement) return;
  const rootStyle = document.documentElement.style;
  for (const name of VARIABLE_CURSORS) rootStyle.setProperty(`--nuvra-cursor-${name}`, toolCursors[name]);
}

/**
 * The picture cursors that board items show, by the name the stylesheet's
 * [data-cursor] rules (index.css) know them by. Each rule reads the variable
 * installCursorVariables publishes, so it gives the same cursor as the value.
 */
const NAMED_CURSORS = new Map<string, string>([
  [toolCursors.grab, 'grab'],
  [toolCursors.eraser, 'eraser'],
  [toolCursors.text, 'text'],
  ['var(--nuvra-cursor-grab)', 'grab'],
  ['var(--nuvra-cursor-eraser)', 'eraser'],
  ['var(--nuvra-cursor-text)', 'text'],
  [toolCursors.select, 'tool'],
]);

/** The stylesheet's name for a cursor value, when the stylesheet holds it. */
export function cursorName(cursor: unknown): string | undefined {
  return typeof cursor === 'string' ? NAMED_CURSORS.get(cursor) : undefined;
}

/**
 * An element's style and data-cursor attribute, with a picture cursor given by
 * name instead of in the style: spread onto the element in place of `style`.
 *
 * WebKit reads an image cursor (or a variable holding one) written in an
 * element's own style as a picture of that element alone, loaded and decoded
 * for it: about a millisecond for each element that comes into the page,
 * more than the rest of a note together. A rule of the stylesheet is read
 * once, and every element it applies to shares its picture. Other cursors
 * (keywords) stay in the style.
 */
export function styleWithNamedCursor(style: CSSProperties): { style: CSSProperties; 'data-cursor'?: string } {
  const name = cursorName(style.cursor);
  if (name === undefined) return { style };
  const rest = { ...style };
  delete rest.cursor;
  return { style: rest, 'data-cursor': name };
}
