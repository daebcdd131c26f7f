import { describe, expect, it } from 'vitest';
import {
  arrowPath,
  connectionAnchor,
  connectionCurve,
  linePath,
  mindMapLayout,
  nodeColorPalette,
  type LayoutPosition,
} from './geometry';
import type { BoardItem, Connection } from './types';

describe('arrowPath', () => {
  it.each([
    {
      name: 'straight arrow with its open head',
      points: [[0, 0], [100, 0]],
      style: 'rounded' as const,
      box: { x: -24, y: -24, w: 148, h: 48 },
      d: 'M24 24 L124 24 M124 24 L111.21675483562768 29.708646342833983 M124 24 L111.21675483562768 18.291353657166017',
    },
    {
      name: 'sharp arrow through one bend: two straight segments',
      points: [[0, 0], [50, -40], [100, 0]],
      style: 'sharp' as const,
      box: { x: -24, y: -64, w: 148, h: 88 },
      d: 'M24 64 L74 24 L124 64 M124 64 L110.45179946907015 60.472073927402654 M124 64 L117.58412566628628 51.55666618088249',
    },
    {
      name: 'rounded arrow through one bend: two cubic segments',
      points: [[0, 0], [50, -40], [100, 0]],
      style: 'rounded' as const,
      box: { x: -24, y: -64, w: 148, h: 88 },
      d:
        'M24 64 C40.66666666666667 50.666666666666664, 57.33333333333333 24, 74 24 ' +
        'C90.66666666666667 24, 107.33333333333333 50.666666666666664, 124 64 ' +
        'M124 64 L110.45179946907015 60.472073927402654 M124 64 L117.58412566628628 51.55666618088249',
    },
    {
      name: 'rounded arrow through two bends: head follows the last control point',
      points: [[10, 10], [60, 80], [130, 20], [200, 90]],
      style: 'rounded' as const,
      box: { x: -14, y: -14, w: 238, h: 128 },
      d:
        'M24 24 C40.66666666666667 47.33333333333333, 54 92.33333333333333, 74 94 ' +
        'C94 95.66666666666667, 120.66666666666667 32.333333333333336, 144 34 ' +
        'C167.33333333333334 35.666666666666664, 190.66666666666666 80.66666666666667, 214 104 ' +
        'M214 104 L200.9242581182885 98.9975031991159 M214 104 L208.99750319911587 90.9242581182885',
    },
    {
      name: 'all points on one spot: the bare 48 x 48 margin box',
      points: [[5, 5], [5, 5]],
      style: 'rounded' as const,
      box: { x: -19, y: -19, w: 48, h: 48 },
      d: 'M24 24 L24 24 M24 24 L11.216754835627684 29.708646342833983 M24 24 L11.216754835627684 18.291353657166017',
    },
  ])('$name', ({ points, style, box, d }) => {
    const [start, ...rest] = points.map(([x, y]) => ({ x, y }));
    const end = rest.pop()!;
    expect(arrowPath(start, end, rest, style)).toEqual({ d, ...box });
  });

  it('defaults to no bends and the rounded style', () => {
    expect(arrowPath({ x: 0, y: 0 }, { x: 100, y: 0 })).toEqual(
      arrowPath({ x: 0, y: 0 }, { x: 100, y: 0 }, [], 'rounded'),
    );
    const bend = [{ x: 50, y: -40 }];
    expect(arrowPath({ x: 0, y: 0 }, { x: 100, y: 0 }, bend).d).toContain(' C');
  });
});

describe('linePath', () => {
  it.each([
    { start: [10, 20], end: [110, 70], want: { d: 'M12 12 L112 62', x: -2, y: 8, w: 124, h: 74 } },
    // Numbers are written unrounded, in their shortest round-trip form.
    { start: [0.1, 0.2], end: [0.3, -0.4], want: { d: 'M12 12.6 L12.200000000000001 12', x: -11.9, y: -12.4, w: 24.2, h: 24.6 } },
    { start: [3, 3], end: [3, 3], want: { d: 'M12 12 L12 12', x: -9, y: -9, w: 24, h: 24 } },
  ])('$start -> $end', ({ start, end, want }) => {
    expect(linePath({ x: start[0], y: start[1] }, { x: end[0], y: end[1] })).toEqual(want);
  });
});

function item(partial: Partial<BoardItem> & Pick<BoardItem, 'id' | 'kind'>): BoardItem {
  return { x: 0, y: 0, w: 0, h: 0, ...partial } as BoardItem;
}

describe('connectionAnchor', () => {
  const node = item({ id: 'n', kind: 'node', x: 0, y: 0, w: 200, h: 100 });
  const sticky = item({ id: 's', kind: 'sticky', x: 0, y: 0, w: 220, h: 220 });
  it.each([
    ['node left sits 12 outside the card', node, 'left', undefined, { x: -12, y: 50, side: 'left' }],
    ['node top', node, 'top', undefined, { x: 100, y: -12, side: 'top' }],
    ['sticky left sits on its edge', sticky, 'left', undefined, { x: 0, y: 110, side: 'left' }],
    ['node without size is 200 x 200', item({ id: 'a', kind: 'node' }), 'bottom', undefined, { x: 100, y: 212, side: 'bottom' }],
    ['sticky without size is 220 x 220', item({ id: 'a', kind: 'sticky' }), 'right', undefined, { x: 220, y: 110, side: 'right' }],
    ['other kinds without size are 150 x 100', item({ id: 'a', kind: 'text', x: 10, y: 10 }), 'bottom', undefined, { x: 85, y: 110, side: 'bottom' }],
    ['auto without another item is right', node, 'auto', undefined, { x: 212, y: 50, side: 'right' }],
    ['unknown side values anchor on the right', node, 'middle', undefined, { x: 212, y: 50, side: 'right' }],
  ] as const)('%s', (_name, it_, side, other, want) => {
    expect(connectionAnchor(it_, side, other)).toEqual(want);
  });

  const centre = item({ id: 'c', kind: 'node', x: 0, y: 0, w: 100, h: 100 });
  it.each([
    // Exactly diagonal: the horizontal side wins.
    ['diagonal', { x: 100, y: 100, w: 100, h: 100 }, 'right'],
    ['diagonal up-left', { x: -100, y: -100, w: 100, h: 100 }, 'left'],
    ['below', { x: 10, y: 300, w: 100, h: 100 }, 'bottom'],
    ['above', { x: -10, y: -300, w: 100, h: 100 }, 'top'],
    ['same centre', { x: 0, y: 0, w: 100, h: 100 }, 'right'],
  ] as const)('auto side towards another item: %s', (_name, box, side) => {
    const other = item({ id: 'o', kind: 'image', ...box });
    expect(connectionAnchor(centre, 'auto', other).side).toBe(side);
  });

  it('the other item default size decides close calls', () => {
    // Centre of the other at (x + 120, y + 70) with its 240 x 140 default:
    // dx = 170, dy = 160 -> right; as a node (200 x 200 default) dx = 150, dy = 190 -> bottom.
    const image = item({ id: 'o', kind: 'image', x: 100, y: 140 });
    const nodeOther = item({ id: 'o', kind: 'node', x: 100, y: 140 });
    expect(connectionAnchor(centre, 'auto', image).side).toBe('right');
    expect(connectionAnchor(centre, 'auto', nodeOther).side).toBe('bottom');
  });
});

describe('connectionCurve', () => {
  it.each([
    ['far apart: reach capped at 180', [0, 0, 'right'], [1000, 0, 'left'], 'M0 0 C180 0, 820 0, 1000 0', 500, 0],
    ['close: reach at least 30', [0, 0, 'right'], [20, 0, 'left'], 'M0 0 C30 0, -10 0, 20 0', 10, 0],
    [
      'vertical sides: 0.45 of the distance',
      [0, 0, 'bottom'],
      [100, 200, 'top'],
      'M0 0 C0 100.62305898749054, 100 99.37694101250946, 100 200',
      50,
      100,
    ],
  ] as const)('%s', (_name, a, b, d, midX, midY) => {
    const curve = connectionCurve({ x: a[0], y: a[1], side: a[2] }, { x: b[0], y: b[1], side: b[2] });
    expect(curve).toEqual({ d, midX, midY });
  });

  it('joins the anchors of two nodes as the connections layer draws them', () => {
    const from = item({ id: 'a', kind: 'node', x: 0, y: 0, w: 200, h: 100 });
    const to = item({ id: 'b', kind: 'node', x: 500, y: 0, w: 200, h: 100 });
    const a = connectionAnchor(from, 'auto', to);
    const b = connectionAnchor(to, 'auto', from);
    expect([a, b]).toEqual([
      { x: 212, y: 50, side: 'right' },
      { x: 488, y: 50, side: 'left' },
    ]);
    expect(connectionCurve(a, b).d).toBe('M212 50 C336.2 50, 363.8 50, 488 50');
  });
});

describe('nodeColorPalette', () => {
  it('offers the eight named colours in order', () => {
    expect(nodeColorPalette.map((c) => `${c.name}=${c.value}`)).toEqual([
      'Nuvra=#b289ef',
      'Red=#ef4444',
      'Orange=#f97316',
      'Yellow=#eab308',
      'Green=#22c55e',
      'Cyan=#06b6d4',
      'Pink=#ec4899',
      'Dark=#27272a',
    ]);
  });
});

// ---------------------------------------------------------------------------
// Mind-map layout

/**
 * The layout as a plain recursive walk, with every subtree height computed
 * afresh for each path. Exponential on cross-linked maps, but an independent
 * statement of the intended result on small ones.
 */
function referenceLayout(items: BoardItem[], connections: Connection[]): LayoutPosition[] {
  const cands = items.filter((i) => i.kind === 'node' || i.kind === 'sticky');
  if (cands.length <= 1) return [];
  const byId = new Map(cands.map((i) => [i.id, i]));
  const children = new Map<string, string[]>(cands.map((i) => [i.id, []]));
  const incoming = new Map<string, number>(cands.map((i) => [i.id, 0]));
  for (const c of connections) {
    if (!byId.has(c.fromId) || !byId.has(c.toId)) continue;
    children.get(c.fromId)!.push(c.toId);
    incoming.set(c.toId, incoming.get(c.toId)! + 1);
  }
  const H = (i: BoardItem) => i.h || 140;
  const placed = new Set<string>();
  const out: LayoutPosition[] = [];
  const height = (id: string, path: Set<string>): number => {
    const own = H(byId.get(id)!) + 28;
    if (placed.has(id) || path.has(id)) return own;
    path.add(id);
    const open = children.get(id)!.filter((c) => !placed.has(c) && !path.has(c));
    let sum = 0;
    for (const c of open) sum += height(c, path);
    path.delete(id);
    return open.length === 0 ? own : Math.max(own, sum);
  };
  const place = (id: string, x: number, top: number, band: number, path: Set<string>) => {
    const it_ = byId.get(id)!;
    placed.add(id);
    path.add(id);
    out.push({ id, x, y: Math.round(top + (band - H(it_)) / 2) });
    const col = x + (it_.w || 240) + 90;
    const open = children.get(id)!.filter((c) => !placed.has(c) && !path.has(c));
    let run = top;
    for (const c of open) {
      const hc = height(c, new Set());
      place(c, col, run, hc, path);
      run += hc;
    }
    path.delete(id);
  };
  let roots = cands.filter((i) => incoming.get(i.id) === 0);
  if (roots.length === 0) roots = [cands[0]];
  let top = roots[0].y;
  for (const r of [...roots, ...cands]) {
    if (placed.has(r.id)) continue;
    const h = height(r.id, new Set());
    place(r.id, r.x, top, h, new Set());
    top += h + 60;
  }
  return out;
}

function node(id: string, x = 0, y = 0, extra: Partial<BoardItem> = {}): BoardItem {
  return { id, kind: 'node', x, y, w: 200, h: 140, ...extra } as BoardItem;
}

function link(fromId: string, toId: string): Connection {
  return { id: `${fromId}->${toId}`, fromId, fromSide: 'right', toId, toSide: 'left', color: '#b289ef' };
}

/** The position that counts for each id: its last entry. */
function finalPositions(list: LayoutPosition[]): Record<string, { x: number; y: number }> {
  const out: Record<string, { x: number; y: number }> = {};
  for (const p of list) out[p.id] = { x: p.x, y: p.y };
  return out;
}

/** A small deterministic generator, so failures can be replayed. */
function rng(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

describe('mindMapLayout', () => {
  it('centres a root on its three leaf children', () => {
    const items = [node('r', 0, 0), node('a', 900, 900), node('b', -50, 40), node('c', 3, 3)];
    const got = mindMapLayout(items, [link('r', 'a'), link('r', 'b'), link('r', 'c')]);
    expect(got).toEqual([
      { id: 'r', x: 0, y: 182 },
      { id: 'a', x: 290, y: 14 },
      { id: 'b', x: 290, y: 182 },
      { id: 'c', x: 290, y: 350 },
    ]);
  });

  it('stacks a second tree 60 below the first tree and keeps each root x', () => {
    const items = [
      node('r', 10, 100),
      node('a', 0, 0),
      node('b', 0, 0),
      node('loner', 1000, -500, { h: 100, w: 120 }),
      { id: 'img', kind: 'image', x: 0, y: 0, w: 10, h: 10 } as BoardItem,
    ];
    const got = mindMapLayout(items, [link('r', 'a'), link('r', 'b'), link('a', 'img')]);
    // First tree: two bands of 168 from y 100; second starts at 100 + 336 + 60.
    expect(got).toEqual([
      { id: 'r', x: 10, y: 198 },
      { id: 'a', x: 300, y: 114 },
      { id: 'b', x: 300, y: 282 },
      { id: 'loner', x: 1000, y: 496 + 14 },
    ]);
  });

  it('starts a cycle without a root from the first node in array order', () => {
    const items = [node('b', 50, 10), node('a', 0, 0), node('c', 0, 0)];
    const got = mindMapLayout(items, [link('a', 'b'), link('b', 'c'), link('c', 'a')]);
    expect(got).toEqual([
      { id: 'b', x: 50, y: 24 },
      { id: 'c', x: 340, y: 24 },
      { id: 'a', x: 630, y: 24 },
    ]);
  });

  it('lays out nodes reached only through a cycle after the trees', () => {
    // r is the only root; x <-> y form a cycle no root reaches.
    const items = [node('x', 500, 0), node('r', 0, 0), node('y', 0, 0)];
    const got = mindMapLayout(items, [link('x', 'y'), link('y', 'x')]);
    expect(got).toEqual([
      { id: 'r', x: 0, y: 14 },
      { id: 'x', x: 500, y: 14 + 168 + 60 },
      { id: 'y', x: 790, y: 14 + 168 + 60 },
    ]);
  });

  it('places a shared child again under the parent that listed it; its last entry counts', () => {
    const items = [node('r'), node('a'), node('b')];
    const got = mindMapLayout(items, [link('r', 'a'), link('r', 'b'), link('a', 'b')]);
    expect(got.map((p) => p.id)).toEqual(['r', 'a', 'b', 'b']);
    expect(got).toEqual(referenceLayout(items, [link('r', 'a'), link('r', 'b'), link('a', 'b')]));
    expect(finalPositions(got).b.x).toBe(290);
  });

  it('includes hidden and locked nodes and lays the map out as if they were free', () => {
    const items = [node('r'), node('a'), node('b', 0, 0, { hidden: true }), node('c')];
    const conns = [link('r', 'a'), link('r', 'b'), link('r', 'c')];
    const locked = items.map((i) => (i.id === 'a' ? { ...i, locked: true } : i));
    const free = mindMapLayout(items, conns);
    expect(mindMapLayout(locked, conns)).toEqual(free);
    expect(free.map((p) => p.id)).toEqual(['r', 'a', 'b', 'c']);
  });

  it.each([
    ['no items', [], []],
    ['one node', [node('a')], []],
    ['one node among other kinds', [node('a'), { id: 't', kind: 'text', x: 0, y: 0, w: 1, h: 1 } as BoardItem], []],
  ])('gives nothing for %s', (_name, items, conns) => {
    expect(mindMapLayout(items, conns)).toEqual([]);
  });

  it('uses 140 and 240 for missing sizes and ignores links to other kinds', () => {
    const items = [
      { id: 'r', kind: 'sticky', x: 0, y: 0 } as BoardItem,
      { id: 'k', kind: 'sticky', x: 0, y: 0, w: 0, h: 0 } as BoardItem,
      { id: 'img', kind: 'image', x: 0, y: 0, w: 50, h: 50 } as BoardItem,
    ];
    const got = mindMapLayout(items, [link('r', 'k'), link('img', 'r'), link('r', 'ghost')]);
    expect(got).toEqual([
      { id: 'r', x: 0, y: 14 },
      { id: 'k', x: 330, y: 14 },
    ]);
  });

  it('survives a self-link', () => {
    const items = [node('a', 0, 0), node('b', 0, 0)];
    const got = mindMapLayout(items, [link('a', 'a')]);
    expect(got).toEqual([
      { id: 'b', x: 0, y: 14 },
      { id: 'a', x: 0, y: 14 + 228 },
    ]);
  });

  it('matches the plain recursive layout on random trees and cross-linked maps', () => {
    for (let seed = 1; seed <= 150; seed++) {
      const rand = rng(seed);
      const n = 2 + Math.floor(rand() * 12);
      const items = Array.from({ length: n }, (_, i) =>
        node(`n${i}`, Math.round(rand() * 500), Math.round(rand() * 500), {
          h: rand() < 0.3 ? 0 : 40 + Math.round(rand() * 200),
          w: rand() < 0.3 ? 0 : 100 + Math.round(rand() * 200),
        }),
      );
      // Links only point forward in a shuffled order: trees and shared children, no cycles.
      const rank = items.map((_, i) => i).sort(() => rand() - 0.5);
      const conns: Connection[] = [];
      for (let i = 0; i < n; i++) {
        for (let j = 0; j < n; j++) {
          if (rank[i] < rank[j] && rand() < (seed % 2 ? 0.15 : 0.45)) conns.push(link(`n${i}`, `n${j}`));
        }
      }
      expect(mindMapLayout(items, conns), `seed ${seed}`).toEqual(referenceLayout(items, conns));
    }
  });

  it('finishes on densely cross-linked maps and cycles, placing every node', () => {
    // Every node links to every later one and the last links back to the
    // first: a walk along every path would visit 2^58 of them.
    const n = 60;
    const items = Array.from({ length: n }, (_, i) => node(`n${i}`, i, i));
    const conns: Connection[] = [];
    for (let i = 0; i < n; i++) for (let j = i + 1; j < n; j++) conns.push(link(`n${i}`, `n${j}`));
    conns.push(link(`n${n - 1}`, 'n0'));
    const got = mindMapLayout(items, conns);
    const final = finalPositions(got);
    expect(Object.keys(final).sort()).toEqual(items.map((i) => i.id).sort());
    expect(got.length).toBeLessThanOrEqual(n + conns.length);
    for (const p of got) {
      expect(Number.isInteger(p.y)).toBe(true);
      expect(Number.isFinite(p.x)).toBe(true);
    }
  });

  it('lays out a chain deeper than the call stack', () => {
    const n = 30000;
    const items = Array.from({ length: n }, (_, i) => node(`n${i}`, 0, 0, { w: 10, h: 12 }));
    const conns = Array.from({ length: n - 1 }, (_, i) => link(`n${i}`, `n${i + 1}`));
    const got = mindMapLayout(items, conns);
    expect(got).toHaveLength(n);
    expect(got[n - 1]).toEqual({ id: `n${n - 1}`, x: (n - 1) * 100, y: 14 });
  });
});
