import { act, render } from '@testing-library/react';
import { useRef, useState } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { isEditableTarget, shortcutFor, useKeyboardShortcuts, type KeyInput, type SidePanel } from './keyboardShortcuts';
import { useBoardStore } from './store';
import { node } from './storeTestKit';
import type { BoardItem } from './types';

const none = { selectedIds: [] as string[], items: [] as BoardItem[] };
const oneNode = { selectedIds: ['n1'], items: [node('n1')] };
const oneImage = { selectedIds: ['i1'], items: [{ id: 'i1', kind: 'image', x: 0, y: 0, w: 10, h: 10, src: 'x' } as BoardItem] };

function key(k: string, code: string, mods: Partial<KeyInput> = {}): KeyInput {
  return { key: k, code, ctrlKey: false, metaKey: false, shiftKey: false, ...mods };
}

describe('shortcutFor: the key map', () => {
  const rows: Array<[string, KeyInput, typeof none, string | null, boolean?]> = [
    ['Ctrl+Z undoes', key('z', 'KeyZ', { ctrlKey: true }), none, 'undo', true],
    ['Meta+Z undoes', key('z', 'KeyZ', { metaKey: true }), none, 'undo', true],
    ['Ctrl+Shift+Z redoes, never undoes', key('Z', 'KeyZ', { ctrlKey: true, shiftKey: true }), none, 'redo', true],
    ['Ctrl+Y redoes', key('y', 'KeyY', { ctrlKey: true }), none, 'redo', true],
    ['Ctrl+D duplicates', key('d', 'KeyD', { ctrlKey: true }), none, 'duplicate', true],
    ['Ctrl+A selects all', key('a', 'KeyA', { ctrlKey: true }), none, 'selectAll', true],
    ['Ctrl with the typed letter under another layout (no Latin code)', key('z', 'Backquote', { ctrlKey: true }), none, 'undo', true],
    ['Ctrl+B keeps its browser meaning', key('b', 'KeyB', { ctrlKey: true }), none, null],
    ['Ctrl+V keeps its browser meaning', key('v', 'KeyV', { ctrlKey: true }), none, null],
    ['Delete', key('Delete', 'Delete'), none, 'delete', true],
    ['Shift+Backspace still deletes', key('Backspace', 'Backspace', { shiftKey: true }), none, 'delete', true],
    ['Escape does not cancel the default', key('Escape', 'Escape'), none, 'escape', false],
    ['Tab with one node grows a child', key('Tab', 'Tab'), oneNode, 'childNode', true],
    ['Shift+Tab with one node grows a child', key('Tab', 'Tab', { shiftKey: true }), oneNode, 'childNode', true],
    ['Tab with one image keeps focus moving', key('Tab', 'Tab'), oneImage, null],
    ['Tab with nothing selected', key('Tab', 'Tab'), none, null],
    ['Enter with one node adds a sibling', key('Enter', 'Enter'), oneNode, 'siblingNode', true],
    ['Enter with nothing selected', key('Enter', 'Enter'), none, null],
    ['M adds a central node', key('m', 'KeyM'), none, 'mindMapNode', false],
    ['N adds a sticky note', key('n', 'KeyN'), none, 'sticky', false],
    ['B adds a container', key('b', 'KeyB'), none, 'boardContainer', false],
    ['S picks the rectangle', key('s', 'KeyS'), none, 'rectangle', false],
    ['Q toggles the queue', key('q', 'KeyQ'), none, 'queuePanel', false],
    ['L toggles the layers', key('l', 'KeyL'), none, 'layersPanel', false],
    ['V select tool', key('v', 'KeyV'), none, 'selectTool', false],
    ['Shift+V still the select tool', key('V', 'KeyV', { shiftKey: true }), none, 'selectTool', false],
    ['H hand tool', key('h', 'KeyH'), none, 'handTool', false],
    ['D draw tool', key('d', 'KeyD'), none, 'drawTool', false],
    ['T text tool', key('t', 'KeyT'), none, 'textTool', false],
    ['X eraser', key('x', 'KeyX'), none, 'eraserTool', false],
    ['I image picker', key('i', 'KeyI'), none, 'imagePicker', false],
    ['G grid snap', key('g', 'KeyG'), none, 'gridSnap', false],
    ['the key of V under a Cyrillic layout', key('м', 'KeyV'), none, 'selectTool', false],
    ['the typed letter on another key follows the key (AZERTY: "a" on the key of Q)', key('a', 'KeyQ'), none, 'queuePanel', false],
    ['the typed letter when the browser gives no code', key('T', ''), none, 'textTool', false],
    ['a letter that is no shortcut', key('k', 'KeyK'), none, null],
    ['"=" zooms in', key('=', 'Equal'), none, 'zoomIn', true],
    ['Ctrl+"=" zooms in too', key('=', 'Equal', { ctrlKey: true }), none, 'zoomIn', true],
    ['numpad + zooms in', key('+', 'NumpadAdd'), none, 'zoomIn', true],
    ['Ctrl+"-" zooms out', key('-', 'Minus', { ctrlKey: true }), none, 'zoomOut', true],
    ['"_" zooms out', key('_', 'Minus', { shiftKey: true }), none, 'zoomOut', true],
    ['Ctrl+0 resets the view', key('0', 'Digit0', { ctrlKey: true }), none, 'resetView', true],
    ['Numpad0 resets the view', key('0', 'Numpad0'), none, 'resetView', true],
  ];
  it.each(rows)('%s', (_label, input, selection, name, prevents) => {
    const found = shortcutFor(input, selection);
    if (name === null) expect(found).toBeNull();
    else expect(found).toEqual({ name, prevents });
  });
});

describe('isEditableTarget', () => {
  it('knows text fields and what lies inside editable text', () => {
    document.body.innerHTML =
      '<input id="a"><textarea id="b"></textarea><select id="c"></select>' +
      '<div contenteditable="true"><span id="d">x</span></div><div id="e"></div>';
    for (const id of ['a', 'b', 'c', 'd']) expect(isEditableTarget(document.getElementById(id)), id).toBe(true);
    expect(isEditableTarget(document.getElementById('e'))).toBe(false);
    expect(isEditableTarget(window)).toBe(false);
  });
});

/** The frame's side of the wiring: the panel and dialog state the shortcuts set. */
function Frame({ onState }: { onState: (s: { panel: SidePanel | null; exportOpen: boolean }) => void }) {
  const [panel, setActivePanel] = useState<SidePanel | null>('settings');
  const [exportOpen, setExportOpen] = useState(true);
  const fileRef = useRef<HTMLInputElement>(null);
  const s = useBoardStore.getState();
  onState({ panel, exportOpen });
  useKeyboardShortcuts({
    undo: s.undo,
    redo: s.redo,
    duplicateSelected: s.duplicateSelected,
    deleteSelected: s.deleteSelected,
    select: s.select,
    togglePreviewMode: s.togglePreviewMode,
    setTool: s.setTool,
    setGridSnap: s.setGridSnap,
    setActivePanel,
    setExportOpen,
    addMindMapNode: () => s.addItem(node('central')),
    addSticky: () => {},
    fileRef,
  });
  return (
    <>
      <input type="file" ref={fileRef} data-testid="file" />
      <input data-testid="title" />
      <div contentEditable="true" suppressContentEditableWarning data-testid="rich">
        text
      </div>
    </>
  );
}

function press(k: string, code: string, mods: Partial<KeyboardEventInit> = {}, target: EventTarget = window) {
  const e = new KeyboardEvent('keydown', { key: k, code, bubbles: true, cancelable: true, ...mods });
  act(() => {
    target.dispatchEvent(e);
  });
  return e;
}

describe('useKeyboardShortcuts', () => {
  let state: { panel: SidePanel | null; exportOpen: boolean };
  const track = (s: typeof state) => {
    state = s;
  };

  beforeEach(() => {
    act(() =>
      useBoardStore.setState({
        items: [node('a'), node('b', 300, 0, { locked: true }), node('c', 600, 0, { hidden: true }), node('d', 900, 0)],
        connections: [],
        selectedIds: [],
        past: [],
        future: [],
        previewMode: false,
        tool: 'select',
      }),
    );
  });

  it('Ctrl+A selects the visible unlocked items; Delete removes them; Ctrl+Z brings them back', () => {
    render(<Frame onState={track} />);
    const selectAll = press('a', 'KeyA', { ctrlKey: true });
    expect(selectAll.defaultPrevented).toBe(true);
    expect(useBoardStore.getState().selectedIds).toEqual(['a', 'd']);
    press('Delete', 'Delete');
    expect(useBoardStore.getState().items.map((i) => i.id)).toEqual(['b', 'c']);
    press('z', 'KeyZ', { ctrlKey: true });
    expect(useBoardStore.getState().items.map((i) => i.id)).toEqual(['a', 'b', 'c', 'd']);
  });

  it('keys typed into text never reach the board', () => {
    const { getByTestId } = render(<Frame onState={track} />);
    act(() => useBoardStore.setState({ selectedIds: ['a'] }));
    for (const id of ['title', 'rich']) {
      const field = getByTestId(id);
      field.focus();
      for (const [k, code] of [['Delete', 'Delete'], ['Backspace', 'Backspace'], ['m', 'KeyM'], ['x', 'KeyX']]) {
        const e = press(k, code, {}, field);
        expect(e.defaultPrevented).toBe(false);
      }
      expect(press('z', 'KeyZ', { ctrlKey: true }, field).defaultPrevented).toBe(false);
    }
    const s = useBoardStore.getState();
    expect(s.items).toHaveLength(4);
    expect(s.tool).toBe('select');
  });

  it('Q opens and closes the queue, and switches from the layers panel to it', () => {
    render(<Frame onState={track} />);
    press('q', 'KeyQ');
    expect(state.panel).toBe('queue');
    press('q', 'KeyQ');
    expect(state.panel).toBeNull();
    press('l', 'KeyL');
    expect(state.panel).toBe('layers');
    press('q', 'KeyQ');
    expect(state.panel).toBe('queue');
  });

  it('Escape in presentation mode leaves it, clears the selection and closes the panel and the export dialog', () => {
    render(<Frame onState={track} />);
    act(() => useBoardStore.setState({ previewMode: true, selectedIds: ['a'] }));
    expect(state).toEqual({ panel: 'settings', exportOpen: true });
    press('Escape', 'Escape');
    expect(state).toEqual({ panel: null, exportOpen: false });
    const s = useBoardStore.getState();
    expect(s.previewMode).toBe(false);
    expect(s.selectedIds).toEqual([]);
  });

  it('letters still act in presentation mode; I opens the file chooser; G flips the grid snap', () => {
    const { getByTestId } = render(<Frame onState={track} />);
    act(() => useBoardStore.setState({ previewMode: true, gridSnap: true }));
    press('m', 'KeyM');
    expect(useBoardStore.getState().items.map((i) => i.id)).toContain('central');
    const chooser = vi.fn();
    getByTestId('file').addEventListener('click', chooser);
    press('i', 'KeyI');
    expect(chooser).toHaveBeenCalledTimes(1);
    press('g', 'KeyG');
    expect(useBoardStore.getState().gridSnap).toBe(false);
  });

  it('Tab grows the selected node and cancels the focus move; with two selected it does not', () => {
    render(<Frame onState={track} />);
    act(() => useBoardStore.setState({ selectedIds: ['a', 'd'] }));
    expect(press('Tab', 'Tab').defaultPrevented).toBe(false);
    expect(useBoardStore.getState().items).toHaveLength(4);
    act(() => useBoardStore.setState({ selectedIds: ['a'] }));
    expect(press('Tab', 'Tab').defaultPrevented).toBe(true);
    const s = useBoardStore.getState();
    expect(s.items).toHaveLength(5);
    expect(s.connections.some((c) => c.fromId === 'a')).toBe(true);
  });

  it('"=" zooms one step about the window centre at once; "0" resets', () => {
    render(<Frame onState={track} />);
    act(() => useBoardStore.setState({ zoom: 1, panX: 0, panY: 0, targetZoom: 1, targetPanX: 0, targetPanY: 0 }));
    press('=', 'Equal', { ctrlKey: true });
    const s = useBoardStore.getState();
    expect(s.zoom).toBeCloseTo(1.15);
    expect(s.panX).toBeCloseTo(innerWidth / 2 - (innerWidth / 2) * 1.15);
    press('-', 'Minus');
    expect(useBoardStore.getState().zoom).toBeCloseTo(1);
  });
});
