import { useSaveStatus } from '../board/saveStatus';
import { useBoardStore } from '../board/store';

/**
 * Stays on screen while saves of the board file fail, with the host's cause,
 * and goes when a save succeeds. Unlike a toast it does not time out: every
 * edit made meanwhile exists only in this window.
 */
export function SaveFailureNotice() {
  const failure = useSaveStatus((s) => s.failure);
  const light = useBoardStore((s) => s.theme === 'light');
  if (failure === null) return null;
  return (
    <div
      role="alert"
      className={`fixed left-1/2 top-16 z-[1500] w-[min(560px,90vw)] -translate-x-1/2 rounded-xl border px-4 py-3 text-sm shadow-lg ${
        light ? 'border-red-600/30 bg-red-50 text-red-800' : 'border-red-400/40 bg-[#2a1215] text-red-100'
      }`}
      data-testid="save-failure-notice"
    >
      <div className="font-semibold">Changes are not being saved</div>
      <div className={`mt-1 break-words text-xs ${light ? 'text-red-700' : 'text-red-200'}`}>{failure}</div>
      <div className={`mt-1 text-xs ${light ? 'text-red-700/70' : 'text-red-200/70'}`}>Saving is tried again with every change.</div>
    </div>
  );
}
