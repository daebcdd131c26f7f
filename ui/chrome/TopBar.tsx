import { useEffect, useRef, useState } from 'react';
import { SvgIcon, type IconName } from '../board/icons';
import type { PanelSetter } from '../board/keyboardShortcuts';
import { useBoardStore } from '../board/store';
import type { Theme } from '../board/types';
import { FocusTimer } from './focusTimer';
import { MainMenu } from './MainMenu';
import { Mascot } from './mascot';

export interface TopBarProps {
  theme: Theme;
  previewMode: boolean;
  selectedIds: string[];
  toggleTheme: () => void;
  togglePreviewMode: () => void;
  select: (ids: string[]) => void;
  deleteSelected: () => void;
  clearAll: () => void;
  setExportOpen: (open: boolean) => void;
  setActivePanel: PanelSetter;
  onOpenAgentCli?: () => void;
  onOpenExtension?: () => void;
  showToast: (text: string) => void;
}

function pillSurface(isLight: boolean): string {
  return isLight
    ? 'border-black/10 bg-white/95 text-[#18181b] shadow-[0_12px_32px_rgba(0,0,0,0.12)]'
    : 'border-white/10 bg-[#121218]/95 text-[#e4e4e7] shadow-[0_12px_32px_rgba(0,0,0,0.46)]';
}

/**
 * The board title: a button that becomes a text field. The field keeps its
 * own copy while typing, so a trailing blank or an emptied field can be typed
 * on the way to a new name; Enter or leaving the field stores it.
 */
function BoardTitle() {
  const title = useBoardStore((s) => s.title);
  const setTitle = useBoardStore((s) => s.setTitle);
  const [draft, setDraft] = useState<string | null>(null);
  if (draft === null) {
    return (
      <button
        type="button"
        id="boardTitle"
        className="max-w-[240px] truncate font-semibold transition-colors duration-300 hover:underline"
        title="Click to rename"
        onClick={() => setDraft(title)}
      >
        {title}
      </button>
    );
  }
  const commit = () => {
    setTitle(draft);
    setDraft(null);
  };
  return (
    <input
      id="boardTitle"
      className="min-w-[80px] rounded-md border border-[#b289ef] bg-transparent px-1.5 py-0.5 font-semibold outline-none"
      aria-label="Board title"
      autoFocus
      value={draft}
      size={Math.max(8, draft.length + 1)}
      onChange={(e) => setDraft(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') commit();
      }}
      onBlur={commit}
    />
  );
}

/** The chrome along the top edge: menu and title, the mascot's place, the timer's place and the theme. */
/** A labelled button at the top bar's side: its icon, and its caption where the window is wide enough. */
function SideButton(props: {
  className: string;
  title: string;
  label: string;
  icon: IconName;
  caption: string;
  captionClass: string;
  onClick: () => void;
}) {
  return (
    <button type="button" className={props.className} title={props.title} aria-label={props.label} onClick={props.onClick}>
      <SvgIcon name={props.icon} size={14} />
      <span className={props.captionClass}>{props.caption}</span>
    </button>
  );
}

export function TopBar(props: TopBarProps) {
  const { theme, previewMode, toggleTheme, onOpenAgentCli, onOpenExtension } = props;
  const isLight = theme === 'light';
  const [menuOpen, setMenuOpen] = useState(false);
  const leftPanelRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!menuOpen) return;
    const onPress = (e: MouseEvent) => {
      const panel = leftPanelRef.current;
      if (panel && e.target instanceof Node && panel.contains(e.target)) return;
      setMenuOpen(false);
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
  }, [menuOpen]);

  const pill = `nuvra-panel flex items-center gap-2 border px-3 py-2 text-sm backdrop-blur transition-colors duration-300 ${pillSurface(isLight)}`;
  const divider = <div className={`h-4 w-px ${isLight ? 'bg-black/10' : 'bg-white/15'}`} />;
  const sideButton = `${pill} gap-1.5 px-3 text-xs font-semibold`;

  return (
    <>
      <div id="leftControls" className="fixed left-4 top-4 z-[1500] flex items-start gap-2">
        {/* Above the buttons beside it: the main menu opens over them, and the
            panel's blur makes it a stacking context of its own. */}
        <div ref={leftPanelRef} className={`relative z-[1] ${pill}`}>
          <button
            type="button"
            title="Menu"
            aria-label="Menu"
            aria-expanded={menuOpen}
            className={`flex h-7 w-7 items-center justify-center rounded-lg ${menuOpen ? 'bg-[#b289ef]/15 text-[#b289ef]' : ''}`}
            onClick={() => setMenuOpen((open) => !open)}
          >
            <SvgIcon name="menu" size={18} />
          </button>
          {divider}
          <BoardTitle />
          {menuOpen && <MainMenu {...props} isLight={isLight} onClose={() => setMenuOpen(false)} />}
        </div>
        {!previewMode && onOpenExtension && (
          <SideButton
            className={sideButton}
            title="Add extension to browser (Chrome, Brave, Firefox)"
            label="Add extension to browser"
            icon="puzzle"
            caption="Add Extension"
            captionClass="hidden sm:inline"
            onClick={onOpenExtension}
          />
        )}
        {!previewMode && onOpenAgentCli && (
          <SideButton
            className={sideButton}
            title="Connect AI Agent (OpenCode, Antigravity, Claude Code, Codex, Cline)"
            label="Connect AI Agent CLI"
            icon="terminal"
            caption="AI CLI"
            captionClass="hidden md:inline"
            onClick={onOpenAgentCli}
          />
        )}
      </div>
      <div
        id="topCenter"
        className="pointer-events-none fixed left-1/2 top-3 z-[1500] -translate-x-1/2"
        onMouseDown={(e) => e.stopPropagation()}
        onDoubleClick={(e) => e.stopPropagation()}
      >
        <Mascot theme={theme} />
      </div>
      <div id="rightControls" className={`fixed right-4 top-4 z-[1500] ${pill}`} onMouseDown={(e) => e.stopPropagation()}>
        <FocusTimer theme={theme} showToast={props.showToast} />
        {divider}
        <button
          type="button"
          aria-label="Toggle theme"
          title={isLight ? 'Switch to Dark mode' : 'Switch to Light mode'}
          className="flex h-7 w-7 items-center justify-center"
          onClick={toggleTheme}
        >
          <span
            className="flex transition-transform duration-500 [transition-timing-function:cubic-bezier(0.34,1.56,0.64,1)]"
            style={{ transform: isLight ? 'rotate(0deg)' : 'rotate(360deg)', color: isLight ? '#b289ef' : '#f59e0b' }}
          >
            <SvgIcon name={isLight ? 'moon' : 'sun'} size={18} />
          </span>
        </button>
      </div>
    </>
  );
}
