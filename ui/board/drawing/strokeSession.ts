// One drawing gesture from press to release, free of React and of the page:
// the samples in board units, the live preview and the item it leaves.
//
// Each sample goes to board units with the camera of the moment it is taken.
// The camera can move while the button is down (a pan still gliding, a wheel
// zoom), and a sample converted later with another camera would land away
// from where the pen was. Widths follow the zoom of the press: a stroke keeps
// the thickness it had on screen when it was started.
import { sanitizeCamera } from '../camera';
import { newElementId } from '../documentIds';
import type { LocalBox } from '../geometry';
import type { BoardItem, DrawShape, PenType, Point, ShapeType } from '../types';
import {
  dotPath,
  linePart,
  penTypeFor,
  reserveStrokeText,
  ribbonEdges,
  ribbonOpenPart,
  ribbonOutline,
  ribbonPart,
  ribbonWidth,
  shapePath,
  smoothStrokePath,
  type PenTypeEntry,
  type RibbonEdge,
  type StrokeSample,
} from './strokePaths';

export interface DrawCamera {
  zoom: number;
  panX: number;
  panY: number;
}

/** Screen pixels a freehand move must travel from the last kept sample. */
export const MIN_SAMPLE_DISTANCE_PX = 1.2;
/** Screen pixels a shape drag must span, or nothing is made. */
export const MIN_SHAPE_DRAG_PX = 6;
const SHAPE_STROKE_PX = 2.5;
const RIBBON_PREVIEW_STROKE_PX = 0.75;
const DOT_STROKE_PX = 1;
const DOT_MIN_RADIUS_PX = 1.5;
const BOX_PAD_PX = 4;
/**
 * Segments per closed part of the preview. The engine parses a path's whole
 * text again whenever it changes; in closed parts of this size, a move
 * costs the same at 5,000 samples as at 50.
 */
export const PREVIEW_CHUNK_SEGMENTS = 200;

/** The zoom that widths are divided by: very far out, a stroke would grow huge. */
export function widthZoom(zoom: number): number {
  return Math.max(0.1, zoom);
}

/** A window point in board units under the given camera. */
export function screenToWorld(x: number, y: number, camera: DrawCamera): Point {
  const c = sanitizeCamera(camera.zoom, camera.panX, camera.panY);
  return { x: (x - c.panX) / c.zoom, y: (y - c.panY) / c.zoom };
}

export interface DrawSettings {
  drawShape: DrawShape;
  penType: PenType;
  /** Screen pixels, 1 to 50. */
  brushSize: number;
  brushColor: string;
  shapeFilled: boolean;
}

/**
 * What the preview shows: `d` in board units in the box (vx, vy, vw, vh) on
 * the board, where the path's own coordinates of the box's top left corner
 * are (ox, oy): the box itself for a stroke, 0 for a shape's local path.
 */
export interface PreviewPicture {
  d: string;
  vx: number;
  vy: number;
  vw: number;
  vh: number;
  ox: number;
  oy: number;
  /** Closed parts of a long stroke drawn before `d`; the list only grows while the stroke lasts. */
  chunks?: readonly string[];
  stroke: string;
  strokeWidth: number;
  strokeOpacity: number;
  fill: string;
}

/** Where a preview in board units lies in window pixels under a camera. */
export function previewScreenBox(p: PreviewPicture, camera: DrawCamera): { left: number; top: number; width: number; height: number } {
  const c = sanitizeCamera(camera.zoom, camera.panX, camera.panY);
  return { left: p.vx * c.zoom + c.panX, top: p.vy * c.zoom + c.panY, width: p.vw * c.zoom, height: p.vh * c.zoom };
}

function isClosedShape(shape: string): boolean {
  return shape === 'rect' || shape === 'circle' || shape === 'oval';
}

/**
 * The smoothed line built one sample at a time. Every `chunkSize` settled
 * segments are closed into a chunk of their own, which the preview draws as
 * a path that never changes again; the next chunk starts where it ended. The
 * open part is written anew at each sample, in one piece: texts kept and
 * grown sample by sample would leave a string behind at every sample, which
 * lives long enough to be collected with the old ones, at the release.
 * Without chunks the text is that of `smoothStrokePath`.
 */
export class SmoothPathBuilder {
  /** Closed chunks, in order; each ends where the next one starts. */
  readonly chunks: string[] = [];
  private readonly points: Point[] = [];
  /** Segment index the open part starts after (0: the line's start). */
  private start = 0;

  constructor(private readonly chunkSize = Infinity) {}

  add(x: number, y: number): void {
    this.points.push({ x, y });
    // The curve around sample k is settled once the sample after it is known.
    const k = this.points.length - 2;
    if (k >= 1 && k - this.start >= this.chunkSize) {
      this.chunks.push(linePart(this.points, this.start, k, false));
      this.start = k;
    }
  }

  /** The open part: the settled segments since the last chunk and the line to the last sample. */
  text(): string {
    const n = this.points.length;
    if (n === 0) return '';
    if (n === 1) return linePart(this.points, 0, -1, false);
    return linePart(this.points, this.start, n - 2, true);
  }
}

/**
 * The fountain ribbon built one sample at a time. A sample's edge points
 * depend on its neighbours, so the last two stay open. Every `chunkSize`
 * settled segments are closed into an outline of their own (the left side
 * forwards, across, the right side back), which the preview draws as a path
 * that never changes again; the open end is written anew at each sample, in
 * one piece, like the smoothed line's. Without chunks the text is that of
 * `ribbonPath`.
 */
export class RibbonPathBuilder {
  /** Closed outlines, in order; each shares its last crossing with the next. */
  readonly chunks: string[] = [];
  private readonly samples: StrokeSample[] = [];
  private readonly edges: RibbonEdge[] = [];
  /** Segment index the open part starts after (0: the ribbon's start). */
  private start = 0;

  constructor(private readonly chunkSize = Infinity) {}

  /** The whole ribbon's outline relative to (ox, oy), from the edges already worked out. */
  outline(ox: number, oy: number): string {
    return ribbonOutline(this.edges, ox, oy);
  }

  add(sample: StrokeSample): void {
    this.samples.push(sample);
    const c = this.samples.length;
    if (c >= 2) this.edges[c - 2] = ribbonEdges(this.samples, c - 2);
    this.edges[c - 1] = ribbonEdges(this.samples, c - 1);
    // Crossings up to c - 3 are settled: their neighbours' edge points no longer change.
    const b = c - 3;
    if (b >= Math.max(1, this.start + 1) && b - this.start >= this.chunkSize) {
      this.chunks.push(ribbonPart(this.edges, this.start, b));
      this.start = b;
    }
  }

  /** The open part: from the last closed outline to the end of the ribbon. */
  text(): string {
    return ribbonOpenPart(this.edges, this.start);
  }
}

/** A freehand stroke in progress. */
export class FreehandStroke {
  readonly pen: PenTypeEntry;
  /** Base width in screen pixels. */
  readonly base: number;
  /** The width divisor of the press. */
  readonly zf: number;
  readonly color: string;
  /** Kept samples in board units; `w` in board units (0 stands for the base width). */
  readonly samples: StrokeSample[] = [];
  private lastX: number;
  private lastY: number;
  private width: number;
  private minX: number;
  private minY: number;
  private maxX: number;
  private maxY: number;
  private readonly smooth: SmoothPathBuilder | null;
  private readonly ribbon: RibbonPathBuilder | null;

  constructor(settings: Pick<DrawSettings, 'penType' | 'brushSize' | 'brushColor'>, x: number, y: number, camera: DrawCamera) {
    this.pen = penTypeFor(settings.penType);
    this.base = settings.brushSize * this.pen.widthMul;
    this.zf = widthZoom(camera.zoom);
    this.color = settings.brushColor;
    this.width = this.base;
    this.lastX = x;
    this.lastY = y;
    const p = screenToWorld(x, y, camera);
    this.minX = this.maxX = p.x;
    this.minY = this.maxY = p.y;
    this.smooth = this.pen.kind === 'ribbon' ? null : new SmoothPathBuilder(PREVIEW_CHUNK_SEGMENTS);
    this.ribbon = this.pen.kind === 'ribbon' ? new RibbonPathBuilder(PREVIEW_CHUNK_SEGMENTS) : null;
    this.keep(p, this.base / this.zf);
  }

  private keep(p: Point, w: number): void {
    const sample = { x: p.x, y: p.y, w };
    this.samples.push(sample);
    if (p.x < this.minX) this.minX = p.x;
    if (p.x > this.maxX) this.maxX = p.x;
    if (p.y < this.minY) this.minY = p.y;
    if (p.y > this.maxY) this.maxY = p.y;
    this.smooth?.add(p.x, p.y);
    // The preview ribbon needs real widths; 0 stands for the base only in the kept samples.
    this.ribbon?.add(sample);
    reserveStrokeText(this.samples.length, this.ribbon !== null);
  }

  /** A pointer move in window pixels; answers whether a sample was kept. */
  add(x: number, y: number, camera: DrawCamera): boolean {
    const distance = Math.hypot(x - this.lastX, y - this.lastY);
    if (distance < MIN_SAMPLE_DISTANCE_PX) return false;
    let w = 0;
    if (this.pen.kind === 'ribbon') {
      this.width = ribbonWidth(this.width, this.base, distance);
      w = this.width / widthZoom(camera.zoom);
    }
    this.lastX = x;
    this.lastY = y;
    this.keep(screenToWorld(x, y, camera), w);
    return true;
  }

  /** Board units around the samples: half the line and 4 screen pixels. */
  private margin(): number {
    return this.base / this.zf / 2 + BOX_PAD_PX / this.zf;
  }

  preview(): PreviewPicture | null {
    if (this.samples.length < 2) return null;
    const m = this.margin();
    const ribbon = this.pen.kind === 'ribbon';
    return {
      d: ribbon ? this.ribbon!.text() : this.smooth!.text(),
      chunks: ribbon ? this.ribbon!.chunks : this.smooth!.chunks,
      vx: this.minX - m,
      vy: this.minY - m,
      ox: this.minX - m,
      oy: this.minY - m,
      vw: this.maxX - this.minX + 2 * m,
      vh: this.maxY - this.minY + 2 * m,
      stroke: this.color,
      strokeWidth: (ribbon ? RIBBON_PREVIEW_STROKE_PX : this.base) / this.zf,
      strokeOpacity: this.pen.opacity,
      fill: ribbon ? this.color : 'none',
    };
  }

  /** The item the stroke leaves: a dot for a click, else the stroke. */
  finish(id: string = newElementId()): BoardItem {
    const zf = this.zf;
    const opacity = this.pen.opacity;
    if (this.samples.length === 1) {
      const { x: cx, y: cy } = this.samples[0];
      const r = Math.max(DOT_MIN_RADIUS_PX / zf, this.base / zf / 2);
      return {
        id, kind: 'stroke', d: dotPath(r), x: cx - r, y: cy - r, w: 2 * r, h: 2 * r, svgW: 2 * r, svgH: 2 * r,
        stroke: this.color, strokeWidth: DOT_STROKE_PX / zf, strokeOpacity: opacity, fill: this.color,
      };
    }
    const m = this.margin();
    const x = Math.floor(this.minX - m);
    const y = Math.floor(this.minY - m);
    const w = Math.max(1, Math.ceil(this.maxX + m) - x);
    const h = Math.max(1, Math.ceil(this.maxY + m) - y);
    if (this.pen.kind === 'ribbon') {
      // The preview has worked out every edge point already, with the final neighbours.
      const d = this.ribbon!.outline(x, y);
      return { id, kind: 'stroke', d, x, y, w, h, svgW: w, svgH: h, stroke: this.color, strokeOpacity: opacity, fill: this.color };
    }
    const d = smoothStrokePath(this.samples, x, y);
    return {
      id, kind: 'stroke', d, x, y, w, h, svgW: w, svgH: h,
      stroke: this.color, strokeWidth: this.base / zf, strokeOpacity: opacity, fill: 'none',
    };
  }
}

/** A shape drag in progress. */
export class ShapeDrag {
  readonly shape: DrawShape;
  readonly color: string;
  readonly filled: boolean;
  readonly zf: number;
  private readonly pressX: number;
  private readonly pressY: number;
  private readonly start: Point;
  private current: Point;

  constructor(settings: Pick<DrawSettings, 'drawShape' | 'brushColor' | 'shapeFilled'>, x: number, y: number, camera: DrawCamera) {
    this.shape = settings.drawShape;
    this.color = settings.brushColor;
    this.filled = settings.shapeFilled && isClosedShape(settings.drawShape);
    this.zf = widthZoom(camera.zoom);
    this.pressX = x;
    this.pressY = y;
    this.start = screenToWorld(x, y, camera);
    this.current = this.start;
  }

  move(x: number, y: number, camera: DrawCamera): void {
    this.current = screenToWorld(x, y, camera);
  }

  private box(square: boolean): LocalBox {
    return shapePath(this.shape, this.start.x, this.start.y, this.current.x, this.current.y, square);
  }

  preview(square: boolean): PreviewPicture {
    const b = this.box(square);
    return {
      d: b.d, vx: b.x, vy: b.y, vw: b.w, vh: b.h, ox: 0, oy: 0,
      stroke: this.color, strokeWidth: SHAPE_STROKE_PX / this.zf, strokeOpacity: 1, fill: this.filled ? this.color : 'none',
    };
  }

  /** The shape released at (x, y), or null for a drag under 6 screen pixels. */
  finish(x: number, y: number, camera: DrawCamera, square: boolean, id: string = newElementId()): BoardItem | null {
    if (Math.hypot(x - this.pressX, y - this.pressY) < MIN_SHAPE_DRAG_PX) return null;
    this.move(x, y, camera);
    const b = this.box(square);
    const item: BoardItem = {
      id, kind: 'shape', shape: this.shape as ShapeType, d: b.d, x: b.x, y: b.y, w: b.w, h: b.h, svgW: b.w, svgH: b.h,
      stroke: this.color, strokeWidth: SHAPE_STROKE_PX / this.zf, strokeOpacity: 1, fill: this.filled ? this.color : 'none',
    };
    if (this.shape === 'line' || this.shape === 'arrow') {
      item.startPt = { ...this.start };
      item.endPt = { ...this.current };
    }
    if (this.shape === 'arrow') {
      item.controlPoints = [{ x: (this.start.x + this.current.x) / 2, y: (this.start.y + this.current.y) / 2 }];
      item.arrowCurveStyle = 'rounded';
    }
    return item;
  }
}
