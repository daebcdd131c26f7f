// The export dialog: options, one button per format, and the busy state of
// the one export that may run at a time.
import { useState } from 'react';
import { SvgIcon } from '../board/icons';
import { useBoardStore } from '../board/store';
import { exportFileBaseName } from './fileNames';
import { exportGif } from './gif';
import { renderBoardImage } from './renderBoard';
import { saveExport } from './saveExport';
import { exportVideo } from './video';

export type ExportChoice = 'png' | 'jpeg' | 'webp' | 'gif' | 'webm';

const IMAGE_FORMATS = ['png', 'jpeg', 'webp'] as const;
const MOTION_FORMATS = ['gif', 'webm'] as const;
const IMAGE_EXT = { png: 'png', jpeg: 'jpg', webp: 'webp' } as const;

export interface ExportDialogProps {
  isOpen?: boolean;
  onClose?: () => void;
  /** Tells the user where a file went when the save dialog could not write it. */
  showToast?: (text: string) => void;
}

export function ExportDialog({ isOpen, onClose, showToast }: ExportDialogProps) {
  const [ownOpen, setOwnOpen] = useState(false);
  const [busy, setBusy] = useState<ExportChoice | null>(null);
  const [progress, setProgress] = useState(0);
  const [matchView, setMatchView] = useState(true);
  const [transparent, setTransparent] = useState(false);
  const open = isOpen ?? ownOpen;
  const close = () => (onClose ? onClose() : setOwnOpen(false));
  const notify = (text: string) => (showToast ? showToast(text) : window.alert(text));

  const run = async (format: ExportChoice) => {
    if (busy) return;
    setBusy(format);
    setProgress(0);
    try {
      if (format === 'gif') await exportGif(matchView, setProgress, notify);
      else if (format === 'webm') await exportVideo(matchView, setProgress, notify);
      else {
        const url = await renderBoardImage(format, matchView, transparent, setProgress);
        const ext = IMAGE_EXT[format];
        await saveExport(`${exportFileBaseName(useBoardStore.getState().title)}.${ext}`, url, ext, notify);
      }
      useBoardStore.getState().triggerMascotMood('content', 3500);
      close();
    } catch (error) {
      window.alert(error instanceof Error ? error.message : 'Export failed');
    } finally {
      setBusy(null);
    }
  };

  if (!open) return null;
  const button = (format: ExportChoice) => (
    <button
      key={format}
      type="button"
      disabled={busy !== null}
      data-export-format={format}
      onClick={() => void run(format)}
      className="flex-1 rounded-lg border border-white/10 bg-white/5 px-3 py-2 text-xs font-bold uppercase tracking-wide text-zinc-100 hover:border-[#b289ef] hover:bg-[#b289ef]/15 disabled:cursor-not-allowed disabled:opacity-50"
    >
      {busy === format ? '…' : format}
    </button>
  );

  return (
    <div
      className="fixed inset-0 z-[2600] flex items-center justify-center bg-black/50 backdrop-blur-sm"
      data-testid="export-backdrop"
      onMouseDown={(e) => e.stopPropagation()}
      onClick={close}
    >
      <div
        role="dialog"
        aria-label="Export Canvas"
        className="w-[320px] rounded-2xl border border-white/10 bg-[#121218] p-5 text-zinc-100 shadow-2xl"
        onClick={(e) => e.stopPropagation()}
        onKeyDown={(e) => {
          // The board's shortcuts leave keys in form controls alone, so
          // Escape on a ticked option would otherwise do nothing.
          if (e.key !== 'Escape') return;
          e.stopPropagation();
          close();
        }}
      >
        <div className="mb-4 flex items-center justify-between">
          <h2 className="text-sm font-bold text-[#b289ef]">Export Canvas</h2>
          <button type="button" aria-label="Close export" title="Close export" onClick={close} className="rounded p-1 text-zinc-400 hover:text-zinc-100">
            <SvgIcon name="close" size={14} />
          </button>
        </div>
        <label className="mb-1 flex items-center gap-2 text-xs">
          <input type="checkbox" checked={matchView} onChange={(e) => setMatchView(e.target.checked)} />
          Match current viewport only
        </label>
        {!matchView && <div className="mb-1 pl-6 text-[11px] text-zinc-400">Will export bounding box of all board items.</div>}
        <label className="mb-4 flex items-center gap-2 text-xs">
          <input type="checkbox" checked={transparent} onChange={(e) => setTransparent(e.target.checked)} />
          Transparent background
        </label>
        <div className="mb-1 text-[11px] font-semibold uppercase tracking-wider text-zinc-400">Image Formats</div>
        <div className="mb-3 flex gap-2">{IMAGE_FORMATS.map(button)}</div>
        <div className="mb-1 text-[11px] font-semibold uppercase tracking-wider text-zinc-400">Animated / Video</div>
        <div className="flex gap-2">{MOTION_FORMATS.map(button)}</div>
        {busy && (
          <div className="mt-3">
            <div className="animate-pulse text-center text-xs text-[#b289ef]">Generating {busy.toUpperCase()}…</div>
            <div
              role="progressbar"
              aria-label="Export progress"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={Math.round(progress * 100)}
              className="mt-2 h-1 overflow-hidden rounded bg-white/10"
            >
              <div className="h-full bg-[#b289ef] transition-[width]" style={{ width: `${Math.round(progress * 100)}%` }} />
            </div>
          </div>
        )}
      </div>
    </div>
  );
}
