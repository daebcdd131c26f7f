import { SvgIcon } from '../board/icons';

export interface SettingsPanelProps {
  isOpen: boolean;
  isLight: boolean;
  gridSnap: boolean;
  selectedCount: number;
  onSetGridSnap: (flag: boolean) => void;
  onDeleteSelected: () => void;
  onDuplicateSelected: () => void;
  onClose: () => void;
}

/** Surface classes of a side panel in either theme. */
export function sidePanelSurface(isLight: boolean): string {
  return isLight
    ? 'border-black/10 bg-white/95 text-[#18181b] shadow-[0_20px_50px_rgba(0,0,0,0.14)]'
    : 'border-white/10 bg-[#121218]/95 text-[#e4e4e7] shadow-[0_20px_50px_rgba(0,0,0,0.48)]';
}

/** Board settings: grid snapping and the selection's delete and duplicate. */
export function SettingsPanel({
  isOpen,
  isLight,
  gridSnap,
  selectedCount,
  onSetGridSnap,
  onDeleteSelected,
  onDuplicateSelected,
  onClose,
}: SettingsPanelProps) {
  if (!isOpen) return null;
  const none = selectedCount === 0;
  return (
    <aside
      id="settingsPanel"
      className={`nuvra-panel fixed left-4 top-[68px] z-[900] flex max-h-[calc(100vh-160px)] w-[250px] flex-col gap-3 overflow-y-auto border p-4 text-xs backdrop-blur ${sidePanelSurface(isLight)}`}
      aria-label="Settings"
    >
      <div className="flex items-center justify-between">
        <h2 className="text-[11px] font-bold uppercase tracking-wider text-[#b289ef]">Settings</h2>
        <button type="button" aria-label="Close settings" className="opacity-70 hover:opacity-100" onClick={onClose}>
          <SvgIcon name="close" size={14} />
        </button>
      </div>
      <label className="flex items-center justify-between gap-2">
        <span>Snap to grid (G)</span>
        <input
          type="checkbox"
          className="accent-[#b289ef]"
          checked={gridSnap}
          onChange={(e) => onSetGridSnap(e.target.checked)}
        />
      </label>
      <div className="flex items-center justify-between gap-2">
        <span>Delete selected</span>
        <button
          type="button"
          className={`rounded-md px-2 py-1 font-semibold ${isLight ? 'text-red-600' : 'text-red-400'} disabled:opacity-40`}
          disabled={none}
          onClick={onDeleteSelected}
        >
          Delete
        </button>
      </div>
      <div className="flex items-center justify-between gap-2">
        <span>Duplicate (Ctrl+D)</span>
        <button type="button" className="rounded-md px-2 py-1 font-semibold disabled:opacity-40" disabled={none} onClick={onDuplicateSelected}>
          Duplicate
        </button>
      </div>
    </aside>
  );
}
