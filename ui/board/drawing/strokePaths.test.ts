import { describe, expect, it } from 'vitest';
import { arrowPath } from '../geometry';
import { dotPath, fixed2, penTypeFor, quadTo, ribbonEdges, ribbonPath, ribbonWidth, shapePath, smoothStrokePath, type StrokeSample } from './strokePaths';
import { RibbonPathBuilder, SmoothPathBuilder } from './strokeSession';

const pts = (...xy: number[]) => Array.from({ length: xy.length / 2 }, (_, i) => ({ x: xy[2 * i], y: xy[2 * i + 1] }));

describe('smoothStrokePath', () => {
  it.each([
    ['three samples', pts(1, 2, 5, 5, 10, 7), 0, 0, 'M 1.00 2.00 Q 5.00 5.00 7.50 6.00 L 10.00 7.00'],
    ['two samples: a straight line', pts(0, 0, 3, 4), 0, 0, 'M 0.00 0.00 L 3.00 4.00'],
    [
      'four samples relative to a box origin',
      pts(10, 10, 14, 12, 20, 20, 21, 30),
      10,
      10,
      'M 0.00 0.00 Q 4.00 2.00 7.00 6.00 Q 10.00 10.00 10.50 15.00 L 11.00 20.00',
    ],
    ['rounding to two decimals', pts(0.333, 0.666, 1.005, 2.5, 2, 2), 0, 0, 'M 0.33 0.67 Q 1.00 2.50 1.50 2.25 L 2.00 2.00'],
  ])('%s', (_name, samples, ox, oy, expected) => {
    expect(smoothStrokePath(samples, ox, oy)).toBe(expected);
  });
});

describe('fixed2', () => {
  it('writes what toFixed(2) writes', () => {
    const cases = [0, -0, 1.005, 1.045, 0.125, -0.125, -0.001, -0.004, 0.995, 99.995, 2.675, 1e7 + 0.005, 123456.785, 5e9, -5e9, 1e-9, 0.3];
    let s = 12345;
    for (let i = 0; i < 20000; i++) {
      s = (s * 1103515245 + 12345) % 2147483648;
      cases.push((s / 2147483648 - 0.5) * 10 ** ((i % 8) - 1), Math.round(s / 1000) / 1000 - 1000);
    }
    for (const n of cases) expect(fixed2(n), String(n)).toBe(n.toFixed(2));
  });

  it('long paths write every number as toFixed(2) does, offsets, halves, negatives and huge values included', () => {
    const values = [0, -0, 1.005, 1.045, 0.125, -0.125, -0.001, -0.004, 0.995, 99.995, 2.675, 1e7 + 0.005, 9999999.996, -9999999.996, 999999.996, 123456.785, 5e9, -5e9, 1e-9, 0.3, NaN];
    let s = 777;
    for (let i = 0; i < 6000; i++) {
      s = (s * 1103515245 + 12345) % 2147483648;
      values.push((s / 2147483648 - 0.5) * 10 ** ((i % 9) - 1), Math.round(s / 1000) / 1000 - 1000);
    }
    const samples = Array.from({ length: values.length / 2 }, (_, i) => ({ x: values[2 * i], y: values[2 * i + 1], w: (i % 7) + 0.5 }));
    const f = (n: number) => n.toFixed(2);
    for (const [ox, oy, n] of [[0, 0, samples.length], [-37, 12, samples.length], [3, 4, 1], [3, 4, 2], [0, 0, 3]]) {
      let line = `M ${f(samples[0].x - ox)} ${f(samples[0].y - oy)}`;
      for (let i = 1; i < n - 1; i++) {
        const a = samples[i];
        const b = samples[i + 1];
        line += ` Q ${f(a.x - ox)} ${f(a.y - oy)} ${f((a.x + b.x) / 2 - ox)} ${f((a.y + b.y) / 2 - oy)}`;
      }
      line += ` L ${f(samples[n - 1].x - ox)} ${f(samples[n - 1].y - oy)}`;
      if (n > 1) expect(smoothStrokePath(samples.slice(0, n), ox, oy)).toBe(line);

      const e = samples.slice(0, n).map((_, i, some) => ribbonEdges(some, i));
      const q = (ax: number, ay: number, bx: number, by: number) => ` Q ${f(ax - ox)} ${f(ay - oy)} ${f((ax + bx) / 2 - ox)} ${f((ay + by) / 2 - oy)}`;
      let ribbon = `M ${f(e[0].lx - ox)} ${f(e[0].ly - oy)}`;
      for (let i = 1; i < n - 1; i++) ribbon += q(e[i].lx, e[i].ly, e[i + 1].lx, e[i + 1].ly);
      ribbon += ` L ${f(e[n - 1].lx - ox)} ${f(e[n - 1].ly - oy)}`;
      for (let i = n - 1; i >= 1; i--) ribbon += q(e[i].rx, e[i].ry, e[i - 1].rx, e[i - 1].ry);
      ribbon += ` L ${f(e[0].rx - ox)} ${f(e[0].ry - oy)} Z`;
      expect(ribbonPath(samples.slice(0, n), ox, oy)).toBe(ribbon);
    }
    // A short path after a long one: the reused buffer holds only the new text.
    expect(smoothStrokePath(pts(0, 0, 3, 4))).toBe('M 0.00 0.00 L 3.00 4.00');
  });
});

describe('ribbonWidth', () => {
  it.each([
    // distance 0: target 1.8 × base, half way from the previous width
    [4, 4, 0, 5.6],
    // 16 px or more: target 0.3 × base
    [4, 4, 16, 2.6],
    [4, 4, 40, 2.6],
    // 8 px: target 1.05 × base
    [4, 4, 8, 4.1],
  ])('(%d, %d, %d) → %d', (prev, base, dist, expected) => {
    expect(ribbonWidth(prev, base, dist)).toBeCloseTo(expected, 10);
  });

  it('widens towards 1.8 × base when slow and thins towards 0.3 × when fast', () => {
    let slow = 10;
    let fast = 10;
    for (let i = 0; i < 30; i++) {
      slow = ribbonWidth(slow, 10, 1.2);
      fast = ribbonWidth(fast, 10, 16);
    }
    expect(slow).toBeCloseTo(10 * (0.3 + 1.5 * (1 - 1.2 / 16)), 6);
    expect(fast).toBeCloseTo(3, 6);
  });
});

describe('ribbonPath', () => {
  it('outlines two samples: left edge forwards, right edge backwards, closed', () => {
    const d = ribbonPath([{ x: 0, y: 0, w: 2 }, { x: 10, y: 0, w: 4 }]);
    expect(d).toBe('M 0.00 1.00 L 10.00 2.00 Q 10.00 -2.00 5.00 -1.50 L 0.00 -1.00 Z');
  });

  it('treats a missing width as 2 and a zero direction as length 1', () => {
    const d = ribbonPath([{ x: 5, y: 5, w: 0 }, { x: 5, y: 5, w: 0 }, { x: 5, y: 5, w: 0 }]);
    expect(d).not.toMatch(/NaN|Infinity/);
    expect(d).toBe('M 5.00 5.00 Q 5.00 5.00 5.00 5.00 L 5.00 5.00 Q 5.00 5.00 5.00 5.00 Q 5.00 5.00 5.00 5.00 L 5.00 5.00 Z');
  });

  it('is relative to the box origin', () => {
    const d = ribbonPath([{ x: 100, y: 50, w: 2 }, { x: 100, y: 60, w: 2 }], 100, 50);
    // Direction (0, 1): left = sample + (−1, 0), right = sample − (−1, 0).
    expect(d).toBe('M -1.00 0.00 L -1.00 10.00 Q 1.00 10.00 1.00 5.00 L 1.00 0.00 Z');
  });
});

describe('incremental preview paths', () => {
  // A wandering pointer with repeated points, reversals and varying widths.
  function walk(n: number, seed: number) {
    let s = seed;
    const rnd = () => ((s = (s * 1103515245 + 12345) % 2147483648) / 2147483648);
    const out = [];
    let x = 100;
    let y = 100;
    for (let i = 0; i < n; i++) {
      if (i % 5 !== 3) {
        x += (rnd() - 0.5) * 40;
        y += (rnd() - 0.5) * 40;
      }
      out.push({ x, y, w: 1 + rnd() * 8 });
    }
    return out;
  }

  it('in closed parts, give the full line once the start repeated by each part is taken out', () => {
    const samples = walk(23, 5);
    const chunked = new SmoothPathBuilder(4);
    samples.forEach((p) => chunked.add(p.x, p.y));
    expect(chunked.chunks).toHaveLength(5);
    const parts = [...chunked.chunks, chunked.text()];
    parts.slice(1).forEach((part, i) => {
      // Each part starts where the one before it ended.
      const end = parts[i].split(' ').slice(-2).join(' ');
      expect(part.startsWith(`M ${end} `)).toBe(true);
    });
    const joined = parts.map((part, i) => (i === 0 ? part : part.replace(/^M \S+ \S+/, ''))).join('');
    expect(joined).toBe(smoothStrokePath(samples));
  });

  /**
   * The ribbon in closed outlines of k segments, written out from the edges
   * of the whole stroke: each outline runs along the left edge from its start
   * crossing to its end crossing, across, and back along the right edge.
   */
  function ribbonOutlines(samples: StrokeSample[], k: number) {
    const n = samples.length;
    const e = samples.map((_, i) => ribbonEdges(samples, i));
    const p = (x: number, y: number) => `${fixed2(x)} ${fixed2(y)}`;
    const ql = (i: number) => quadTo(e[i].lx, e[i].ly, e[i + 1].lx, e[i + 1].ly);
    const qr = (i: number) => quadTo(e[i].rx, e[i].ry, e[i - 1].rx, e[i - 1].ry);
    const head = (a: number) => (a === 0 ? `M ${p(e[0].lx, e[0].ly)}` : `M ${p((e[a].lx + e[a + 1].lx) / 2, (e[a].ly + e[a + 1].ly) / 2)}`);
    const end = (a: number) => (a === 0 ? ` L ${p(e[0].rx, e[0].ry)} Z` : ' Z');
    const outlines: string[] = [];
    let a = 0;
    while (a + k + 3 <= n) {
      const b = a + k;
      let d = head(a);
      for (let i = a + 1; i <= b; i++) d += ql(i);
      d += ` L ${p((e[b + 1].rx + e[b].rx) / 2, (e[b + 1].ry + e[b].ry) / 2)}`;
      for (let i = b; i >= a + 1; i--) d += qr(i);
      outlines.push(d + end(a));
      a = b;
    }
    let open = head(a);
    for (let i = Math.max(1, a + 1); i <= n - 2; i++) open += ql(i);
    open += ` L ${p(e[n - 1].lx, e[n - 1].ly)}`;
    for (let i = n - 1; i >= Math.max(1, a + 1); i--) open += qr(i);
    return { outlines, open: open + end(a) };
  }

  it('close the ribbon into outlines of a fixed number of segments', () => {
    for (const n of [1, 2, 3, 6, 7, 8, 9, 10, 11, 17, 26]) {
      const samples = walk(n, n);
      const built = new RibbonPathBuilder(4);
      samples.forEach((sample) => built.add(sample));
      const expected = ribbonOutlines(samples, 4);
      expect(built.chunks, `${n} samples`).toEqual(expected.outlines);
      expect(built.text(), `${n} samples`).toBe(expected.open);
    }
    // The oracle itself: without outlines it is the ribbon.
    const samples = walk(12, 3);
    expect(ribbonOutlines(samples, Infinity)).toEqual({ outlines: [], open: ribbonPath(samples) });
  });

  it('give the same text as the full paths after every sample', () => {
    for (const seed of [1, 7, 42]) {
      const samples = walk(14, seed);
      const smooth = new SmoothPathBuilder();
      const ribbon = new RibbonPathBuilder();
      samples.forEach((sample, i) => {
        smooth.add(sample.x, sample.y);
        ribbon.add(sample);
        const upTo = samples.slice(0, i + 1);
        if (i >= 1) expect(smooth.text()).toBe(smoothStrokePath(upTo));
        expect(ribbon.text()).toBe(ribbonPath(upTo));
      });
    }
  });
});

describe('shapePath', () => {
  it.each([
    [
      'rect: rounded corners of 0.18 × the smaller side',
      ['rect', 0, 0, 100, 50, false],
      { x: -8, y: -8, w: 116, h: 66, d: 'M 17 8 H 99 A 9 9 0 0 1 108 17 V 49 A 9 9 0 0 1 99 58 H 17 A 9 9 0 0 1 8 49 V 17 A 9 9 0 0 1 17 8 Z' },
    ],
    [
      'rect: radius at least 2',
      ['rect', 0, 0, 5, 100, false],
      { x: -8, y: -8, w: 21, h: 116, d: 'M 10 8 H 11 A 2 2 0 0 1 13 10 V 106 A 2 2 0 0 1 11 108 H 10 A 2 2 0 0 1 8 106 V 10 A 2 2 0 0 1 10 8 Z' },
    ],
    [
      'rect: radius at most 20',
      ['rect', 0, 0, 300, 200, false],
      { x: -8, y: -8, w: 316, h: 216, d: 'M 28 8 H 288 A 20 20 0 0 1 308 28 V 188 A 20 20 0 0 1 288 208 H 28 A 20 20 0 0 1 8 188 V 28 A 20 20 0 0 1 28 8 Z' },
    ],
    [
      'circle without Shift: an ellipse fitting the drag',
      ['circle', 10, 10, 50, 30, false],
      { x: 2, y: 2, w: 56, h: 36, d: 'M 8 18 a 20 10 0 1 0 40 0 a 20 10 0 1 0 -40 0 Z' },
    ],
    [
      'circle with Shift, dragged up and left: square in the drag direction',
      ['circle', 100, 100, 70, 90, true],
      { x: 62, y: 62, w: 46, h: 46, d: 'M 8 23 a 15 15 0 1 0 30 0 a 15 15 0 1 0 -30 0 Z' },
    ],
    [
      'rect with Shift, dragged down and left',
      ['rect', 50, 50, 0, 60, true],
      { x: -8, y: 42, w: 66, h: 66, d: 'M 17 8 H 49 A 9 9 0 0 1 58 17 V 49 A 9 9 0 0 1 49 58 H 17 A 9 9 0 0 1 8 49 V 17 A 9 9 0 0 1 17 8 Z' },
    ],
    ['oval: like a circle', ['oval', 0, 0, 20, 10, true], { x: -8, y: -8, w: 36, h: 26, d: 'M 8 13 a 10 5 0 1 0 20 0 a 10 5 0 1 0 -20 0 Z' }],
    ['line: Shift changes nothing', ['line', 30, 10, 0, 0, true], { x: -8, y: -8, w: 46, h: 26, d: 'M 38 18 L 8 8' }],
    ['unknown shape: empty path', ['hexagon', 0, 0, 10, 10, false], { x: -8, y: -8, w: 26, h: 26, d: '' }],
  ] as const)('%s', (_name, [shape, x0, y0, x1, y1, square], expected) => {
    expect(shapePath(shape, x0, y0, x1, y1, square)).toEqual(expected);
  });

  it('arrow: the rounded arrow through the midpoint, Shift or not', () => {
    const expected = arrowPath({ x: 0, y: 0 }, { x: 120, y: 40 }, [{ x: 60, y: 20 }], 'rounded');
    expect(shapePath('arrow', 0, 0, 120, 40, false)).toEqual(expected);
    expect(shapePath('arrow', 0, 0, 120, 40, true)).toEqual(expected);
  });
});

describe('pen types and the dot', () => {
  it('answers the pen for unknown names', () => {
    expect(penTypeFor('highlighter')).toMatchObject({ widthMul: 4.5, opacity: 0.35, kind: 'stroke' });
    expect(penTypeFor('fountain').kind).toBe('ribbon');
    expect(penTypeFor('neon').name).toBe('pen');
    expect(penTypeFor('toString').name).toBe('pen');
  });

  it('draws the dot from (0, r) as two half arcs', () => {
    expect(dotPath(2)).toBe('M 0 2 a 2 2 0 1 0 4 0 a 2 2 0 1 0 -4 0 Z');
    expect(dotPath(1.5)).toBe('M 0 1.5 a 1.5 1.5 0 1 0 3 0 a 1.5 1.5 0 1 0 -3 0 Z');
  });
});
