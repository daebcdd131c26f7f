import { memo, useLayoutEffect, useRef, useState } from 'react';
import { SvgIcon } from '../board/icons';
import { useBoardStore } from '../board/store';
import type { BoardItem } from '../board/types';
import { sidePanelSurface } from './SettingsPanel';

export interface LayersPanelProps {
  onClose?: () => void;
}

function textOf(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** The row label of an item in the layers panel (lengths in UTF-16 code units). */
export function layerLabel(item: BoardItem): string {
  switch (item.kind) {
    case 'board':
      return `Board: ${textOf(item.title) || 'Artboard'}`;
    case 'node':
      return `Node: ${textOf(item.title) || textOf(item.text).slice(0, 14) || 'Card'}`;
    case 'text':
      return `Text: ${textOf(item.text).slice(0, 16) || 'Empty'}`;
    case 'sticky':
      return `Sticky: ${textOf(item.text).slice(0, 14) || 'Note'}`;
    case 'image':
      return 'Image';
    case 'shape':
      return 'Shape';
    default:
      return 'Drawing';
  }
}

interface LayerRowProps {
  item: BoardItem;
  selected: boolean;
  isLight: boolean;
  top: number;
}

// A row renders again only when its own item record or its selection changes:
// the store shares unchanged item records, so moving one item leaves the
// other rows alone.
const LayerRow = memo(function LayerRow({ item, selected, isLight, top }: LayerRowProps) {
  const actions = useBoardStore.getState();
  const red = isLight ? 'text-red-600' : 'text-red-400';
  const iconButton = 'flex h-6 w-6 shrink-0 items-center justify-center rounded-md opacity-80 hover:opacity-100';
  return (
    <li
      className={`absolute inset-x-0 flex h-7 items-center gap-1 rounded-lg border px-2 ${
        selected ? 'border-[#b289ef] bg-[#b289ef]/15' : 'border-transparent'
      }`}
      style={{ top }}
      data-layer-id={item.id}
      data-selected={selected || undefined}
    >
      <button
        type="button"
        className="min-w-0 flex-1 truncate text-left"
        title={item.id}
        onClick={() => actions.select([item.id])}
      >
        {layerLabel(item)}
      </button>
      <button type="button" className={iconButton} aria-label="Bring forward" title="Bring forward" onClick={() => actions.bringForward(item.id)}>
        <SvgIcon name="arrowUp" size={12} />
      </button>
      <button type="button" className={iconButton} aria-label="Send backward" title="Send backward" onClick={() => actions.sendBackward(item.id)}>
        <SvgIcon name="arrowDown" size={12} />
      </button>
      <button
        type="button"
        className={`${iconButton} ${item.hidden ? red : ''}`}
        aria-label={item.hidden ? 'Show layer' : 'Hide layer'}
        title={item.hidden ? 'Hidden' : 'Visible'}
        onClick={() => actions.toggleItemHidden(item.id)}
      >
        <SvgIcon name={item.hidden ? 'eyeOff' : 'eye'} size={13} />
      </button>
      <button
        type="button"
        className={`${iconButton} ${item.locked ? 'text-[#b289ef]' : ''}`}
        aria-label={item.locked ? 'Unlock layer' : 'Lock layer'}
        title={item.locked ? 'Locked' : 'Unlocked'}
        onClick={() => actions.toggleItemLocked(item.id)}
      >
        <SvgIcon name={item.locked ? 'lock' : 'unlock'} size={13} />
      </button>
      <button
        type="button"
        className={`${iconButton} ${red}`}
        aria-label={`Delete layer ${item.id}`}
        title="Delete"
        onClick={() => actions.removeItem(item.id)}
      >
        <SvgIcon name="trash" size={13} />
      </button>
    </li>
  );
});

/** Height of one row with the gap below it, in pixels. */
const ROW_HEIGHT = 30;
/** Rows kept in the page above and below the visible ones. */
const OVERSCAN = 6;
/** Height assumed for the list before it has been measured. */
const FALLBACK_VIEW_HEIGHT = 360;

/**
 * The rows of the list, only those in view. A board may hold thousands of
 * items, and in WebKitGTK every frame of a pan costs in proportion to the
 * number of elements in the page (a row per item made panning three times
 * slower at 5,000 items), even those out of view.
 */
function LayerList({ items, selectedIds, isLight }: { items: BoardItem[]; selectedIds: string[]; isLight: boolean }) {
  const listRef = useRef<HTMLUListElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewHeight, setViewHeight] = useState(FALLBACK_VIEW_HEIGHT);
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list) return;
    const measure = () => setViewHeight(list.clientHeight || FALLBACK_VIEW_HEIGHT);
    measure();
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, []);
  const selected = new Set(selectedIds);
  const first = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(items.length, Math.ceil((scrollTop + viewHeight) / ROW_HEIGHT) + OVERSCAN);
  const rows = [];
  // Topmost first: row r shows the item painted r-th from the top.
  for (let row = first; row < last; row += 1) {
    const item = items[items.length - 1 - row];
    rows.push(<LayerRow key={item.id} item={item} selected={selected.has(item.id)} isLight={isLight} top={row * ROW_HEIGHT} />);
  }
  return (
    <ul
      ref={listRef}
      className="relative max-h-[calc(100vh-220px)] overflow-y-auto sm:max-h-[360px]"
      onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}
    >
      <div style={{ height: items.length * ROW_HEIGHT - 2 }} aria-hidden />
      {rows}
    </ul>
  );
}

/** Every item of the active board, topmost first, with its order, visibility, lock and delete. */
export function LayersPanel({ onClose }: LayersPanelProps) {
  const items = useBoardStore((s) => s.items);
  const selectedIds = useBoardStore((s) => s.selectedIds);
  const isLight = useBoardStore((s) => s.theme === 'light');
  return (
    <aside
      id="layersPanel"
      className={`nuvra-panel fixed left-4 top-[68px] z-[900] flex max-h-[calc(100vh-160px)] w-[260px] flex-col gap-2 border p-3 text-xs backdrop-blur ${sidePanelSurface(isLight)}`}
      aria-label="Layers"
    >
      <div className="flex items-center justify-between">
        <h2 className="text-[11px] font-bold uppercase tracking-wider text-[#b289ef]">Layers ({items.length})</h2>
        {onClose && (
          <button type="button" aria-label="Close layers" className="opacity-70 hover:opacity-100" onClick={onClose}>
            <SvgIcon name="close" size={14} />
          </button>
        )}
      </div>
      {items.length === 0 ? (
        <p className="py-4 text-center text-[11px] opacity-50">No layers yet.</p>
      ) : (
        <LayerList items={items} selectedIds={selectedIds} isLight={isLight} />
      )}
    </aside>
  );
}
