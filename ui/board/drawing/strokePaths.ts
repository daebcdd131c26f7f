// Path texts of the drawing tools: the smoothed freehand line, the fountain
// pen's ribbon, the dot of a click and the five drawn shapes. Pure functions
// of their points, so the exact texts can be checked on their own.
import { arrowPath, type LocalBox } from '../geometry';
import type { PenType, Point } from '../types';

export interface PenTypeEntry {
  name: PenType;
  widthMul: number;
  opacity: number;
  kind: 'stroke' | 'ribbon';
}

export const penTypes: Readonly<Record<PenType, PenTypeEntry>> = {
  pen: { name: 'pen', widthMul: 1, opacity: 1, kind: 'stroke' },
  marker: { name: 'marker', widthMul: 2.1, opacity: 0.9, kind: 'stroke' },
  highlighter: { name: 'highlighter', widthMul: 4.5, opacity: 0.35, kind: 'stroke' },
  fountain: { name: 'fountain', widthMul: 1, opacity: 1, kind: 'ribbon' },
};

/** The entry of a pen type; the plain pen for a name the board does not know. */
export function penTypeFor(name: string | undefined): PenTypeEntry {
  return name !== undefined && Object.prototype.hasOwnProperty.call(penTypes, name)
    ? penTypes[name as PenType]
    : penTypes.pen;
}

/** A sample of a freehand stroke; `w` is the ribbon width (0 stands for the base width). */
export interface StrokeSample {
  x: number;
  y: number;
  w: number;
}

/**
 * Freehand numbers: always two decimals, the text of `toFixed(2)`. A long
 * stroke writes tens of thousands of them at the release, and `toFixed` is
 * the larger part of that cost; rounding the hundredths here gives the same
 * text except where the value lies next to a half hundredth or is too large
 * for the product to be exact, which are left to `toFixed`.
 */
export function fixed2(n: number): string {
  const a = n < 0 ? -n : n;
  const hundredths = a * 100;
  if (!(hundredths < 1e9)) return n.toFixed(2);
  const whole = Math.floor(hundredths);
  const frac = hundredths - whole;
  if (frac > 0.4999 && frac < 0.5001) return n.toFixed(2);
  const r = frac < 0.5 ? whole : whole + 1;
  const cents = r % 100;
  return `${n < 0 ? '-' : ''}${(r - cents) / 100}.${cents < 10 ? '0' : ''}${cents}`;
}

/** Characters a number written by `fixed2` takes at most with its space and sign, up to 1e7 (larger ones go through `text`). */
const NUM_CHARS = 13;
/** Characters a segment of four numbers takes at most. */
const QUAD_CHARS = 2 + 4 * NUM_CHARS;

/**
 * A long freehand path written as bytes into one reused buffer and decoded
 * once. Built as strings, the 20,000 numbers of a 5,000-sample ribbon leave
 * some 100,000 small strings behind at the release, and collecting them
 * (with everything a long gesture has left on the heap) costs more than
 * writing the text. The numbers are those of `fixed2`, digit for digit.
 */
class PathWriter {
  private buf = new Uint8Array(1 << 16);
  private len = 0;
  // Only ASCII is written, which every single-byte label reads as itself; a
  // single-byte decoder skips the UTF-8 checks (0.3 against 0.1 ms for a
  // 5,000-sample ribbon in Chromium, 1 ms against nothing in WebKitGTK).
  private readonly decoder = new TextDecoder('latin1');

  begin(maxChars: number): void {
    if (this.buf.length < maxChars) this.buf = new Uint8Array(Math.max(maxChars, this.buf.length * 2));
    this.len = 0;
  }

  /** A buffer of at least `maxChars` for a later text, grown to twice that so that growing is rare. */
  reserve(maxChars: number): void {
    if (this.buf.length < maxChars) this.buf = new Uint8Array(2 * maxChars);
  }

  /** Room for at least `n` more characters. */
  private room(n: number): void {
    if (this.len + n <= this.buf.length) return;
    const grown = new Uint8Array(Math.max(this.len + n, this.buf.length * 2));
    grown.set(this.buf.subarray(0, this.len));
    this.buf = grown;
  }

  /** Text of ASCII characters only. */
  text(s: string): void {
    this.room(s.length);
    const buf = this.buf;
    let k = this.len;
    for (let i = 0; i < s.length; i++) buf[k++] = s.charCodeAt(i);
    this.len = k;
  }

  /** A space and the number as `fixed2` writes it. */
  num(n: number): void {
    this.room(NUM_CHARS);
    this.put(n);
  }

  /**
   * `num` without the room check, for callers that made room for all their
   * numbers at once. Integer arithmetic throughout: the hundredths are under
   * 1e9 and so fit 32 bits, where division by a constant is a multiplication
   * and no remainder goes through the floating-point unit.
   */
  private put(n: number): void {
    const a = n < 0 ? -n : n;
    const hundredths = a * 100;
    if (!(hundredths < 1e9)) return this.slow(n);
    const whole = Math.floor(hundredths);
    const frac = hundredths - whole;
    if (frac > 0.4999 && frac < 0.5001) return this.slow(n);
    const r = (frac < 0.5 ? whole : whole + 1) | 0;
    let int = (r / 100) | 0;
    const cents = r - int * 100;
    const tens = (cents / 10) | 0;
    const buf = this.buf;
    let k = this.len;
    buf[k++] = 32;
    if (n < 0) buf[k++] = 45;
    // The integer part's digits, written from its far end (at most 1e7).
    const digits = int < 10 ? 1 : int < 100 ? 2 : int < 1000 ? 3 : int < 10000 ? 4 : int < 100000 ? 5 : int < 1000000 ? 6 : int < 10000000 ? 7 : 8;
    for (let d = k + digits - 1; d >= k; d--) {
      const q = (int / 10) | 0;
      buf[d] = 48 + int - q * 10;
      int = q;
    }
    k += digits;
    buf[k++] = 46;
    buf[k++] = 48 + tens;
    buf[k++] = 48 + cents - tens * 10;
    this.len = k;
  }

  /** A number `toFixed` writes; it can be longer than the room callers made, so the room is made again for three more. */
  private slow(n: number): void {
    this.text(` ${n.toFixed(2)}`);
    this.room(3 * NUM_CHARS);
  }

  /** " Q c.x c.y m.x m.y", as `quadTo` writes it. */
  quad(ax: number, ay: number, bx: number, by: number, ox: number, oy: number): void {
    this.room(QUAD_CHARS);
    const buf = this.buf;
    buf[this.len++] = 32;
    buf[this.len++] = 81;
    this.put(ax - ox);
    this.put(ay - oy);
    this.put((ax + bx) / 2 - ox);
    this.put((ay + by) / 2 - oy);
  }

  done(): string {
    return this.decoder.decode(this.buf.subarray(0, this.len));
  }
}

const writer = new PathWriter();

/** Characters the freehand line through n samples takes at most. */
function lineChars(n: number): number {
  return n * QUAD_CHARS;
}

/** Characters a ribbon outline over n crossings takes at most. */
function outlineChars(n: number): number {
  return (n + 2) * 2 * QUAD_CHARS;
}

/**
 * Makes room for the path of a stroke of n samples while the stroke is drawn.
 * The release then writes into a buffer that is already there: a new one of
 * half a megabyte, allocated at the release, can start a collection there.
 */
export function reserveStrokeText(n: number, ribbon: boolean): void {
  writer.reserve(ribbon ? outlineChars(n) : lineChars(n));
}

/** Shape and dot numbers: the shortest decimal text that reads back to the same value. */
function num(n: number): string {
  return String(n);
}

/** " Q c.x c.y m.x m.y" with m the midpoint of a and b, both relative to (ox, oy). */
export function quadTo(ax: number, ay: number, bx: number, by: number, ox = 0, oy = 0): string {
  return ` Q ${fixed2(ax - ox)} ${fixed2(ay - oy)} ${fixed2((ax + bx) / 2 - ox)} ${fixed2((ay + by) / 2 - oy)}`;
}

/**
 * The freehand line through the samples (at least two): a quadratic curve
 * through the midpoints between samples, each sample its control point.
 * Coordinates are written relative to (ox, oy).
 */
export function smoothStrokePath(samples: readonly Point[], ox = 0, oy = 0): string {
  const n = samples.length;
  if (n === 0) return '';
  return writeLine(samples, 0, n - 2, true, ox, oy);
}

/**
 * A part of the freehand line in board units: from its start (a = 0) or
 * from the middle of samples a and a + 1, through the curves a + 1 .. b,
 * and with `end` a line to sample b + 1.
 */
export function linePart(samples: readonly Point[], a: number, b: number, end: boolean): string {
  return writeLine(samples, a, b, end, 0, 0);
}

/**
 * The writer of the whole line at the release and of its parts while the
 * stroke lasts, so that the release runs code the engine has compiled.
 */
function writeLine(p: readonly Point[], a: number, b: number, end: boolean, ox: number, oy: number): string {
  const w = writer;
  w.begin(lineChars(b - a + 3));
  w.text('M');
  if (a === 0) {
    w.num(p[0].x - ox);
    w.num(p[0].y - oy);
  } else {
    w.num((p[a].x + p[a + 1].x) / 2 - ox);
    w.num((p[a].y + p[a + 1].y) / 2 - oy);
  }
  for (let i = Math.max(1, a + 1); i <= b; i++) w.quad(p[i].x, p[i].y, p[i + 1].x, p[i + 1].y, ox, oy);
  if (end) {
    w.text(' L');
    w.num(p[b + 1].x - ox);
    w.num(p[b + 1].y - oy);
  }
  return w.done();
}

/** The fountain pen's next width: slow strokes widen towards 1.8 × base, fast ones thin towards 0.3 ×. */
export function ribbonWidth(previous: number, base: number, distance: number): number {
  const f = Math.min(1, distance / 16);
  const target = base * (0.3 + 1.5 * (1 - f));
  return previous + (target - previous) * 0.5;
}

export interface RibbonEdge {
  lx: number;
  ly: number;
  rx: number;
  ry: number;
}

/**
 * Left and right edge points of the ribbon at sample i, across the direction
 * from its previous to its next sample (a zero direction counts as length 1).
 */
export function ribbonEdges(samples: readonly StrokeSample[], i: number): RibbonEdge {
  const n = samples.length;
  const a = samples[Math.max(0, i - 1)];
  const b = samples[Math.min(n - 1, i + 1)];
  let dx = b.x - a.x;
  let dy = b.y - a.y;
  const len = Math.hypot(dx, dy) || 1;
  dx /= len;
  dy /= len;
  const s = samples[i];
  const half = (s.w || 2) / 2;
  return { lx: s.x - half * dy, ly: s.y + half * dx, rx: s.x + half * dy, ry: s.y - half * dx };
}

/** The outline of the fountain pen's ribbon, relative to (ox, oy). */
export function ribbonPath(samples: readonly StrokeSample[], ox = 0, oy = 0): string {
  return ribbonOutline(samples.map((_, i) => ribbonEdges(samples, i)), ox, oy);
}

/** The ribbon's outline from its edge points: the left edge forwards, the right edge back. */
export function ribbonOutline(edges: readonly RibbonEdge[], ox = 0, oy = 0): string {
  const n = edges.length;
  if (n === 0) return '';
  if (n === 1) {
    const e = edges[0];
    return `M ${fixed2(e.lx - ox)} ${fixed2(e.ly - oy)} L ${fixed2(e.lx - ox)} ${fixed2(e.ly - oy)} L ${fixed2(e.rx - ox)} ${fixed2(e.ry - oy)} Z`;
  }
  return writeOutline(edges, 0, n - 2, n - 1, edges[n - 1].lx, edges[n - 1].ly, ox, oy);
}

/**
 * A closed part of the ribbon from crossing a to crossing b (a < b, b + 1 an
 * edge point): its left side forwards, across at b, its right side back.
 * The part from the start (a = 0) begins and ends at the ribbon's first
 * edge points, a later one at the middle of crossings a and a + 1.
 */
export function ribbonPart(edges: readonly RibbonEdge[], a: number, b: number): string {
  return writeOutline(edges, a, b, b, (edges[b + 1].rx + edges[b].rx) / 2, (edges[b + 1].ry + edges[b].ry) / 2, 0, 0);
}

/**
 * The open end of the ribbon after crossing a (0: the whole ribbon): its
 * left side forwards to the last edge point, its right side back.
 */
export function ribbonOpenPart(edges: readonly RibbonEdge[], a: number): string {
  const n = edges.length;
  if (n === 0) return '';
  return writeOutline(edges, a, n - 2, n - 1, edges[n - 1].lx, edges[n - 1].ly, 0, 0);
}

/**
 * The parts drawn while the stroke lasts and the whole outline at the
 * release share this writer: the release then runs code the engine has
 * already compiled, which at 5,000 samples is most of its cost otherwise.
 * The left side runs to crossing b, a line to (cx, cy), the right side back
 * from crossing `back`. Both kinds of call take the same branches, so the
 * compiled code stays valid for the release.
 */
function writeOutline(e: readonly RibbonEdge[], a: number, b: number, back: number, cx: number, cy: number, ox: number, oy: number): string {
  const w = writer;
  w.begin(outlineChars(b - a + 1));
  w.text('M');
  if (a === 0) {
    w.num(e[0].lx - ox);
    w.num(e[0].ly - oy);
  } else {
    w.num((e[a].lx + e[a + 1].lx) / 2 - ox);
    w.num((e[a].ly + e[a + 1].ly) / 2 - oy);
  }
  const first = Math.max(1, a + 1);
  for (let i = first; i <= b; i++) w.quad(e[i].lx, e[i].ly, e[i + 1].lx, e[i + 1].ly, ox, oy);
  w.text(' L');
  w.num(cx - ox);
  w.num(cy - oy);
  for (let i = back; i >= first; i--) w.quad(e[i].rx, e[i].ry, e[i - 1].rx, e[i - 1].ry, ox, oy);
  if (a === 0) {
    w.text(' L');
    w.num(e[0].rx - ox);
    w.num(e[0].ry - oy);
  }
  w.text(' Z');
  return w.done();
}

/** Two half arcs around an ellipse, starting at its leftmost point (x, cy). */
function ellipseFrom(x: number, cy: number, rx: number, ry: number): string {
  return `M ${num(x)} ${num(cy)} a ${num(rx)} ${num(ry)} 0 1 0 ${num(2 * rx)} 0 a ${num(rx)} ${num(ry)} 0 1 0 ${num(-2 * rx)} 0 Z`;
}

/** The dot of a click: a circle of radius r in its own 2r × 2r box. */
export function dotPath(r: number): string {
  return ellipseFrom(0, r, r, r);
}

/** Corner radius of a drawn rectangle over a drag of w × h. */
export function rectCornerRadius(w: number, h: number): number {
  return Math.min(20, Math.max(2, 0.18 * Math.min(w, h)));
}

const SHAPE_MARGIN = 8;

/**
 * The path and box of a shape dragged from (x0, y0) to (x1, y1). `square`
 * (Shift) makes rectangles and circles square in the direction of the drag.
 */
export function shapePath(shape: string, x0: number, y0: number, x1: number, y1: number, square = false): LocalBox {
  if (square && (shape === 'circle' || shape === 'rect')) {
    const side = Math.max(Math.abs(x1 - x0), Math.abs(y1 - y0));
    x1 = x0 + (x1 < x0 ? -side : side);
    y1 = y0 + (y1 < y0 ? -side : side);
  }
  if (shape === 'arrow') {
    const start = { x: x0, y: y0 };
    const end = { x: x1, y: y1 };
    return arrowPath(start, end, [{ x: (x0 + x1) / 2, y: (y0 + y1) / 2 }], 'rounded');
  }
  const m = SHAPE_MARGIN;
  const x = Math.min(x0, x1) - m;
  const y = Math.min(y0, y1) - m;
  const dw = Math.abs(x1 - x0);
  const dh = Math.abs(y1 - y0);
  const box = { x, y, w: dw + 2 * m, h: dh + 2 * m };
  switch (shape) {
    case 'line':
      return { ...box, d: `M ${num(x0 - x)} ${num(y0 - y)} L ${num(x1 - x)} ${num(y1 - y)}` };
    case 'rect': {
      const r = rectCornerRadius(dw, dh);
      const left = m;
      const top = m;
      const right = m + dw;
      const bottom = m + dh;
      const arc = `A ${num(r)} ${num(r)} 0 0 1`;
      const d =
        `M ${num(left + r)} ${num(top)} H ${num(right - r)} ${arc} ${num(right)} ${num(top + r)}` +
        ` V ${num(bottom - r)} ${arc} ${num(right - r)} ${num(bottom)}` +
        ` H ${num(left + r)} ${arc} ${num(left)} ${num(bottom - r)}` +
        ` V ${num(top + r)} ${arc} ${num(left + r)} ${num(top)} Z`;
      return { ...box, d };
    }
    case 'circle':
    case 'oval':
      return { ...box, d: ellipseFrom(m, m + dh / 2, dw / 2, dh / 2) };
    default:
      return { ...box, d: '' };
  }
}
