// The canvas benchmark's board: 5,000 items and 1,000 connections in one
// project file. 200 of the items are pictures as the page keeps them (WebP
// data URLs, 2560 px on the longer side), drawn and encoded by Chromium's own
// canvas; the rest are sticky notes, node cards, text, strokes and shapes.
// Everything comes from one seeded generator, so every run builds the same
// board. The file is cached outside the repository (it is tens of MB).
//
// Usage: node bench/canvas/fixture.mjs [--out file] [--force]
import { existsSync, mkdirSync, renameSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { parseArgs } from 'node:util';
import { launchBrowser } from '../../tests/page/harness.mjs';

export const COUNTS = { items: 5000, images: 200, connections: 1000 };
const VERSION = 1;
export const DEFAULT_FIXTURE = join(
  process.env.XDG_CACHE_HOME ?? join(tmpdir(), 'nuvra-bench'),
  'nuvra-bench-canvas',
  `board-v${VERSION}.json`,
);

/** World layout: one item per cell of a square grid. */
export const CELL = 320;
export const COLUMNS = Math.ceil(Math.sqrt(COUNTS.items));

function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const WORDS = 'idea palette mood autumn print layout texture light grain sketch colour brand shoot story type motion paper ink studio draft'.split(' ');
const STICKY_COLOURS = ['#b289ef', '#fef08a', '#fdba74', '#86efac', '#93c5fd', '#f9a8d4', '#f8fafc', '#27272a'];
const NODE_COLOURS = ['#b289ef', '#ef4444', '#f97316', '#eab308', '#22c55e', '#06b6d4', '#ec4899', '#27272a'];
const INKS = ['#b289ef', '#22c55e', '#ec4899', '#f97316', '#06b6d4', '#eab308', '#f4f4f5'];

/** Draws `count` distinct pictures of 2560 x 1707 in Chromium and returns their WebP data URLs. */
export async function drawPictures(count, seed) {
  const browser = await launchBrowser();
  try {
    const page = await (await browser.newContext()).newPage();
    const urls = [];
    for (let i = 0; i < count; i++) {
      urls.push(
        await page.evaluate(
          ({ seed }) => {
            let a = seed >>> 0;
            const rnd = () => {
              a = (a + 0x6d2b79f5) >>> 0;
              let t = a;
              t = Math.imul(t ^ (t >>> 15), t | 1);
              t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
              return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
            };
            const W = 2560;
            const H = 1707;
            const canvas = document.createElement('canvas');
            canvas.width = W;
            canvas.height = H;
            const ctx = canvas.getContext('2d');
            const hue = Math.floor(rnd() * 360);
            const sky = ctx.createLinearGradient(0, 0, W * rnd(), H);
            sky.addColorStop(0, `hsl(${hue} 70% 60%)`);
            sky.addColorStop(1, `hsl(${(hue + 90 + rnd() * 120) % 360} 60% 35%)`);
            ctx.fillStyle = sky;
            ctx.fillRect(0, 0, W, H);
            for (let k = 0; k < 40; k++) {
              const g = ctx.createRadialGradient(0, 0, 0, 0, 0, 80 + rnd() * 500);
              g.addColorStop(0, `hsla(${(hue + rnd() * 180) % 360} 80% ${40 + rnd() * 40}% / 0.8)`);
              g.addColorStop(1, 'hsla(0 0% 0% / 0)');
              ctx.save();
              ctx.translate(rnd() * W, rnd() * H);
              ctx.fillStyle = g;
              ctx.fillRect(-600, -600, 1200, 1200);
              ctx.restore();
            }
            ctx.lineWidth = 6;
            for (let k = 0; k < 25; k++) {
              ctx.strokeStyle = `hsla(${Math.floor(rnd() * 360)} 70% 70% / 0.7)`;
              ctx.beginPath();
              ctx.moveTo(rnd() * W, rnd() * H);
              ctx.bezierCurveTo(rnd() * W, rnd() * H, rnd() * W, rnd() * H, rnd() * W, rnd() * H);
              ctx.stroke();
            }
            // Film grain, so the encoder has photo-like detail to keep.
            const grain = ctx.getImageData(0, 0, W, H);
            const d = grain.data;
            for (let p = 0; p < d.length; p += 4) {
              const n = (rnd() - 0.5) * 6;
              d[p] += n;
              d[p + 1] += n;
              d[p + 2] += n;
            }
            ctx.putImageData(grain, 0, 0);
            return canvas.toDataURL('image/webp', 0.8);
          },
          { seed: seed + i * 7919 },
        ),
      );
      if (!urls[i].startsWith('data:image/webp;base64,')) throw new Error('this Chromium does not encode WebP');
    }
    return urls;
  } finally {
    await browser.close();
  }
}

function words(rnd, n) {
  return Array.from({ length: n }, () => WORDS[Math.floor(rnd() * WORDS.length)]).join(' ');
}

/** A smooth freehand path through a 200 x 140 box. */
function scribble(rnd) {
  let x = 10;
  let y = 20 + rnd() * 100;
  let d = `M ${x.toFixed(1)} ${y.toFixed(1)}`;
  for (let k = 0; k < 6; k++) {
    const nx = Math.min(190, x + 20 + rnd() * 30);
    const ny = 10 + rnd() * 120;
    d += ` Q ${((x + nx) / 2).toFixed(1)} ${(10 + rnd() * 120).toFixed(1)}, ${nx.toFixed(1)} ${ny.toFixed(1)}`;
    x = nx;
    y = ny;
  }
  return d;
}

function shapeRecord(rnd, id, x, y) {
  const kinds = ['rect', 'circle', 'oval', 'line', 'arrow'];
  const shape = kinds[Math.floor(rnd() * kinds.length)];
  const stroke = INKS[Math.floor(rnd() * INKS.length)];
  const base = { id, kind: 'shape', shape, x, y, stroke, strokeWidth: 4 };
  switch (shape) {
    case 'rect':
      return { ...base, w: 180, h: 120, svgW: 180, svgH: 120, d: 'M 4 4 H 176 V 116 H 4 Z', fill: rnd() < 0.5 ? '#1e1b4b' : 'none', text: rnd() < 0.5 ? words(rnd, 2) : '' };
    case 'circle':
      return { ...base, w: 140, h: 140, svgW: 140, svgH: 140, d: 'M 70 4 A 66 66 0 1 1 69.9 4 Z', fill: 'none' };
    case 'oval':
      return { ...base, w: 200, h: 120, svgW: 200, svgH: 120, d: 'M 100 4 A 96 56 0 1 1 99.9 4 Z', fill: rnd() < 0.3 ? stroke : 'none' };
    case 'line':
      return { ...base, w: 200, h: 80, svgW: 200, svgH: 80, d: 'M 12 12 L 188 68', startPt: { x: x + 12, y: y + 12 }, endPt: { x: x + 188, y: y + 68 } };
    default:
      return {
        ...base,
        w: 200,
        h: 96,
        svgW: 200,
        svgH: 96,
        d: 'M 24 72 C 80 10, 120 10, 176 48 M 158 34 L 176 48 L 154 54',
        startPt: { x: x + 24, y: y + 72 },
        endPt: { x: x + 176, y: y + 48 },
        controlPoints: [{ x: x + 100, y: y + 24 }],
        arrowCurveStyle: 'rounded',
      };
  }
}

/** The project file of the benchmark board. */
export async function buildBoard(seed = 20240601) {
  const rnd = mulberry32(seed);
  const pictures = await drawPictures(COUNTS.images, seed);
  // Kinds spread evenly over the grid, so every part of the board looks alike.
  const kinds = [];
  const mix = { image: COUNTS.images, sticky: 1400, node: 600, text: 1000, stroke: 1000 };
  mix.shape = COUNTS.items - Object.values(mix).reduce((a, b) => a + b, 0);
  for (const [kind, n] of Object.entries(mix)) for (let k = 0; k < n; k++) kinds.push(kind);
  for (let k = kinds.length - 1; k > 0; k--) {
    const j = Math.floor(rnd() * (k + 1));
    [kinds[k], kinds[j]] = [kinds[j], kinds[k]];
  }

  let picture = 0;
  const items = kinds.map((kind, index) => {
    const id = `bench-${index}`;
    const x = (index % COLUMNS) * CELL + Math.round(rnd() * 40);
    const y = Math.floor(index / COLUMNS) * CELL + Math.round(rnd() * 40);
    switch (kind) {
      case 'image':
        return { id, kind, x, y, w: 270, h: 180, src: pictures[picture++] };
      case 'sticky':
        return { id, kind, x, y, w: 220, h: 220, text: words(rnd, 6), bg: STICKY_COLOURS[Math.floor(rnd() * STICKY_COLOURS.length)], ...(rnd() < 0.2 ? { rotation: Math.round(rnd() * 10 - 5) } : {}) };
      case 'node':
        return { id, kind, x, y, w: 200, h: 200, title: words(rnd, 2), text: words(rnd, 8), color: NODE_COLOURS[Math.floor(rnd() * NODE_COLOURS.length)] };
      case 'text':
        return { id, kind, x, y, w: 260, h: 60, text: words(rnd, 3), fontSize: 24, color: '#09090b', highlight: rnd() < 0.7 ? '#b289ef' : '#fef08a' };
      case 'stroke':
        return { id, kind, x, y, w: 200, h: 140, svgW: 200, svgH: 140, d: scribble(rnd), stroke: INKS[Math.floor(rnd() * INKS.length)], strokeWidth: 2 + Math.round(rnd() * 6), strokeOpacity: 1, ...(rnd() < 0.1 ? { glow: true } : {}) };
      default:
        return shapeRecord(rnd, id, x, y);
    }
  });

  // Connections between neighbouring notes and cards, at most one per pair.
  const linkable = items.filter((i) => i.kind === 'node' || i.kind === 'sticky');
  const pairs = new Set();
  const connections = [];
  for (let k = 0; connections.length < COUNTS.connections; k++) {
    const a = linkable[Math.floor(rnd() * linkable.length)];
    const near = linkable.filter((b) => b !== a && Math.abs(b.x - a.x) < CELL * 4 && Math.abs(b.y - a.y) < CELL * 4);
    if (near.length === 0) continue;
    const b = near[Math.floor(rnd() * near.length)];
    const key = [a.id, b.id].sort().join('|');
    if (pairs.has(key)) continue;
    pairs.add(key);
    connections.push({ id: `bench-link-${k}`, fromId: a.id, fromSide: 'auto', toId: b.id, toSide: 'auto', color: '#b289ef', ...(rnd() < 0.2 ? { label: words(rnd, 1) } : {}) });
  }

  const now = Date.now();
  return {
    schemaVersion: '1.0.0',
    id: 'nuvra-board-current',
    title: 'Canvas benchmark',
    theme: 'dark',
    createdAt: now,
    updatedAt: now,
    items,
    connections,
    viewport: { panX: 0, panY: 0, zoom: 1 },
    queue: [],
  };
}

/** The cached fixture's path, building it first when it is missing. */
export async function ensureFixture(file = DEFAULT_FIXTURE, force = false) {
  if (!force && existsSync(file) && statSync(file).size > 0) return file;
  const board = await buildBoard();
  mkdirSync(dirname(file), { recursive: true });
  const temp = `${file}.tmp.${process.pid}`;
  writeFileSync(temp, JSON.stringify(board));
  renameSync(temp, file);
  return file;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const { values } = parseArgs({ options: { out: { type: 'string' }, force: { type: 'boolean' } } });
  const started = Date.now();
  const file = await ensureFixture(values.out ?? DEFAULT_FIXTURE, values.force ?? false);
  console.log(`${file}: ${(statSync(file).size / 1e6).toFixed(1)} MB (${((Date.now() - started) / 1000).toFixed(1)} s)`);
}

/**
 * Loads the fixture, served at /__bench/board.json, into a page's board
 * through the store, as an Open Board does; throws unless every item arrived.
 */
export async function importBenchBoard(page) {
  const count = await page.evaluate(async () => {
    const board = await (await fetch('/__bench/board.json')).json();
    window.__nuvraStore.getState().importBoard(board);
    return window.__nuvraStore.getState().items.length;
  });
  if (count !== COUNTS.items) throw new Error(`the board loaded ${count} items`);
}
