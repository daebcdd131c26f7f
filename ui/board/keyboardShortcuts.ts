// The board's global key map: one key-down listener on the window.
//
// Letters are matched by the physical key (KeyboardEvent.code), so a
// shortcut stays on the same key under any layout: with a Cyrillic layout
// the key in the place of V still picks the select tool. Only when the
// browser reports no code does the typed letter stand in. Keys typed into
// text never reach the board.
import { useEffect, type RefObject } from 'react';
import { useBoardStore } from './store';
import type { BoardItem, Tool } from './types';

export type SidePanel = 'layers' | 'queue' | 'settings';
export type PanelSetter = (value: SidePanel | null | ((current: SidePanel | null) => SidePanel | null)) => void;

export interface KeyboardShortcutInputs {
  undo: () => void;
  redo: () => void;
  duplicateSelected: () => void;
  deleteSelected: () => void;
  select: (ids: string[]) => void;
  togglePreviewMode: () => void;
  setTool: (tool: Tool) => void;
  setGridSnap: (flag: boolean) => void;
  setActivePanel: PanelSetter;
  setExportOpen: (open: boolean) => void;
  addMindMapNode: () => void;
  addSticky: () => void;
  /** The frame's hidden image file input; I opens its chooser. */
  fileRef: RefObject<HTMLInputElement | null>;
}

/** Whether keys at this element belong to a text field rather than the board. */
export function isEditableTarget(target: EventTarget | null): boolean {
  if (typeof Element === 'undefined' || !(target instanceof Element)) return false;
  if ((target as HTMLElement).isContentEditable) return true;
  const tag = target.tagName;
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return true;
  return target.closest('input, textarea, select, [contenteditable="true"]') !== null;
}

/** What the shortcut matcher reads of a key event. */
export interface KeyInput {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

export type ShortcutName =
  | 'undo'
  | 'redo'
  | 'duplicate'
  | 'selectAll'
  | 'delete'
  | 'escape'
  | 'childNode'
  | 'siblingNode'
  | 'mindMapNode'
  | 'sticky'
  | 'boardContainer'
  | 'rectangle'
  | 'queuePanel'
  | 'layersPanel'
  | 'selectTool'
  | 'handTool'
  | 'drawTool'
  | 'textTool'
  | 'eraserTool'
  | 'imagePicker'
  | 'gridSnap'
  | 'zoomIn'
  | 'zoomOut'
  | 'resetView';

export interface Shortcut {
  name: ShortcutName;
  /** Whether the browser's own action for the key is cancelled. */
  prevents: boolean;
}

/** Single letters without Mod, in the order they are tried. */
const LETTERS: ReadonlyArray<[string, ShortcutName]> = [
  ['M', 'mindMapNode'],
  ['N', 'sticky'],
  ['B', 'boardContainer'],
  ['S', 'rectangle'],
  ['Q', 'queuePanel'],
  ['L', 'layersPanel'],
  ['V', 'selectTool'],
  ['H', 'handTool'],
  ['D', 'drawTool'],
  ['T', 'textTool'],
  ['X', 'eraserTool'],
  ['I', 'imagePicker'],
  ['G', 'gridSnap'],
];

function growsMindMap(selectedIds: readonly string[], items: readonly BoardItem[]): boolean {
  if (selectedIds.length !== 1) return false;
  const item = items.find((i) => i.id === selectedIds[0]);
  return item?.kind === 'node' || item?.kind === 'sticky';
}

/** The row of the key map that a key press runs, or null when the key is left to the browser. */
export function shortcutFor(
  e: KeyInput,
  selection: { selectedIds: readonly string[]; items: readonly BoardItem[] },
): Shortcut | null {
  const key = e.key.toLowerCase();
  const mod = e.ctrlKey || e.metaKey;
  // The physical key decides; the typed letter only when the browser gives no code.
  const letter = (upper: string) => e.code === `Key${upper}` || (e.code === '' && key === upper.toLowerCase());
  const modLetter = (upper: string) => e.code === `Key${upper}` || key === upper.toLowerCase();
  const act = (name: ShortcutName, prevents = true): Shortcut => ({ name, prevents });

  if (mod && modLetter('Z') && !e.shiftKey) return act('undo');
  if (mod && (modLetter('Y') || (modLetter('Z') && e.shiftKey))) return act('redo');
  if (mod && modLetter('D')) return act('duplicate');
  if (mod && modLetter('A')) return act('selectAll');
  if (e.key === 'Delete' || e.key === 'Backspace') return act('delete');
  if (e.key === 'Escape') return act('escape', false);
  const grows = growsMindMap(selection.selectedIds, selection.items);
  if (e.key === 'Tab' && grows) return act('childNode');
  if (e.key === 'Enter' && grows) return act('siblingNode');
  if (!mod) {
    for (const [upper, name] of LETTERS) if (letter(upper)) return act(name, false);
  }
  if (e.code === 'Equal' || e.code === 'NumpadAdd' || key === '=' || key === '+') return act('zoomIn');
  if (e.code === 'Minus' || e.code === 'NumpadSubtract' || key === '-' || key === '_') return act('zoomOut');
  if (e.code === 'Digit0' || e.code === 'Numpad0' || key === '0') return act('resetView');
  return null;
}

function togglePanel(panel: SidePanel): (current: SidePanel | null) => SidePanel | null {
  return (current) => (current === panel ? null : panel);
}

/** Runs one shortcut against the store and the frame's setters. */
export function runShortcut(name: ShortcutName, inputs: KeyboardShortcutInputs): void {
  const store = useBoardStore.getState();
  switch (name) {
    case 'undo':
      return inputs.undo();
    case 'redo':
      return inputs.redo();
    case 'duplicate':
      return inputs.duplicateSelected();
    case 'selectAll':
      return inputs.select(store.items.filter((item) => !item.hidden && !item.locked).map((item) => item.id));
    case 'delete':
      return inputs.deleteSelected();
    case 'escape':
      inputs.select([]);
      inputs.setActivePanel(null);
      inputs.setExportOpen(false);
      if (useBoardStore.getState().previewMode) inputs.togglePreviewMode();
      return;
    case 'childNode':
      store.addConnectedChildNode(store.selectedIds[0]);
      return;
    case 'siblingNode':
      store.addConnectedSiblingNode(store.selectedIds[0]);
      return;
    case 'mindMapNode':
      return inputs.addMindMapNode();
    case 'sticky':
      return inputs.addSticky();
    case 'boardContainer':
      store.addBoardContainer();
      return;
    case 'rectangle':
      return store.setDrawShape('rect');
    case 'queuePanel':
      return inputs.setActivePanel(togglePanel('queue'));
    case 'layersPanel':
      return inputs.setActivePanel(togglePanel('layers'));
    case 'selectTool':
      return inputs.setTool('select');
    case 'handTool':
      return inputs.setTool('hand');
    case 'drawTool':
      return inputs.setTool('draw');
    case 'textTool':
      return inputs.setTool('text');
    case 'eraserTool':
      return inputs.setTool('eraser');
    case 'imagePicker':
      inputs.fileRef.current?.click();
      return;
    case 'gridSnap':
      return inputs.setGridSnap(!store.gridSnap);
    case 'zoomIn':
      return store.zoomBy(-1, window.innerWidth / 2, window.innerHeight / 2, true);
    case 'zoomOut':
      return store.zoomBy(1, window.innerWidth / 2, window.innerHeight / 2, true);
    case 'resetView':
      return store.resetView();
  }
}

/** Every input by name: the effect below starts again when any of them changes. */
const INPUT_NAMES = [
  'undo',
  'redo',
  'duplicateSelected',
  'deleteSelected',
  'select',
  'togglePreviewMode',
  'setTool',
  'setGridSnap',
  'setActivePanel',
  'setExportOpen',
  'addMindMapNode',
  'addSticky',
  'fileRef',
] as const satisfies readonly (keyof KeyboardShortcutInputs)[];
/** Fails to compile while an input is missing from the list. */
const EVERY_INPUT_NAMED: [Exclude<keyof KeyboardShortcutInputs, (typeof INPUT_NAMES)[number]>] extends [never] ? true : false = true;
void EVERY_INPUT_NAMED;

/** Installs the key map on the window for the life of the workspace. */
export function useKeyboardShortcuts(inputs: KeyboardShortcutInputs): void {
  const deps = INPUT_NAMES.map((name) => inputs[name]);
  useEffect(() => {
    const current: KeyboardShortcutInputs = { ...inputs };
    const onKeyDown = (e: KeyboardEvent) => {
      if (isEditableTarget(e.target) || isEditableTarget(document.activeElement)) return;
      const shortcut = shortcutFor(e, useBoardStore.getState());
      if (!shortcut) return;
      if (shortcut.prevents) e.preventDefault();
      runShortcut(shortcut.name, current);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, deps);
}
