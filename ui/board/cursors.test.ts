import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import {
  cursorForTool,
  cursorName,
  drawCursor,
  installCursorVariables,
  resizeCursor,
  rotateCursor,
  setGrabbingCursor,
  styleWithNamedCursor,
  toolCursors,
  type CursorContext,
} from './cursors';

interface ParsedCursor {
  svg: Document;
  size: string;
  hot: [number, number];
  fallback: string;
}

/** Splits a CSS cursor value of ours into its parts and parses the picture. */
function parseCursor(value: string): ParsedCursor {
  const m = /^url\("data:image\/svg\+xml,([^"]*)"\) (\d+) (\d+), ([a-z-]+)$/.exec(value);
  if (!m) throw new Error(`not a cursor value: ${value.slice(0, 80)}`);
  const [, text, hx, hy, fallback] = m;
  // Only the colours' "#" is escaped; nothing else may need decoding.
  expect(text).not.toMatch(/#|%(?!23)/);
  const svg = new DOMParser().parseFromString(text.replaceAll('%23', '#'), 'image/svg+xml');
  expect(svg.querySelector('parsererror')).toBeNull();
  const root = svg.documentElement;
  expect(root.namespaceURI).toBe('http://www.w3.org/2000/svg');
  const size = root.getAttribute('width')!;
  expect(root.getAttribute('height')).toBe(size);
  expect(root.getAttribute('viewBox')).toBe(`0 0 ${size} ${size}`);
  return { svg, size, hot: [Number(hx), Number(hy)], fallback };
}

describe('toolCursors', () => {
  it.each([
    ['grab', '28', [14, 14], 'grab'],
    ['grabbing', '28', [14, 14], 'grabbing'],
    ['eraser', '28', [5, 23], 'cell'],
    ['pen', '28', [3, 25], 'crosshair'],
    ['marker', '28', [3, 25], 'crosshair'],
    ['highlighter', '28', [3, 24], 'crosshair'],
    ['fountain', '28', [3, 25], 'crosshair'],
    ['shape', '26', [13, 13], 'crosshair'],
    ['text', '26', [13, 13], 'text'],
    ['node', '28', [7, 7], 'crosshair'],
    ['connect', '26', [13, 13], 'crosshair'],
    ['resizeNwse', '24', [12, 12], 'nwse-resize'],
    ['resizeNesw', '24', [12, 12], 'nesw-resize'],
  ] as const)('%s: %s px square, hotspot %j, falls back to %s', (name, size, hot, fallback) => {
    const parsed = parseCursor(toolCursors[name]);
    expect({ size: parsed.size, hot: parsed.hot, fallback: parsed.fallback }).toEqual({ size, hot, fallback });
    // Drawn in the set's three colours only, and never empty.
    const colours = new Set<string>();
    for (const el of parsed.svg.querySelectorAll('[fill], [stroke]')) {
      for (const attr of ['fill', 'stroke']) {
        const v = el.getAttribute(attr);
        if (v && v !== 'none') colours.add(v);
      }
    }
    expect(colours.size).toBeGreaterThan(0);
    expect([...colours].every((c) => ['#d99eff', '#f5e2ff', '#150d3b'].includes(c))).toBe(true);
  });

  it('the select entry is the stylesheet arrow', () => {
    expect(toolCursors.select).toBe('var(--nuvra-cursor)');
  });

  it('resize and rotate cursors turn the same picture about the centre', () => {
    expect(toolCursors.resizeNwse).toBe(resizeCursor(45, 'nwse-resize'));
    expect(parseCursor(resizeCursor(-45, 'nesw-resize')).svg.querySelector('g')!.getAttribute('transform')).toBe('rotate(-45 12 12)');
    for (const angle of [0, 90, 180, 270]) {
      const parsed = parseCursor(rotateCursor(angle));
      expect(parsed).toMatchObject({ size: '24', hot: [12, 12], fallback: 'grab' });
      expect(parsed.svg.querySelector('g')!.getAttribute('transform')).toBe(`rotate(${angle} 12 12)`);
    }
    expect(rotateCursor(90)).not.toBe(rotateCursor(0));
  });
});

describe('cursorForTool', () => {
  const c = toolCursors;
  it.each<[string, string, CursorContext, string]>([
    ['hand while panning', 'hand', { isPanning: true }, c.grabbing],
    ['select while panning', 'select', { isPanning: true, isSpacePressed: true }, c.grabbing],
    ['eraser with Space held', 'eraser', { isSpacePressed: true }, c.grab],
    ['hand', 'hand', {}, c.grab],
    ['eraser', 'eraser', {}, c.eraser],
    ['draw with rect whatever the pen', 'draw', { drawShape: 'rect', penType: 'marker' }, c.shape],
    ['draw with the highlighter', 'draw', { drawShape: 'pen', penType: 'highlighter' }, c.highlighter],
    ['draw with an unknown pen type', 'draw', { drawShape: 'pen', penType: 'neon' }, c.pen],
    ['draw with nothing set', 'draw', {}, c.pen],
    ['text', 'text', {}, c.text],
    ['node', 'node', {}, c.node],
    ['select', 'select', {}, c.select],
    ['an unknown tool', 'lasso', {}, c.select],
  ])('%s', (_name, tool, ctx, want) => {
    expect(cursorForTool(tool, ctx)).toBe(want);
  });
});

describe('drawCursor', () => {
  it.each([
    ['pen', 'fountain', true, toolCursors.grab],
    ['arrow', 'pen', false, toolCursors.shape],
    ['pen', 'marker', false, toolCursors.marker],
    ['pen', 'fountain', false, toolCursors.fountain],
    ['pen', 'pen', false, toolCursors.pen],
  ] as const)('%s / %s / grab %s', (shape, pen, grab, want) => {
    expect(drawCursor(shape, pen, grab)).toBe(want);
  });
});

describe('page-wide cursor switches', () => {
  afterEach(() => {
    document.body.classList.remove('nuvra-grabbing');
    document.documentElement.removeAttribute('style');
  });

  it('installCursorVariables publishes the eleven tool cursors on the root', () => {
    installCursorVariables();
    const style = document.documentElement.style;
    const names = ['grab', 'grabbing', 'eraser', 'pen', 'marker', 'highlighter', 'fountain', 'shape', 'text', 'node', 'connect'] as const;
    for (const name of names) expect(style.getPropertyValue(`--nuvra-cursor-${name}`)).toBe(toolCursors[name]);
    expect(style.length).toBe(names.length);
  });

  it('setGrabbingCursor adds and removes the body class', () => {
    setGrabbingCursor(true);
    setGrabbingCursor(true);
    expect(document.body.classList.contains('nuvra-grabbing')).toBe(true);
    setGrabbingCursor(false);
    expect(document.body.classList.contains('nuvra-grabbing')).toBe(false);
  });
});

describe('styleWithNamedCursor', () => {
  const base = { position: 'absolute' as const, left: 4 };
  it.each([
    ['the grab hand', toolCursors.grab, 'grab'],
    ['the eraser', toolCursors.eraser, 'eraser'],
    ['the I-beam', toolCursors.text, 'text'],
    ["the tool's arrow", 'var(--nuvra-cursor)', 'tool'],
    ['the grab variable', 'var(--nuvra-cursor-grab)', 'grab'],
    ['the eraser variable', 'var(--nuvra-cursor-eraser)', 'eraser'],
  ])('gives %s by name and leaves it out of the style', (_what, cursor, name) => {
    const style = { ...base, cursor };
    const out = styleWithNamedCursor(style);
    expect(out).toEqual({ style: base, 'data-cursor': name });
    // The caller's style is left as it was.
    expect(style.cursor).toBe(cursor);
  });

  it.each([['not-allowed'], ['pointer'], ['inherit'], [toolCursors.pen], [undefined]])('keeps %s in the style', (cursor) => {
    const style = { ...base, cursor };
    expect(styleWithNamedCursor(style)).toEqual({ style });
  });

  it('has a stylesheet rule for every name, reading the variable that holds that cursor', () => {
    const css = readFileSync(join(import.meta.dirname, '../assets/index.css'), 'utf8');
    const rules = new Map(Array.from(css.matchAll(/\[data-cursor='([a-z]+)'\]\s*\{\s*cursor:\s*([^;]+);/g), (m) => [m[1], m[2]]));
    expect(Object.fromEntries(rules)).toEqual({
      grab: 'var(--nuvra-cursor-grab, grab)',
      eraser: 'var(--nuvra-cursor-eraser, cell)',
      text: 'var(--nuvra-cursor-text, text)',
      tool: 'var(--nuvra-cursor)',
    });
    for (const name of ['grab', 'eraser', 'text'] as const) {
      // The fallback is the keyword the picture cursor itself ends with.
      expect(toolCursors[name].endsWith(`, ${rules.get(name)!.match(/, ([a-z-]+)\)$/)![1]}`)).toBe(true);
      expect(cursorName(toolCursors[name])).toBe(name);
    }
  });
});
