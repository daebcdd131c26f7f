import { render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { node } from '../storeTestKit';
import type { BoardItem, Connection } from '../types';
import { FarCanvas, MAX_CANVAS_SIDE, canvasScale, farConnections, pickAt } from './farCanvas';
import { resetPreviews, type Preview } from './imagePreview';

const note = (id: string, x: number, y: number, extra: Partial<BoardItem> = {}): BoardItem => ({ id, kind: 'sticky', x, y, w: 100, h: 100, ...extra });
const line: BoardItem = { id: 'line', kind: 'shape', shape: 'line', x: 0, y: 0, w: 300, h: 300, d: 'M 0 0 L 300 300' };
const stroke: BoardItem = { id: 'ink', kind: 'stroke', x: 0, y: 0, w: 300, h: 300, d: 'M 0 0 Q 50 50, 300 300' };

describe('pickAt', () => {
  const board: BoardItem[] = [
    note('under', 0, 0),
    note('over', 50, 50),
    note('hidden', 0, 0, { hidden: true, w: 400, h: 400 }),
    line,
    stroke,
    // A long note turned by 90 degrees stands upright around its centre (200, 25).
    note('turned', 100, 0, { w: 200, h: 50, rotation: 90 }),
    node('card', 400, 400, { w: 100, h: 100 }),
  ];

  it.each([
    [10, 10, 'select', 'under'],
    [60, 60, 'select', 'over'], // the later item is on top
    [150, 150, 'select', 'over'],
    [160, 160, 'select', null], // only outlines there: they are not picked from far away
    [200, 110, 'select', 'turned'], // inside the upright box, outside the unturned one
    [280, 25, 'select', null], // inside the unturned box only
    [450, 450, 'select', 'card'],
    [450, 450, 'hand', null], // cards ignore presses under the passive tools
    [10, 10, 'hand', 'under'],
  ] as const)('at (%d, %d) with the %s tool: %s', (x, y, tool, id) => {
    expect(pickAt(board, x, y, tool)?.id ?? null).toBe(id);
  });
});

describe('canvasScale', () => {
  it.each([
    // cull width x height, zoom, pixel ratio, scale
    [4000, 2500, 0.1, 1, 0.1],
    [4000, 2500, 0.1, 2, 0.2],
    [4000, 2500, 0.1, 3, 0.2], // at most twice the CSS pixels
    [100000, 60000, 0.19, 1, MAX_CANVAS_SIDE / 100000], // capped to the largest canvas
  ])('a %d x %d cull at zoom %d and ratio %d draws at %d', (w, h, zoom, ratio, scale) => {
    expect(canvasScale({ left: -w / 2, top: 0, right: w / 2, bottom: h }, zoom, ratio)).toBeCloseTo(scale, 9);
  });
});

describe('farConnections', () => {
  const a = node('a', 0, 0);
  const b = node('b', 600, 0);
  const byId = new Map([a, b].map((item) => [item.id, item]));
  const conn = (id: string, toId: string, extra: Partial<Connection> = {}): Connection => ({ id, fromId: 'a', fromSide: 'right', toId, toSide: 'left', color: '', ...extra });

  it('draws connections with both ends present and wanted, in the accent unless coloured', () => {
    const drawn = farConnections([conn('ab', 'b'), conn('gone', 'nowhere'), conn('red', 'b', { color: '#ff0000' }), conn('skip', 'b')], byId, (c) => c.id !== 'skip');
    expect(drawn.map((c) => c.color)).toEqual(['#b289ef', '#ff0000']);
    // From just off the right side of a to just off the left side of b.
    expect(drawn[0].d.startsWith('M212 100')).toBe(true);
    expect(drawn[0].d.endsWith('588 100')).toBe(true);
  });
});

describe('FarCanvas', () => {
  afterEach(() => resetPreviews());

  it('asks for the copies of the pictures nearest the middle of the view first', () => {
    const made: string[] = [];
    resetPreviews((src) => {
      made.push(src);
      return new Promise<Preview>(() => {});
    }, 2);
    const picture = (id: string, x: number): BoardItem => ({ id, kind: 'image', x, y: 0, w: 100, h: 100, src: `data:image/png;base64,${id}` });
    const cull = { left: -1000, top: -500, right: 1000, bottom: 500 };
    render(
      <FarCanvas
        items={[picture('edge', 880), picture('middle', -50), picture('far', -990), picture('near', 200)]}
        connections={[]}
        cull={cull}
        zoom={0.1}
        theme="dark"
        tool="select"
        onBeginDrag={() => {}}
      />,
    );
    // Two are made at a time: the two nearest the middle.
    expect(made.map((src) => src.split(',')[1])).toEqual(['middle', 'near']);
  });
});
