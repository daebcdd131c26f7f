import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useBoardStore } from '../board/store';
import { initialWith, node } from '../board/storeTestKit';
import type { BoardItem } from '../board/types';
import { AppShell } from '../shell/AppShell';
import { layerLabel } from './LayersPanel';

const sticky = (id: string, text = id): BoardItem => ({ id, kind: 'sticky', x: 0, y: 0, w: 160, h: 120, text, bg: '#fde68a' });

function seed(items: BoardItem[], extra: Record<string, unknown> = {}) {
  act(() =>
    useBoardStore.setState({
      ...initialWith(items),
      selectedIds: [],
      tool: 'select',
      drawShape: 'pen',
      past: [],
      future: [],
      pastConnections: [],
      futureConnections: [],
      previewMode: false,
      gridSnap: false,
      zoom: 1,
      targetZoom: 1,
      panX: 0,
      panY: 0,
      targetPanX: 0,
      targetPanY: 0,
      ...extra,
    }),
  );
}

const state = () => useBoardStore.getState();
const click = (el: Element) => act(() => void fireEvent.click(el));
const dockButton = (tool: string) => document.querySelector(`#dock [data-tool="${tool}"]`)!;

beforeEach(() => {
  localStorage.clear();
  seed([]);
});
afterEach(() => vi.useRealTimers());

describe('dock', () => {
  it('switches tools as the buttons say, and Shapes brings back the last shape', () => {
    render(<AppShell />);
    const steps: Array<[string, string, string]> = [
      ['pen', 'draw', 'pen'],
      ['shapes', 'draw', 'rect'],
      ['eraser', 'eraser', 'rect'],
      ['shapes', 'draw', 'rect'],
      ['pen', 'draw', 'pen'],
      ['shapes', 'draw', 'rect'],
      ['pan', 'hand', 'rect'],
      ['text', 'text', 'rect'],
      ['select', 'select', 'rect'],
    ];
    for (const [button, tool, shape] of steps) {
      click(dockButton(button));
      expect([button, state().tool, state().drawShape]).toEqual([button, tool, shape]);
      expect(dockButton(button).classList.contains('active')).toBe(true);
    }
    act(() => state().setDrawShape('circle'));
    act(() => state().setTool('select'));
    click(dockButton('shapes'));
    expect(state().drawShape).toBe('circle');
    expect(dockButton('pen').classList.contains('active')).toBe(false);
  });

  it('names its shortcuts in the titles and has no board, settings or duplicate button', () => {
    render(<AppShell />);
    const titles = [...document.querySelectorAll('#dock button')].map((b) => b.getAttribute('title'));
    expect(titles).toEqual([
      'Select (V)', 'Pan (H)', 'Eraser (X)', 'Pen (D)', 'Shapes (S)', 'Sticky note (N)', 'Mind Map Node (M)', 'Text (T)',
      'Upload Image (I)', 'Queue (Q)', 'Layers (L)', 'Undo (Ctrl+Z)', 'Redo (Ctrl+Shift+Z)',
      'Zoom out (-)', 'Reset zoom to 100% & center items (0)', 'Zoom in (+)',
    ]);
  });

  it('zooms by one step about the window centre and reads the live zoom', () => {
    render(<AppShell />);
    const readout = screen.getByLabelText('Reset zoom and center view');
    expect(readout.textContent).toBe('100%');
    click(screen.getByLabelText('Zoom in'));
    expect(readout.textContent).toBe('115%');
    expect(state().zoom).toBeCloseTo(1.15);
    // The centre of the window stays in place.
    expect(state().panX).toBeCloseTo(window.innerWidth / 2 - (window.innerWidth / 2) * 1.15);
    click(screen.getByLabelText('Zoom out'));
    expect(readout.textContent).toBe('100%');
    act(() => useBoardStore.setState({ zoom: 0.4567 }));
    expect(readout.textContent).toBe('46%');
  });

  it('opens one side panel at a time, toggles it, and hides with the panels in presentation mode', () => {
    render(<AppShell />);
    const shell = screen.getByTestId('app-shell');
    click(dockButton('layers'));
    expect(shell.dataset.activePanel).toBe('layers');
    click(dockButton('queue'));
    expect(shell.dataset.activePanel).toBe('queue');
    expect(document.querySelector('#layersPanel')).toBeNull();
    click(dockButton('queue'));
    expect(shell.dataset.activePanel).toBeUndefined();
    click(dockButton('layers'));
    act(() => useBoardStore.setState({ previewMode: true }));
    expect(document.querySelector('#dock')).toBeNull();
    expect(document.querySelector('#layersPanel')).toBeNull();
    act(() => useBoardStore.setState({ previewMode: false }));
    expect(document.querySelector('#layersPanel')).not.toBeNull();
  });
});

describe('layers panel', () => {
  it.each<[string, BoardItem, string]>([
    ['a board', { id: 'b', kind: 'board', x: 0, y: 0, w: 1, h: 1, title: '' }, 'Board: Artboard'],
    ['a node by its title', node('n', 0, 0, { title: 'Ideas', text: 'x' }), 'Node: Ideas'],
    ['a node by its text', node('n', 0, 0, { title: '', text: 'Colourpalettes and textures' }), 'Node: Colourpalettes'],
    ['an empty node', node('n', 0, 0, { title: '', text: '' }), 'Node: Card'],
    ['a text', { id: 't', kind: 'text', x: 0, y: 0, w: 1, h: 1, text: 'Sixteen chars ok and more' }, 'Text: Sixteen chars ok'],
    ['an empty text', { id: 't', kind: 'text', x: 0, y: 0, w: 1, h: 1, text: '' }, 'Text: Empty'],
    ['a sticky', sticky('s', 'Colour swatches for the hall'), 'Sticky: Colour swatche'],
    ['an empty sticky', sticky('s', ''), 'Sticky: Note'],
    ['an image', { id: 'i', kind: 'image', x: 0, y: 0, w: 1, h: 1, src: 'data:,' }, 'Image'],
    ['a shape', { id: 'h', kind: 'shape', x: 0, y: 0, w: 1, h: 1, shape: 'rect' }, 'Shape'],
    ['a stroke', { id: 'd', kind: 'stroke', x: 0, y: 0, w: 1, h: 1, d: 'M0 0' }, 'Drawing'],
  ])('labels %s', (_name, item, label) => {
    expect(layerLabel(item)).toBe(label);
  });

  it('lists topmost first, counts the items, and says so when there are none', () => {
    render(<AppShell />);
    click(dockButton('layers'));
    expect(screen.getByText('Layers (0)')).toBeTruthy();
    expect(screen.getByText('No layers yet.')).toBeTruthy();
    act(() => useBoardStore.setState({ items: [sticky('a'), sticky('b'), sticky('c')], selectedIds: ['b'] }));
    expect(screen.getByText('Layers (3)')).toBeTruthy();
    const rows = [...document.querySelectorAll('#layersPanel [data-layer-id]')];
    expect(rows.map((r) => r.getAttribute('data-layer-id'))).toEqual(['c', 'b', 'a']);
    expect(rows.map((r) => r.hasAttribute('data-selected'))).toEqual([false, true, false]);
  });

  it('keeps only the rows in view of a long list in the page, and follows the scrolling', () => {
    seed(Array.from({ length: 400 }, (_, i) => sticky(`n${i}`)));
    render(<AppShell />);
    click(dockButton('layers'));
    const shown = () => [...document.querySelectorAll('#layersPanel [data-layer-id]')].map((r) => r.getAttribute('data-layer-id'));
    expect(shown().length).toBeLessThan(40);
    expect(shown()[0]).toBe('n399');
    const list = document.querySelector('#layersPanel ul') as HTMLElement;
    list.scrollTop = 30 * 200;
    act(() => void fireEvent.scroll(list));
    expect(shown()).toContain('n199');
    expect(shown()).not.toContain('n399');
    expect(shown().length).toBeLessThan(40);
  });

  it('row controls select, reorder, hide, lock and delete through the store, with undo steps', () => {
    seed([sticky('a'), sticky('b'), { ...sticky('c'), locked: true }]);
    render(<AppShell />);
    click(dockButton('layers'));
    const row = (id: string) => within(document.querySelector(`#layersPanel [data-layer-id="${id}"]`) as HTMLElement);

    click(row('a').getByTitle('a'));
    expect(state().selectedIds).toEqual(['a']);
    // Ends of the list change nothing and add no step.
    click(row('c').getByLabelText('Bring forward'));
    click(row('a').getByLabelText('Send backward'));
    expect(state().past).toHaveLength(0);

    click(row('a').getByLabelText('Bring forward'));
    expect(state().items.map((i) => i.id)).toEqual(['b', 'a', 'c']);
    click(row('b').getByLabelText('Hide layer'));
    expect(row('b').getByLabelText('Show layer').getAttribute('title')).toBe('Hidden');
    click(row('a').getByLabelText('Lock layer'));
    expect(row('a').getByLabelText('Unlock layer').getAttribute('title')).toBe('Locked');
    // A locked item is removed from the panel all the same.
    click(row('c').getByLabelText('Delete layer c'));
    expect(state().items.map((i) => i.id)).toEqual(['b', 'a']);
    expect(state().past).toHaveLength(4);

    act(() => state().undo());
    act(() => state().undo());
    expect(state().items.find((i) => i.id === 'a')?.locked).toBeFalsy();
    expect(state().items.find((i) => i.id === 'b')?.hidden).toBe(true);
  });
});

describe('settings panel', () => {
  it('toggles grid snap and acts on the selection only when there is one', () => {
    seed([sticky('a'), { ...sticky('l'), locked: true }]);
    render(<AppShell />);
    click(screen.getByLabelText('Menu'));
    click(screen.getByText('Board Settings'));
    const panel = within(document.querySelector('#settingsPanel') as HTMLElement);
    const checkbox = panel.getByRole('checkbox');
    act(() => void fireEvent.click(checkbox));
    expect(state().gridSnap).toBe(true);
    expect((panel.getByText('Delete') as HTMLButtonElement).disabled).toBe(true);
    expect((panel.getByText('Duplicate') as HTMLButtonElement).disabled).toBe(true);

    act(() => state().select(['a', 'l']));
    click(panel.getByText('Duplicate'));
    expect(state().items).toHaveLength(4);
    act(() => state().select(['a', 'l']));
    click(panel.getByText('Delete'));
    expect(state().items.map((i) => i.id)).toContain('l');
    expect(state().items.map((i) => i.id)).not.toContain('a');
    click(panel.getByLabelText('Close settings'));
    expect(document.querySelector('#settingsPanel')).toBeNull();
  });
});

describe('top bar and main menu', () => {
  it('renames the board on Enter or leaving the field, storing a trimmed name or "Untitled"', () => {
    render(<AppShell />);
    const cases: Array<[string, 'enter' | 'blur', string]> = [
      ['  Spring Ideas ', 'enter', 'Spring Ideas'],
      ['   ', 'blur', 'Untitled'],
      ['Plans / Q3', 'enter', 'Plans / Q3'],
    ];
    for (const [typed, end, stored] of cases) {
      click(document.querySelector('#boardTitle')!);
      const field = document.querySelector('input#boardTitle') as HTMLInputElement;
      expect(document.activeElement).toBe(field);
      act(() => void fireEvent.change(field, { target: { value: typed } }));
      if (end === 'enter') act(() => void fireEvent.keyDown(field, { key: 'Enter' }));
      else act(() => void fireEvent.blur(field));
      expect(state().title).toBe(stored);
      expect(document.querySelector('button#boardTitle')?.textContent).toBe(stored);
    }
  });

  it('switches the theme with its button, titled for the theme it switches to', () => {
    render(<AppShell />);
    const button = screen.getByLabelText('Toggle theme');
    expect(button.getAttribute('title')).toBe('Switch to Light mode');
    click(button);
    expect(state().theme).toBe('light');
    expect(document.body.classList.contains('theme-light')).toBe(true);
    expect(button.getAttribute('title')).toBe('Switch to Dark mode');
  });

  it('Present enters presentation mode clearing selection, panel, export dialog and menu; leaving keeps the menu', () => {
    seed([sticky('a')], { selectedIds: ['a'] });
    render(<AppShell />);
    const shell = screen.getByTestId('app-shell');
    click(dockButton('layers'));
    click(screen.getByLabelText('Menu'));
    click(screen.getByLabelText('Export'));
    expect(shell.dataset.exportOpen).toBe('true');
    expect(document.querySelector('#mainMenu')).toBeNull();

    click(screen.getByLabelText('Menu'));
    click(screen.getByLabelText('Presentation Mode'));
    expect(state()).toMatchObject({ previewMode: true, selectedIds: [] });
    expect(shell.dataset.activePanel).toBeUndefined();
    expect(shell.dataset.exportOpen).toBeUndefined();
    expect(document.querySelector('#mainMenu')).toBeNull();

    click(screen.getByLabelText('Menu'));
    const present = screen.getByLabelText('Presentation Mode');
    expect(present.getAttribute('title')).toBe('Exit Presentation Mode (Esc)');
    click(present);
    expect(state().previewMode).toBe(false);
    expect(document.querySelector('#mainMenu')).not.toBeNull();
  });

  it('disables Delete without a selection, and a press outside the left panel closes the menu', () => {
    seed([sticky('a')]);
    render(<AppShell />);
    click(screen.getByLabelText('Menu'));
    expect((screen.getByLabelText('Delete selected') as HTMLButtonElement).disabled).toBe(true);
    act(() => state().select(['a']));
    expect((screen.getByLabelText('Delete selected') as HTMLButtonElement).disabled).toBe(false);
    act(() => void fireEvent.mouseDown(screen.getByText('Auto-Layout Mind Map')));
    expect(document.querySelector('#mainMenu')).not.toBeNull();
    act(() => void fireEvent.mouseDown(screen.getByTestId('app-shell')));
    expect(document.querySelector('#mainMenu')).toBeNull();
  });

  it('Open Board: invalid JSON says so and keeps the menu; no items list is ignored; a board replaces the board', async () => {
    seed([sticky('a')]);
    render(<AppShell />);
    click(screen.getByLabelText('Menu'));
    const input = screen.getByTestId('openBoardInput') as HTMLInputElement;
    const open = async (text: string) => {
      await act(async () => {
        fireEvent.change(input, { target: { files: [new File([text], 'b.json', { type: 'application/json' })] } });
        await new Promise((r) => setTimeout(r, 20));
      });
    };
    await open('{"items": [');
    expect(screen.getByRole('status').textContent).toBe('Invalid board JSON');
    expect(state().items.map((i) => i.id)).toEqual(['a']);
    await open('{"items": {"x": 1}}');
    expect(screen.getByRole('status').textContent).toBe('Invalid board JSON');
    expect(document.querySelector('#mainMenu')).not.toBeNull();
    await open(JSON.stringify({ title: '', items: [sticky('x')], theme: 'light' }));
    expect(state()).toMatchObject({ title: 'Imported Board', theme: 'light' });
    expect(state().items.map((i) => i.id)).toEqual(['x']);
    expect(screen.getByRole('status').textContent).toBe('Imported board file');
    expect(document.querySelector('#mainMenu')).toBeNull();
  });

  it('Share puts the board without its date on the clipboard, or says the clipboard refused', async () => {
    seed([sticky('a')]);
    const writeText = vi.fn().mockResolvedValueOnce(undefined).mockRejectedValueOnce(new Error('denied'));
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    render(<AppShell />);
    for (const expected of ['Board JSON copied to clipboard!', 'Share failed (clipboard blocked)']) {
      click(screen.getByLabelText('Menu'));
      await act(async () => {
        fireEvent.click(screen.getByLabelText('Share'));
        await Promise.resolve();
      });
      expect(screen.getByRole('status').textContent).toBe(expected);
    }
    expect(Object.keys(JSON.parse(writeText.mock.calls[0][0]))).toEqual(['title', 'items', 'connections']);
  });
});
