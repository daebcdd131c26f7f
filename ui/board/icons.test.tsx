import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { iconPaths, SvgIcon } from './icons';

const NAMES = [
  'select', 'hand', 'eraser', 'pen', 'shapes', 'sticky', 'text', 'image', 'board', 'wave',
  'ribbon', 'plus', 'close', 'chevronRight', 'chevronDown', 'chevronUp', 'arrowUp', 'arrowDown', 'eye', 'eyeOff',
  'rotate', 'check', 'queue', 'layers', 'duplicate', 'settings', 'undo', 'redo', 'zoomIn', 'zoomOut',
  'share', 'export', 'play', 'pause', 'timer', 'menu', 'sun', 'moon', 'center', 'penMarker',
  'penHighlighter', 'penFountain', 'penNeon', 'trash', 'shapeRect', 'shapeCircle', 'shapeOval', 'shapeLine', 'shapeArrow', 'shapeHexagon',
  'shapeDiamond', 'shapeBubble', 'shapePill', 'alignLeft', 'alignCenter', 'alignRight', 'listBullet', 'listNumber', 'link', 'lock',
  'unlock', 'refresh', 'highlight', 'mindmap', 'autoLayout', 'edit', 'folder', 'terminal', 'puzzle', 'copy',
];

const ARGS: Record<string, number> = { M: 2, L: 2, H: 1, V: 1, C: 6, S: 4, Q: 4, T: 2, A: 7, Z: 0 };

/**
 * Walks SVG path data and returns every absolute point it visits (end points
 * and control points); throws on a malformed command.
 */
function pathPoints(d: string): Array<[number, number]> {
  const tokens = d.match(/[MLHVCSQTAZmlhvcsqtaz]|-?(?:\d+\.?\d*|\.\d+)(?:e-?\d+)?/g) ?? [];
  if (tokens.join('').replace(/[\s,]/g, '') !== d.replace(/[\s,]/g, '')) throw new Error(`stray characters in ${d}`);
  const points: Array<[number, number]> = [];
  let x = 0;
  let y = 0;
  let startX = 0;
  let startY = 0;
  let i = 0;
  let cmd = '';
  while (i < tokens.length) {
    if (/[a-z]/i.test(tokens[i])) cmd = tokens[i++];
    else if (cmd === '') throw new Error(`path must start with a command: ${d}`);
    const upper = cmd.toUpperCase();
    const rel = cmd !== upper;
    const n = ARGS[upper];
    const args = tokens.slice(i, i + n).map(Number);
    if (args.length !== n || args.some((v) => Number.isNaN(v))) throw new Error(`bad arguments for ${cmd} in ${d}`);
    i += n;
    const ox = rel ? x : 0;
    const oy = rel ? y : 0;
    switch (upper) {
      case 'Z':
        x = startX;
        y = startY;
        break;
      case 'H':
        x = ox + args[0];
        break;
      case 'V':
        y = oy + args[0];
        break;
      case 'A':
        x = ox + args[5];
        y = oy + args[6];
        break;
      default:
        for (let k = 0; k + 1 < n - 2; k += 2) points.push([ox + args[k], oy + args[k + 1]]);
        x = ox + args[n - 2];
        y = oy + args[n - 1];
    }
    points.push([x, y]);
    if (upper === 'M') {
      startX = x;
      startY = y;
      if (cmd === 'M') cmd = 'L';
      else if (cmd === 'm') cmd = 'l';
    }
    if (upper === 'Z') cmd = '';
  }
  return points;
}

describe('iconPaths', () => {
  it('holds the seventy names in table order', () => {
    expect(Object.keys(iconPaths)).toEqual(NAMES);
  });

  it.each(NAMES)('%s is one to six well-formed paths inside the 24 x 24 box', (name) => {
    const paths = iconPaths[name as keyof typeof iconPaths];
    expect(paths.length).toBeGreaterThanOrEqual(1);
    expect(paths.length).toBeLessThanOrEqual(6);
    for (const d of paths) {
      for (const [px, py] of pathPoints(d)) {
        expect(px, `${name}: ${d}`).toBeGreaterThanOrEqual(0);
        expect(px, `${name}: ${d}`).toBeLessThanOrEqual(24);
        expect(py, `${name}: ${d}`).toBeGreaterThanOrEqual(0);
        expect(py, `${name}: ${d}`).toBeLessThanOrEqual(24);
      }
    }
  });
});

describe('SvgIcon', () => {
  it.each(NAMES)('%s renders an svg with one path per entry', (name) => {
    const { container } = render(<SvgIcon name={name} />);
    const svg = container.querySelector('svg')!;
    const paths = iconPaths[name as keyof typeof iconPaths];
    expect([...svg.querySelectorAll('path')].map((p) => p.getAttribute('d'))).toEqual([...paths]);
  });

  it('draws outlines by default and solid shapes when filled', () => {
    const { container } = render(
      <>
        <SvgIcon name="play" />
        <SvgIcon name="play" fill className="extra" />
      </>,
    );
    const [outline, solid] = [...container.querySelectorAll('svg')];
    const attrs = (el: Element, names: string[]) => Object.fromEntries(names.map((n) => [n, el.getAttribute(n)]));
    const names = ['class', 'fill', 'stroke', 'stroke-width', 'stroke-linecap', 'stroke-linejoin', 'viewBox', 'width', 'height', 'aria-hidden', 'aria-label'];
    expect(attrs(outline, names)).toEqual({
      class: 'icon-svg ',
      fill: 'none',
      stroke: 'currentColor',
      'stroke-width': '1.8',
      'stroke-linecap': 'round',
      'stroke-linejoin': 'round',
      viewBox: '0 0 24 24',
      width: '20',
      height: '20',
      'aria-hidden': 'true',
      'aria-label': 'play',
    });
    expect(attrs(solid, ['class', 'fill', 'stroke'])).toEqual({ class: 'icon-svg fill extra', fill: 'currentColor', stroke: 'none' });
    expect((outline as SVGElement).style.display).toBe('inline-block');
    expect((outline as SVGElement).style.verticalAlign).toBe('middle');
  });

  it('scales with size and keeps stroke width in box units', () => {
    const { container } = render(<SvgIcon name="check" size={12} strokeWidth={2.4} />);
    const svg = container.querySelector('svg')!;
    expect([svg.getAttribute('width'), svg.getAttribute('height'), svg.getAttribute('stroke-width')]).toEqual(['12', '12', '2.4']);
    expect(svg.getAttribute('viewBox')).toBe('0 0 24 24');
  });

  it.each(['missing', 'toString', '__proto__'])('an unknown name %j keeps an empty 20 x 20 place', (name) => {
    const { container } = render(<SvgIcon name={name} />);
    const svg = container.querySelector('svg')!;
    expect(svg.querySelectorAll('path')).toHaveLength(0);
    expect([svg.getAttribute('width'), svg.getAttribute('height')]).toEqual(['20', '20']);
  });
});
