// The floating toolbar over one selected text item: font, size, style,
// alignment, list, link, colours and lock. Every control writes through
// updateItemStyle, so each change is one undo step and is saved.
import {
  useEffect,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent as ReactKeyboardEvent,
  type MouseEvent as ReactMouseEvent,
  type ReactNode,
} from 'react';
import { SvgIcon, type IconName } from '../board/icons';
import { useCloseOnOutsidePress } from '../board/items/palettePanel';
import { useBoardStore } from '../board/store';
import type { BoardItem, ItemPatch, TextAlign } from '../board/types';
import { cssFontFamily, loadFontList, type FontListSource } from './fontList';
import {
  DEFAULT_FONT_SIZE,
  MAX_FONT_SIZE,
  MIN_FONT_SIZE,
  clampFontSize,
  fontSizeFromField,
  linkPatch,
  listKindOf,
  listTogglePatch,
  textToolbarPlacement,
  type ListKind,
} from './toolbarText';

export const textColorPalette = [
  '#ffffff', '#09090b', '#94a3b8', '#b289ef', '#ef4444', '#f97316',
  '#eab308', '#22c55e', '#06b6d4', '#3b82f6', '#ec4899', '#a16207',
] as const;
export const highlightPalette = ['#FFF7AE', '#FFC078', '#F9C6E7', '#8AF0D9', '#3ED598', '#bfdbfe', '#b289ef'] as const;

const ACCENT = '#b289ef';
const MAX_LISTED_FONTS = 400;

type Popover = 'font' | 'style' | 'align' | 'list' | 'link' | 'color' | 'highlight';
type Theme = 'light' | 'dark';

interface FontListState {
  fonts: string[];
  source: FontListSource;
  loading: boolean;
}

/** Mounted by the frame: the toolbar while exactly one item is selected with the select tool. */
export function TextToolbarFrame() {
  const itemId = useBoardStore((s) =>
    !s.previewMode && s.tool === 'select' && s.selectedIds.length === 1 ? s.selectedIds[0] : null,
  );
  const theme = useBoardStore((s) => (s.theme === 'light' ? 'light' : 'dark'));
  return itemId === null ? null : <TextToolbar itemId={itemId} theme={theme} />;
}

export function TextToolbar({ itemId, theme }: { itemId: string; theme: Theme }) {
  const item = useBoardStore((s) => s.items.find((i) => i.id === itemId));
  const panX = useBoardStore((s) => s.panX);
  const panY = useBoardStore((s) => s.panY);
  const zoom = useBoardStore((s) => s.zoom);
  if (!item || item.kind !== 'text') return null;
  const anchor = textToolbarPlacement(item, panX, panY, zoom);
  return <TextToolbarBody key={item.id} item={item} theme={theme} x={anchor.x} y={anchor.y} />;
}

export function TextToolbarBody({ item, theme, x, y }: { item: BoardItem; theme: Theme; x: number; y: number }) {
  const rootRef = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState<Popover | null>(null);
  const [fontSearch, setFontSearch] = useState('');
  const [linkText, setLinkText] = useState('');
  const [fontList, setFontList] = useState<FontListState>({ fonts: [], source: 'fallback', loading: false });
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  useCloseOnOutsidePress(open !== null, [rootRef], () => setOpen(null));

  // The board's wheel handler sits on the frame: stop the wheel before it gets there.
  useEffect(() => {
    const root = rootRef.current;
    if (!root) return;
    const stop = (e: WheelEvent) => e.stopPropagation();
    root.addEventListener('wheel', stop);
    return () => root.removeEventListener('wheel', stop);
  }, []);

  const style = (patch: ItemPatch) => useBoardStore.getState().updateItemStyle(item.id, patch);
  const toggle = (which: Popover) => setOpen((current) => (current === which ? null : which));

  const readFonts = (force: boolean) => {
    setFontList((s) => ({ ...s, loading: true }));
    loadFontList(force).then((result) => {
      if (mounted.current) setFontList({ fonts: result.fonts, source: result.source, loading: false });
    });
  };
  const openFonts = () => {
    const opening = open !== 'font';
    toggle('font');
    if (opening) readFonts(false);
  };

  const size = item.fontSize || DEFAULT_FONT_SIZE;
  const listKind = listKindOf(item);
  const align = item.align ?? 'left';
  const dark = theme === 'dark';
  const toggleList = (kind: ListKind) => {
    style(listTogglePatch(item, kind));
    setOpen(null);
  };
  const applyLink = () => {
    const patch = linkPatch(item, linkText);
    if (!patch) return;
    style(patch);
    setOpen(null);
    setLinkText('');
  };

  const onMouseDown = (e: ReactMouseEvent) => {
    e.stopPropagation();
    if (!(e.target instanceof HTMLInputElement)) e.preventDefault();
  };

  const rootStyle: CSSProperties = {
    position: 'fixed',
    left: `clamp(300px, ${x}px, calc(100vw - 300px))`,
    top: y,
    transform: 'translateX(-50%)',
    maxWidth: 'calc(100vw - 16px)',
    zIndex: 1600,
  };
  const panel = dark ? 'border-white/15 bg-[#121218]/95 text-zinc-100' : 'border-black/10 bg-white/95 text-zinc-900';

  return (
    <div
      ref={rootRef}
      className={`text-toolbar flex items-center gap-1 rounded-2xl border px-2 py-1.5 shadow-xl backdrop-blur ${panel}`}
      style={rootStyle}
      data-testid="text-toolbar"
      onMouseDown={onMouseDown}
      onDoubleClick={(e) => e.stopPropagation()}
    >
      <Slot>
        <button
          type="button"
          className={buttonClass(open === 'font')}
          title="Font family"
          onClick={openFonts}
          style={{ fontFamily: item.fontFamily ? cssFontFamily(item.fontFamily) : undefined, maxWidth: 160 }}
        >
          <span className="truncate">{item.fontFamily || 'Font'}</span>
          <SvgIcon name="chevronDown" size={14} />
        </button>
        {open === 'font' && (
          <FontPopover
            current={item.fontFamily}
            list={fontList}
            search={fontSearch}
            panel={panel}
            onSearch={setFontSearch}
            onRefresh={() => readFonts(true)}
            onChoose={(family) => {
              style({ fontFamily: family });
              setOpen(null);
            }}
          />
        )}
      </Slot>
      <SizeControl size={size} onSize={(fontSize) => style({ fontSize })} />
      <Separator />
      <Slot>
        <button
          type="button"
          className={buttonClass(open === 'style' || !!(item.bold || item.italic || item.underline || item.strike))}
          title="Font style"
          onClick={() => toggle('style')}
        >
          <span className="font-bold">B</span>
        </button>
        {open === 'style' && (
          <PopoverPanel panel={panel}>
            {(
              [
                ['Bold', 'B', 'bold', 'font-bold'],
                ['Italic', 'I', 'italic', 'italic'],
                ['Underline', 'U', 'underline', 'underline'],
                ['Strikethrough', 'S', 'strike', 'line-through'],
              ] as const
            ).map(([name, letter, flag, look]) => (
              <button
                key={flag}
                type="button"
                className={buttonClass(!!item[flag])}
                title={name}
                aria-label={name}
                aria-pressed={!!item[flag]}
                onClick={() => style({ [flag]: !item[flag] })}
              >
                <span className={look}>{letter}</span>
              </button>
            ))}
          </PopoverPanel>
        )}
      </Slot>
      <Separator />
      <Slot>
        <button type="button" className={buttonClass(open === 'align')} title="Alignment" onClick={() => toggle('align')}>
          <SvgIcon name={align === 'center' ? 'alignCenter' : align === 'right' ? 'alignRight' : 'alignLeft'} size={18} />
        </button>
        {open === 'align' && (
          <PopoverPanel panel={panel}>
            {(
              [
                ['left', 'Align left', 'alignLeft'],
                ['center', 'Align center', 'alignCenter'],
                ['right', 'Align right', 'alignRight'],
              ] as const satisfies ReadonlyArray<readonly [TextAlign, string, IconName]>
            ).map(([value, name, icon]) => (
              <button
                key={value}
                type="button"
                className={buttonClass(item.align === value)}
                title={name}
                aria-label={name}
                onClick={() => style({ align: value })}
              >
                <SvgIcon name={icon} size={18} />
              </button>
            ))}
          </PopoverPanel>
        )}
      </Slot>
      <Slot>
        <button
          type="button"
          className={buttonClass(listKind !== null || open === 'list')}
          title="Add list"
          onClick={() => toggle('list')}
        >
          <SvgIcon name={listKind === 'number' ? 'listNumber' : 'listBullet'} size={18} />
        </button>
        {open === 'list' && (
          <PopoverPanel panel={panel}>
            <button
              type="button"
              className={buttonClass(listKind === 'bullet')}
              title="Bulleted list"
              aria-label="Bulleted list"
              onClick={() => toggleList('bullet')}
            >
              <SvgIcon name="listBullet" size={18} />
            </button>
            <button
              type="button"
              className={buttonClass(listKind === 'number')}
              title="Numbered list"
              aria-label="Numbered list"
              onClick={() => toggleList('number')}
            >
              <SvgIcon name="listNumber" size={18} />
            </button>
          </PopoverPanel>
        )}
      </Slot>
      <Slot>
        <button type="button" className={buttonClass(open === 'link')} title="Insert link" onClick={() => toggle('link')}>
          <SvgIcon name="link" size={18} />
        </button>
        {open === 'link' && (
          <PopoverPanel panel={panel}>
            <input
              className={`w-56 rounded-lg border px-2 py-1 text-sm outline-none ${inputClass(dark)}`}
              placeholder="Paste a link"
              value={linkText}
              autoFocus
              onChange={(e) => setLinkText(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') applyLink();
              }}
            />
            <button type="button" className={`${buttonClass(true)} px-3`} onClick={applyLink}>
              Apply
            </button>
          </PopoverPanel>
        )}
      </Slot>
      <Separator />
      <Slot>
        <button
          type="button"
          className={`${buttonClass(open === 'color')} flex-col !gap-0`}
          title="Text color"
          onClick={() => toggle('color')}
        >
          <span className="text-sm font-bold leading-none" style={{ color: item.color }}>
            A
          </span>
          <span className="mt-0.5 block h-1 w-4 rounded-full" style={{ background: item.color || '#ffffff' }} />
        </button>
        {open === 'color' && (
          <PopoverPanel panel={panel} heading="Text color">
            <div className="grid grid-cols-6 gap-1.5">
              {textColorPalette.map((color) => (
                <Swatch
                  key={color}
                  color={color}
                  current={item.color === color}
                  onChoose={() => {
                    style({ color });
                    setOpen(null);
                  }}
                />
              ))}
            </div>
          </PopoverPanel>
        )}
      </Slot>
      <Slot>
        <button
          type="button"
          className={buttonClass(open === 'highlight')}
          title="Highlight text"
          onClick={() => toggle('highlight')}
        >
          <SvgIcon name="highlight" size={18} />
        </button>
        {open === 'highlight' && (
          <PopoverPanel panel={panel} heading="Highlight">
            <div className="grid grid-cols-4 gap-1.5">
              <button
                type="button"
                className="flex h-6 w-6 items-center justify-center rounded-full border border-current/30 text-xs"
                style={{ boxShadow: item.highlight ? undefined : `0 0 0 2px ${ACCENT}` }}
                title="No color"
                aria-label="No color"
                onClick={() => {
                  style({ highlight: undefined });
                  setOpen(null);
                }}
              >
                /
              </button>
              {highlightPalette.map((color) => (
                <Swatch
                  key={color}
                  color={color}
                  current={item.highlight === color}
                  onChoose={() => {
                    style({ highlight: color });
                    setOpen(null);
                  }}
                />
              ))}
            </div>
          </PopoverPanel>
        )}
      </Slot>
      <Separator />
      <button
        type="button"
        className={buttonClass(!!item.locked)}
        title={item.locked ? 'Unlock' : 'Lock'}
        aria-label={item.locked ? 'Unlock text' : 'Lock text'}
        onClick={() => style({ locked: !item.locked })}
      >
        <SvgIcon name={item.locked ? 'lock' : 'unlock'} size={18} />
      </button>
    </div>
  );
}

/**
 * The size field keeps what is typed until Enter or until it loses the focus:
 * clamping each keystroke would turn the "2" of "24" into 8 before the "4".
 */
function SizeControl({ size, onSize }: { size: number; onSize: (size: number) => void }) {
  const [draft, setDraft] = useState<string | null>(null);
  const commit = () => {
    if (draft === null) return;
    const next = fontSizeFromField(draft);
    setDraft(null);
    if (next !== size) onSize(next);
  };
  const onKeyDown = (e: ReactKeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') commit();
  };
  return (
    <div className="flex items-center gap-0.5">
      <input
        type="number"
        aria-label="Font size"
        min={MIN_FONT_SIZE}
        max={MAX_FONT_SIZE}
        className="w-12 rounded-lg border border-current/20 bg-transparent px-1 py-1 text-center text-sm outline-none"
        value={draft ?? String(size)}
        onChange={(e) => setDraft(e.target.value)}
        onKeyDown={onKeyDown}
        onBlur={commit}
      />
      <div className="flex flex-col">
        <button
          type="button"
          className="px-1 text-[10px] leading-none opacity-70 hover:opacity-100"
          title="Increase size"
          aria-label="Increase font size"
          onClick={() => onSize(clampFontSize(size + 2))}
        >
          <SvgIcon name="chevronUp" size={12} />
        </button>
        <button
          type="button"
          className="px-1 text-[10px] leading-none opacity-70 hover:opacity-100"
          title="Decrease size"
          aria-label="Decrease font size"
          onClick={() => onSize(clampFontSize(size - 2))}
        >
          <SvgIcon name="chevronDown" size={12} />
        </button>
      </div>
    </div>
  );
}

function FontPopover(props: {
  current: string | undefined;
  list: FontListState;
  search: string;
  panel: string;
  onSearch: (text: string) => void;
  onRefresh: () => void;
  onChoose: (family: string | undefined) => void;
}) {
  const { current, list, search, panel, onSearch, onRefresh, onChoose } = props;
  const listRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = listRef.current;
    if (!el) return;
    const stop = (e: WheelEvent) => e.stopPropagation();
    el.addEventListener('wheel', stop);
    return () => el.removeEventListener('wheel', stop);
  }, []);
  const needle = search.toLowerCase();
  const shown = list.fonts.filter((f) => f.toLowerCase().includes(needle)).slice(0, MAX_LISTED_FONTS);
  const status = list.loading
    ? 'Reading installed fonts...'
    : list.source === 'fallback'
      ? 'Showing common fonts. Open the desktop app to read every font installed on this device.'
      : `${list.fonts.length} installed fonts — refresh after installing a new one.`;
  return (
    <div className={`absolute left-0 top-full mt-2 flex w-72 flex-col gap-2 rounded-2xl border p-2 shadow-xl ${panel}`}>
      <div className="flex gap-1">
        <input
          className="min-w-0 flex-1 rounded-lg border border-current/20 bg-transparent px-2 py-1 text-sm outline-none"
          placeholder="Search fonts..."
          value={search}
          autoFocus
          onChange={(e) => onSearch(e.target.value)}
        />
        <button type="button" className={buttonClass(false)} title="Refresh font list" aria-label="Refresh fonts" onClick={onRefresh}>
          <SvgIcon name="refresh" size={16} />
        </button>
      </div>
      <div ref={listRef} className="font-list flex max-h-72 flex-col overflow-y-auto" role="listbox">
        <button
          type="button"
          className="rounded-lg px-2 py-1 text-left text-sm hover:bg-current/10"
          style={{ color: current ? undefined : ACCENT }}
          onClick={() => onChoose(undefined)}
        >
          Default
        </button>
        {shown.map((family) => (
          <button
            key={family}
            type="button"
            className="rounded-lg px-2 py-1 text-left text-sm hover:bg-current/10"
            style={{ fontFamily: cssFontFamily(family), color: current === family ? ACCENT : undefined }}
            onClick={() => onChoose(family)}
          >
            {family}
          </button>
        ))}
      </div>
      <div className="px-1 text-[11px] opacity-60">{status}</div>
    </div>
  );
}

function Swatch({ color, current, onChoose }: { color: string; current: boolean; onChoose: () => void }) {
  return (
    <button
      type="button"
      className="h-6 w-6 rounded-full border border-black/10"
      style={{ background: color, boxShadow: current ? `0 0 0 2px ${ACCENT}` : undefined }}
      title={color}
      aria-label={`Color ${color}`}
      onClick={onChoose}
    />
  );
}

function PopoverPanel({ panel, heading, children }: { panel: string; heading?: string; children: ReactNode }) {
  return (
    <div className={`absolute left-1/2 top-full mt-2 w-max -translate-x-1/2 rounded-2xl border p-2 shadow-xl ${panel}`}>
      {heading && <div className="mb-1.5 px-1 text-xs font-semibold opacity-70">{heading}</div>}
      <div className="flex items-center gap-1">{children}</div>
    </div>
  );
}

function Slot({ children }: { children: ReactNode }) {
  return <div className="relative">{children}</div>;
}

function Separator() {
  return <div className="mx-1 h-6 w-px bg-current opacity-20" />;
}

function buttonClass(active: boolean): string {
  return `flex h-8 min-w-8 items-center justify-center gap-1 rounded-lg px-1.5 text-sm transition-colors ${
    active ? 'bg-[#b289ef] text-black' : 'hover:bg-current/10'
  }`;
}

function inputClass(dark: boolean): string {
  return dark ? 'border-white/20 bg-black/30 text-zinc-100' : 'border-black/15 bg-white text-zinc-900';
}
