import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { toolCursors } from '../cursors';
import { useBoardStore } from '../store';
import { DrawingLayer } from './drawingLayer';

const fresh = {
  items: [],
  connections: [],
  past: [],
  future: [],
  pastConnections: [],
  futureConnections: [],
  selectedIds: [],
  tool: 'draw' as const,
  drawShape: 'pen' as const,
  penType: 'pen' as const,
  brushSize: 4,
  brushColor: '#b289ef',
  shapeFilled: false,
  theme: 'dark' as const,
  zoom: 1,
  panX: 0,
  panY: 0,
  targetZoom: 1,
  targetPanX: 0,
  targetPanY: 0,
};

beforeEach(() => {
  useBoardStore.setState(fresh);
});

const layer = () => screen.getByTestId('drawing-layer');
const preview = () => screen.getByTestId('draw-preview') as unknown as SVGSVGElement;
const store = () => useBoardStore.getState();
const livePath = () => preview().querySelector('[data-preview-live]')!;

function press(x: number, y: number, init: MouseEventInit = {}) {
  fireEvent.mouseDown(layer(), { clientX: x, clientY: y, button: 0, ...init });
}
function move(x: number, y: number, init: MouseEventInit = {}) {
  fireEvent.mouseMove(window, { clientX: x, clientY: y, ...init });
}
function release(x: number, y: number, init: MouseEventInit = {}) {
  act(() => {
    fireEvent.mouseUp(window, { clientX: x, clientY: y, button: 0, ...init });
  });
}

describe('drawingLayer', () => {
  it('is there only while the draw tool is active', () => {
    useBoardStore.setState({ tool: 'select' });
    render(<DrawingLayer isSpacePressed={false} />);
    expect(screen.queryByTestId('drawing-layer')).toBeNull();
    act(() => store().setTool('draw'));
    expect(layer().style.zIndex).toBe('20');
    expect(layer().style.cursor).toBe(toolCursors.pen);
  });

  it('draws a stroke with a live preview; the release adds it, empties the selection and keeps the tool', () => {
    useBoardStore.setState({ selectedIds: ['someone'] });
    render(<DrawingLayer isSpacePressed={false} />);
    press(100, 100);
    move(110, 100);
    move(120, 110);
    expect(preview().style.display).toBe('block');
    expect(livePath().getAttribute('d')).toBe('M 100.00 100.00 Q 110.00 100.00 115.00 105.00 L 120.00 110.00');
    expect(preview().getAttribute('viewBox')).toBe('94 94 32 22');
    release(120, 110);

    expect(preview().style.display).toBe('none');
    expect(store().items).toHaveLength(1);
    expect(store().items[0]).toMatchObject({ kind: 'stroke', x: 94, y: 94, w: 32, h: 22, d: 'M 6.00 6.00 Q 16.00 6.00 21.00 11.00 L 26.00 16.00' });
    expect(store().selectedIds).toEqual([]);
    expect(store().tool).toBe('draw');
    expect(store().past).toHaveLength(1);

    // The gesture ended at the first mouse-up: moves after it draw nothing.
    move(300, 300);
    expect(preview().style.display).toBe('none');
  });

  it('keeps each sample where it was drawn while the camera glides and zooms', () => {
    render(<DrawingLayer isSpacePressed={false} />);
    press(100, 100);
    move(200, 100);
    act(() => useBoardStore.setState({ panX: -300 }));
    move(200, 150);
    act(() => useBoardStore.setState({ zoom: 2, panX: -600 }));
    move(300, 150);
    release(300, 150);
    const item = store().items[0];
    // Board points (100, 100), (200, 100), (500, 150) and (450, 75).
    expect(item).toMatchObject({ x: 94, y: 69, w: 412, h: 87 });
    expect(item.d).toBe('M 6.00 31.00 Q 106.00 31.00 256.00 56.00 Q 406.00 81.00 381.00 43.50 L 356.00 6.00');
  });

  it('draws a long stroke in closed parts that stay as they are, and clears them at the release', () => {
    render(<DrawingLayer isSpacePressed={false} />);
    press(10, 10);
    for (let i = 1; i <= 450; i++) move(10 + 2 * i, 10 + (i % 2));
    const parts = () => Array.from(preview().querySelectorAll('path:not([data-preview-live])'));
    expect(parts()).toHaveLength(2);
    const first = parts()[0];
    const firstText = first.getAttribute('d');
    move(920, 40);
    expect(parts()[0]).toBe(first);
    expect(first.getAttribute('d')).toBe(firstText);
    // The opacity is the group's, so the parts' overlapping caps are not darker.
    expect(preview().querySelector('g')!.getAttribute('opacity')).toBe('1');
    release(920, 40);
    expect(parts()).toHaveLength(0);
    expect(store().items[0].d!.match(/ Q /g)).toHaveLength(450);
  });

  it('moves the preview with the camera', () => {
    render(<DrawingLayer isSpacePressed={false} />);
    press(100, 100);
    move(120, 100);
    expect([preview().style.left, preview().style.top]).toEqual(['94px', '94px']);
    act(() => useBoardStore.setState({ panX: 50, panY: -20 }));
    expect([preview().style.left, preview().style.top]).toEqual(['144px', '74px']);
    release(120, 100);
  });

  it('draws shapes: Shift at the release squares a circle; a short drag makes nothing', () => {
    useBoardStore.setState({ drawShape: 'circle' });
    render(<DrawingLayer isSpacePressed={false} />);
    expect(layer().style.cursor).toBe(toolCursors.shape);
    press(100, 100);
    move(104, 103);
    release(104, 103);
    expect(store().items).toHaveLength(0);

    press(100, 100);
    move(160, 120, { shiftKey: true });
    expect(livePath().getAttribute('d')).toBe('M 8 38 a 30 30 0 1 0 60 0 a 30 30 0 1 0 -60 0 Z');
    expect(preview().getAttribute('viewBox')).toBe('0 0 76 76');
    expect([preview().style.left, preview().style.width]).toEqual(['92px', '76px']);
    release(160, 120, { shiftKey: true });
    expect(store().items[0]).toMatchObject({ kind: 'shape', shape: 'circle', x: 92, y: 92, w: 76, h: 76 });
  });

  it('ignores other buttons and lets presses through while Space is held', () => {
    const { rerender } = render(<DrawingLayer isSpacePressed={false} />);
    press(10, 10, { button: 2 });
    release(50, 50);
    expect(store().items).toHaveLength(0);
    rerender(<DrawingLayer isSpacePressed />);
    expect(layer().style.pointerEvents).toBe('none');
    expect(layer().style.cursor).toBe(toolCursors.grab);
  });

  it('drops the stroke when the tool changes in the middle of it', () => {
    render(<DrawingLayer isSpacePressed={false} />);
    press(100, 100);
    move(150, 150);
    act(() => store().setTool('select'));
    release(150, 150);
    expect(store().items).toHaveLength(0);
  });
});

describe('pen and shape bars', () => {
  it('the pen bar picks the pen type, colour and size', () => {
    render(<DrawingLayer isSpacePressed={false} />);
    expect(screen.queryByTestId('shape-bar')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Highlighter (3)' }));
    expect(store().penType).toBe('highlighter');
    expect(screen.getByRole('button', { name: 'Highlighter (3)' }).getAttribute('aria-pressed')).toBe('true');
    expect(layer().style.cursor).toBe(toolCursors.highlighter);
    fireEvent.change(screen.getByLabelText('Brush size'), { target: { value: '12' } });
    fireEvent.input(screen.getByLabelText('Brush color'), { target: { value: '#22c55e' } });
    expect([store().brushSize, store().brushColor]).toEqual([12, '#22c55e']);
  });

  it('the shape bar picks the shape and, for closed shapes only, the fill', () => {
    useBoardStore.setState({ drawShape: 'rect' });
    render(<DrawingLayer isSpacePressed={false} />);
    expect(screen.queryByTestId('pen-bar')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Filled shape' }));
    expect(store().shapeFilled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Outline shape' }));
    expect(store().shapeFilled).toBe(false);
    expect(screen.getByRole('button', { name: 'Outline shape' }).title).toBe('Outline only');
    fireEvent.click(screen.getByRole('button', { name: 'Arrow' }));
    expect(store().drawShape).toBe('arrow');
    expect(screen.queryByRole('button', { name: 'Filled shape' })).toBeNull();
  });

  it('a press on the bar starts no stroke and reaches no window listener', () => {
    render(<DrawingLayer isSpacePressed={false} />);
    let reached = false;
    const onDown = () => (reached = true);
    window.addEventListener('mousedown', onDown);
    fireEvent.mouseDown(screen.getByRole('button', { name: 'Pen (1)' }), { clientX: 5, clientY: 5, button: 0 });
    window.removeEventListener('mousedown', onDown);
    release(50, 50);
    expect(reached).toBe(false);
    expect(store().items).toHaveLength(0);
  });
});
