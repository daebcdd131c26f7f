import { act, fireEvent, render } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { ElementsLayer } from '../elementsLayer';
import { initialBoardState, useBoardStore } from '../store';
import type { BoardState } from '../store';
import { initialWith } from '../storeTestKit';
import type { BoardItem } from '../types';
import { LATE_HIT_PATH_CHARS } from './vectorItem';

function seed(items: BoardItem[], extra: Partial<BoardState> = {}): void {
  useBoardStore.setState({ ...initialBoardState(initialWith(items)), ...extra });
}

const root = (id: string) =>
  (document.querySelector(`.board-item[data-item-id="${id}"]`) ??
    document.querySelector(`[data-item-id="${id}"]`)!.closest('.board-item')) as HTMLElement;

beforeEach(() => window.localStorage.clear());

describe('text items', () => {
  const text = (extra: Partial<BoardItem> = {}): BoardItem => ({ id: 't', kind: 'text', x: 5, y: 6, w: 240, h: 80, text: 'Hello', ...extra });

  it('draws the accent box, its typography, and grows from its minimum height', () => {
    seed([text({ fontSize: 30, bold: true, underline: true, strike: true, fontFamily: 'Inter', color: '#ff0000' })]);
    render(<ElementsLayer />);
    const box = root('t');
    expect(box.style.background).toBe('rgb(178, 137, 239)');
    expect(box.style.minHeight).toBe('80px');
    expect(box.style.height).toBe('auto');
    const editable = box.querySelector<HTMLElement>('.board-text')!;
    expect(editable.textContent).toBe('Hello');
    expect(editable.style.fontSize).toBe('30px');
    expect(editable.style.fontWeight).toBe('700');
    expect(editable.style.textDecoration).toBe('underline line-through');
    expect(editable.style.fontFamily).toBe('"Inter", sans-serif');
    expect(editable.style.color).toBe('rgb(255, 0, 0)');
    expect(editable.getAttribute('dir')).toBe('auto');
    expect(editable.style.lineHeight).toBe('1.35');
  });

  it('centres Arabic-script text right to left unless an alignment is set', () => {
    seed([text({ id: 'ar', text: 'مرحبا بالعالم', highlight: '#fef08a' }), text({ id: 'left', x: 400, text: 'مرحبا', align: 'left' })]);
    render(<ElementsLayer />);
    const ar = root('ar').querySelector<HTMLElement>('.board-text')!;
    expect(ar.getAttribute('dir')).toBe('rtl');
    expect(ar.style.textAlign).toBe('center');
    expect(ar.style.lineHeight).toBe('1.55');
    expect(ar.classList.contains('text-centered-box')).toBe(true);
    expect(root('ar').style.background).toBe('rgb(254, 240, 138)');
    const left = root('left').querySelector<HTMLElement>('.board-text')!;
    expect(left.style.textAlign).toBe('left');
    expect(left.classList.contains('text-centered-box')).toBe(false);
  });

  it('shows rich text only through the sanitizer', () => {
    seed([text({ html: '<b>bold</b><img src=x onerror="alert(1)"><script>bad()</script>' })]);
    render(<ElementsLayer />);
    expect(root('t').querySelector('.board-text')!.innerHTML).toBe('<b>bold</b>');
  });

  it('edits on double-click (not under the hand tool) and writes text and html back', () => {
    seed([text()], { tool: 'hand' });
    render(<ElementsLayer />);
    const editable = () => root('t').querySelector<HTMLElement>('.board-text')!;
    act(() => void fireEvent.doubleClick(editable()));
    expect(useBoardStore.getState().editingTextId).toBeNull();
    act(() => useBoardStore.setState({ tool: 'select' }));
    act(() => void fireEvent.doubleClick(editable()));
    expect(useBoardStore.getState().editingTextId).toBe('t');
    editable().innerHTML = 'Hello <i>you</i>';
    act(() => void fireEvent.input(editable()));
    const stored = useBoardStore.getState().items[0];
    expect(stored.html).toBe('Hello <i>you</i>');
  });
});

describe('strokes and shapes', () => {
  const line: BoardItem = { id: 'l', kind: 'shape', shape: 'line', x: 0, y: 0, w: 100, h: 40, d: 'M 0 0 L 100 40', stroke: '#fff', strokeWidth: 2 };
  const ribbon: BoardItem = { id: 'r', kind: 'stroke', x: 0, y: 100, w: 50, h: 50, svgW: 25, svgH: 25, d: 'M 0 0 L 25 25 L 0 25 Z', fill: '#f00' };
  const rect: BoardItem = { id: 'q', kind: 'shape', shape: 'rect', x: 300, y: 0, w: 120, h: 80, d: 'M 0 0 H 120 V 80 H 0 Z', stroke: '#fff', strokeWidth: 8, fill: '#000000', text: 'Label', glow: true };

  it('outlines take the pointer only on a hit path of at least 20 units', () => {
    seed([line, ribbon]);
    render(<ElementsLayer />);
    const l = root('l');
    expect(l.style.pointerEvents).toBe('none');
    const svg = l.querySelector('svg.nuvra-stroke')!;
    expect(svg.getAttribute('viewBox')).toBe('0 0 100 40');
    const hit = l.querySelector('[data-stroke-hit="true"]')!;
    expect(hit.getAttribute('stroke-width')).toBe('20');
    expect(hit.getAttribute('pointer-events')).toBe('stroke');
    expect(hit.getAttribute('fill')).toBe('none');

    const r = root('r');
    expect(r.querySelector('svg')!.getAttribute('viewBox')).toBe('0 0 25 25');
    expect(r.querySelector('svg')!.getAttribute('preserveAspectRatio')).toBe('none');
    const ribbonHit = r.querySelector('[data-stroke-hit="true"]')!;
    expect(ribbonHit.getAttribute('pointer-events')).toBe('all');
    expect(ribbonHit.getAttribute('fill')).toBe('transparent');

    act(() => useBoardStore.setState({ tool: 'eraser' }));
    expect(root('l').querySelector('[data-stroke-hit]')!.getAttribute('pointer-events')).toBe('none');
  });

  it('a long stroke gets its hit path from the frame after its drawing, with the same text and pointer rules', async () => {
    // A ribbon of some 600 crossings: every segment of its outline is a curve.
    let d = 'M 0.00 0.00';
    while (d.length < LATE_HIT_PATH_CHARS) d += ` Q ${(d.length % 997) / 10} 12.50 ${(d.length % 991) / 10} 13.25`;
    const long: BoardItem = { ...ribbon, id: 'long', d: `${d} Z`, stroke: '#f00' };
    seed([long, { ...ribbon, y: 300 }], { gridSnap: false });
    render(<ElementsLayer />);
    const visible = () => root('long').querySelectorAll('path')[0];
    const hit = () => root('long').querySelector('[data-stroke-hit="true"]');
    expect(visible().getAttribute('d')).toBe(long.d);
    expect(hit()).toBeNull();
    expect(root('r').querySelector('[data-stroke-hit="true"]')).not.toBeNull();
    await act(() => new Promise<void>((done) => requestAnimationFrame(() => done())));
    expect(hit()!.getAttribute('d')).toBe(long.d);
    expect([hit()!.getAttribute('pointer-events'), hit()!.getAttribute('fill'), hit()!.getAttribute('stroke-width')]).toEqual(['all', 'transparent', '20']);
    expect(visible().getAttribute('pointer-events')).toBe('none');
    act(() => void fireEvent.mouseDown(hit()!, { button: 0, clientX: 10, clientY: 10 }));
    act(() => void fireEvent.mouseMove(window, { clientX: 30, clientY: 20 }));
    act(() => void fireEvent.mouseUp(window));
    expect(useBoardStore.getState().items.find((i) => i.id === 'long')).toMatchObject({ x: 20, y: 110 });
  });

  it('dragging a line by its hit path moves it with its end points', () => {
    seed([{ ...line, startPt: { x: 0, y: 0 }, endPt: { x: 100, y: 40 } }], { gridSnap: false });
    render(<ElementsLayer />);
    act(() => void fireEvent.mouseDown(root('l').querySelector('[data-stroke-hit]')!, { button: 0, clientX: 10, clientY: 10 }));
    act(() => void fireEvent.mouseMove(window, { clientX: 30, clientY: 20 }));
    act(() => void fireEvent.mouseUp(window));
    const moved = useBoardStore.getState().items[0];
    expect([moved.x, moved.y, moved.startPt, moved.endPt]).toEqual([20, 10, { x: 20, y: 10 }, { x: 120, y: 50 }]);
  });

  it('a selected line glows under its outline; a glowing stroke uses an svg filter', () => {
    seed([line, rect], { selectedIds: ['l'] });
    render(<ElementsLayer />);
    const paths = root('l').querySelectorAll('path');
    expect(paths).toHaveLength(3);
    expect(paths[0].getAttribute('stroke')).toBe('#b289ef');
    expect(paths[0].getAttribute('stroke-width')).toBe('8');
    const glowRef = root('q').querySelectorAll('path')[0].getAttribute('filter')!;
    const filter = root('q').querySelector(`filter[id="${glowRef.slice(5, -1)}"] feDropShadow`)!;
    expect(filter.getAttribute('flood-color')).toBe('#fff');
    expect(filter.getAttribute('stdDeviation')).toBe('3');
  });

  it('a closed shape carries its label in the ink of its fill', () => {
    seed([rect], { theme: 'light' });
    render(<ElementsLayer />);
    const label = root('q').querySelector<HTMLElement>('.board-text')!;
    expect(label.textContent).toBe('Label');
    expect(label.style.color).toBe('rgb(244, 244, 245)');
    act(() => void fireEvent.doubleClick(label));
    expect(useBoardStore.getState().editingTextId).toBe('q');
    expect(label.getAttribute('contenteditable')).toBe('true');
    // Losing the selection ends the label's editing.
    act(() => useBoardStore.getState().select([]));
    expect(useBoardStore.getState().editingTextId).toBeNull();
    expect(label.getAttribute('contenteditable')).toBe('false');
  });

  it('mounting an unselected shape leaves another item\'s editing alone', () => {
    seed([{ id: 's', kind: 'sticky', x: 0, y: 0, w: 200, h: 200, text: 'x' }, { ...rect, x: 5000 }], { editingTextId: 's' });
    render(<ElementsLayer />);
    act(() => useBoardStore.setState({ panX: -4800, targetPanX: -4800 }));
    expect(root('q')).toBeTruthy();
    expect(useBoardStore.getState().editingTextId).toBe('s');
  });
});

describe('images and board containers', () => {
  it('fits the picture in its box and never lets it take the pointer', () => {
    seed([{ id: 'i', kind: 'image', x: 0, y: 0, w: 300, h: 200, src: 'data:image/png;base64,iVBORw0KGgo=', bg: '#ff0000' }]);
    render(<ElementsLayer />);
    const box = document.querySelector<HTMLElement>('[data-layer-type="image"]')!;
    expect(box.style.background).toBe('transparent');
    const img = box.querySelector('img')!;
    expect(img.getAttribute('draggable')).toBe('false');
    expect(img.style.objectFit).toBe('contain');
    expect(img.style.pointerEvents).toBe('none');
  });

  it('titles a container "Board" by default and renames it from its chip', () => {
    seed([{ id: 'b', kind: 'board', x: 0, y: 0, w: 600, h: 400 }]);
    render(<ElementsLayer />);
    const frame = root('b');
    expect(frame.classList.contains('artboard-container')).toBe(true);
    const chip = frame.querySelector<HTMLElement>('.artboard-title')!;
    const title = chip.querySelector<HTMLElement>('[data-item-id="b"]')!;
    expect(title.textContent).toBe('Board');
    act(() => void fireEvent.doubleClick(chip));
    expect(useBoardStore.getState().editingTextId).toBe('b:title');
    expect(document.activeElement).toBe(title);
    title.textContent = 'Moodboard';
    act(() => void fireEvent.input(title));
    act(() => title.blur());
    expect(useBoardStore.getState().items[0].title).toBe('Moodboard');
    expect(useBoardStore.getState().editingTextId).toBeNull();
  });
});
