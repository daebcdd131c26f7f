import { useRef, type ReactNode } from 'react';
import { SvgIcon, type IconName } from '../board/icons';
import { useBoardStore } from '../board/store';
import type { PanelSetter } from '../board/keyboardShortcuts';
import { shareText } from './boardJsonFile';
import { openBoardFile, saveBoardFile } from './boardFileActions';

export interface MainMenuProps {
  isLight: boolean;
  previewMode: boolean;
  selectedIds: string[];
  togglePreviewMode: () => void;
  select: (ids: string[]) => void;
  deleteSelected: () => void;
  setExportOpen: (open: boolean) => void;
  setActivePanel: PanelSetter;
  onOpenAgentCli?: () => void;
  onOpenExtension?: () => void;
  showToast: (text: string) => void;
  onClose: () => void;
}

interface IconActionProps {
  caption: string;
  icon: IconName;
  title: string;
  label: string;
  onClick: () => void;
  disabled?: boolean;
  highlighted?: boolean;
}

function IconAction({ caption, icon, title, label, onClick, disabled = false, highlighted = false }: IconActionProps) {
  return (
    <button
      type="button"
      className={`flex flex-1 flex-col items-center gap-1 rounded-lg py-2 disabled:pointer-events-none disabled:opacity-30 ${
        highlighted ? 'bg-[#b289ef] text-[#09090b]' : 'hover:bg-[#b289ef]/15'
      }`}
      title={title}
      aria-label={label}
      disabled={disabled}
      onClick={onClick}
    >
      <SvgIcon name={icon} size={18} />
      <span className="text-[10px]">{caption}</span>
    </button>
  );
}

function TextRow({ label, hint, onClick, accent = false }: { label: string; hint?: ReactNode; onClick: () => void; accent?: boolean }) {
  return (
    <button
      type="button"
      className={`flex w-full items-center justify-between rounded-lg px-2 py-1.5 text-left hover:bg-[#b289ef]/15 ${accent ? 'text-[#b289ef]' : ''}`}
      onClick={onClick}
    >
      <span>{label}</span>
      {hint !== undefined && <span className="opacity-50">{hint}</span>}
    </button>
  );
}

/** The board-wide commands, beside the menu button. */
export function MainMenu(props: MainMenuProps) {
  const { isLight, previewMode, selectedIds, showToast, onClose } = props;
  const fileRef = useRef<HTMLInputElement>(null);
  const divider = <div className={`my-1 h-px ${isLight ? 'bg-black/[0.08]' : 'bg-white/[0.08]'}`} />;

  const present = () => {
    const entering = !previewMode;
    props.togglePreviewMode();
    if (entering) {
      props.select([]);
      props.setActivePanel(null);
      props.setExportOpen(false);
      onClose();
    }
  };
  const share = () => {
    const { title, items, connections } = useBoardStore.getState();
    const write = navigator.clipboard?.writeText(shareText({ title, items, connections })) ?? Promise.reject(new Error('no clipboard'));
    write.then(
      () => showToast('Board JSON copied to clipboard!'),
      () => showToast('Share failed (clipboard blocked)'),
    );
    onClose();
  };

  return (
    <div
      id="mainMenu"
      className={`nuvra-panel absolute left-[calc(100%+8px)] top-0 z-[1600] w-64 border p-2 text-xs shadow-2xl backdrop-blur ${
        isLight ? 'border-black/10 bg-white/95 text-[#18181b]' : 'border-white/10 bg-[#121218]/95 text-[#e4e4e7]'
      }`}
      onMouseDown={(e) => e.stopPropagation()}
      onClick={(e) => e.stopPropagation()}
    >
      <div className="flex gap-1">
        <IconAction
          caption="Present"
          icon="play"
          title={previewMode ? 'Exit Presentation Mode (Esc)' : 'Presentation Mode (Esc)'}
          label="Presentation Mode"
          highlighted={previewMode}
          onClick={present}
        />
        <IconAction
          caption="Export"
          icon="export"
          title="Export as Image/GIF/Video"
          label="Export"
          onClick={() => {
            props.setExportOpen(true);
            onClose();
          }}
        />
        <IconAction caption="Share" icon="share" title="Share / Copy JSON" label="Share" onClick={share} />
        <IconAction
          caption="Center"
          icon="center"
          title="Center & Reset View (0)"
          label="Center and reset view"
          onClick={() => {
            useBoardStore.getState().resetView();
            showToast('View centered (100%)');
            onClose();
          }}
        />
        <IconAction
          caption="Delete"
          icon="trash"
          title="Delete selected (Del)"
          label="Delete selected"
          disabled={selectedIds.length === 0}
          onClick={() => {
            props.deleteSelected();
            onClose();
          }}
        />
      </div>
      {divider}
      <TextRow
        label="Auto-Layout Mind Map"
        hint="Tidy"
        accent
        onClick={() => {
          useBoardStore.getState().autoLayoutMindMap();
          showToast('Mind Map organized');
          onClose();
        }}
      />
      <TextRow
        label="Board Settings"
        hint="Grid / Delete"
        onClick={() => {
          props.setActivePanel((current) => (current === 'settings' ? null : 'settings'));
          onClose();
        }}
      />
      <TextRow
        label="Save Board (.json)"
        onClick={() => {
          void saveBoardFile(showToast);
          onClose();
        }}
      />
      <TextRow label="Open Board (.json)" onClick={() => fileRef.current?.click()} />
      <input
        ref={fileRef}
        type="file"
        accept=".json,application/json"
        className="hidden"
        data-testid="openBoardInput"
        onChange={(e) => {
          const file = e.target.files?.[0];
          // Emptied at once, so that choosing the same file again reads it again.
          e.target.value = '';
          if (!file) return;
          void openBoardFile(file, showToast).then((opened) => {
            if (opened) onClose();
          });
        }}
      />
      {(props.onOpenExtension || props.onOpenAgentCli) && (
        <>
          {divider}
          {props.onOpenExtension && (
            <TextRow
              label="Add Extension to Browser"
              hint="Clipper"
              onClick={() => {
                props.onOpenExtension?.();
                onClose();
              }}
            />
          )}
          {props.onOpenAgentCli && (
            <TextRow
              label="Connect AI Agent (CLI)"
              hint={<span className="text-[#b289ef]">127.0.0.1</span>}
              onClick={() => {
                props.onOpenAgentCli?.();
                onClose();
              }}
            />
          )}
        </>
      )}
    </div>
  );
}
