import { useEffect, useRef, type ReactNode } from 'react';
import { SvgIcon } from '../board/icons';
import type { Theme } from '../board/types';

export interface DialogProps {
  isOpen: boolean;
  theme: Theme;
  onClose: () => void;
  showToast: (text: string) => void;
}

export const ACCENT = '#b289ef';

/** The failure text of a rejected host call: the host rejects with its own message. */
export function failureMessage(error: unknown): string {
  if (typeof error === 'string' && error !== '') return error;
  if (error instanceof Error) return error.message;
  return 'error';
}

/** Writes text to the clipboard; false when the clipboard refuses. */
export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

/**
 * The layer both integration dialogs share: a dimmed, blurred backdrop over
 * the workspace and a centred panel. Escape and a press on the backdrop
 * close it; presses, double-clicks and wheel turns stay inside.
 */
export function DialogFrame({
  theme,
  onClose,
  label,
  closeLabel,
  children,
}: {
  theme: Theme;
  onClose: () => void;
  label: string;
  closeLabel: string;
  children: ReactNode;
}) {
  const panelRef = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.stopPropagation();
      close.current();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);
  const light = theme === 'light';
  const stop = (e: { stopPropagation: () => void }) => e.stopPropagation();
  return (
    <div
      className="fixed inset-0 z-[2600] flex items-center justify-center bg-black/60 backdrop-blur-sm"
      onMouseDown={(e) => {
        e.stopPropagation();
        if (panelRef.current && !panelRef.current.contains(e.target as Node)) onClose();
      }}
      onMouseUp={stop}
      onDoubleClick={stop}
      onWheel={stop}
      onContextMenu={stop}
    >
      <div
        ref={panelRef}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        className={`relative max-h-[88vh] w-full max-w-[42rem] select-text overflow-y-auto rounded-2xl p-6 shadow-2xl ${
          light ? 'bg-white text-[#18181b]' : 'bg-[#121218] text-[#e4e4e7]'
        }`}
      >
        <button
          type="button"
          aria-label={closeLabel}
          className="absolute right-4 top-4 rounded-lg p-1 opacity-70 hover:opacity-100"
          onClick={onClose}
        >
          <SvgIcon name="close" size={18} />
        </button>
        {children}
      </div>
    </div>
  );
}

export function Tabs<T extends { id: string; name: string }>({
  label,
  items,
  chosen,
  onChoose,
}: {
  label: string;
  items: readonly T[];
  chosen: string;
  onChoose: (id: string) => void;
}) {
  return (
    <div role="tablist" aria-label={label} className="flex flex-wrap gap-1 border-b border-current/10">
      {items.map((item) => (
        <button
          key={item.id}
          type="button"
          role="tab"
          aria-selected={item.id === chosen}
          className={`-mb-px border-b-2 px-3 py-2 text-xs font-semibold ${
            item.id === chosen ? 'border-[#b289ef] text-[#b289ef]' : 'border-transparent opacity-70 hover:opacity-100'
          }`}
          onClick={() => onChoose(item.id)}
        >
          {item.name}
        </button>
      ))}
    </div>
  );
}
