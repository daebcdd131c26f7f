import { useRef } from 'react';
import { useCanvasInput } from '../board/canvasInput';
import { DotGrid, WorldLayer } from '../board/canvasView';
import { useBoardStore } from '../board/store';
import { useToast } from './toast';

/** The one root component: the themed frame that every other part is composed into. */
export function AppShell() {
  const rootRef = useRef<HTMLDivElement>(null);
  const theme = useBoardStore((s) => s.theme);
  const { toast } = useToast();
  const isLight = theme === 'light';
  useCanvasInput(rootRef);

  return (
    <div
      ref={rootRef}
      className={`relative h-screen w-screen select-none overflow-hidden transition-colors duration-[400ms] ${
        isLight ? 'bg-[#f4f4f5] text-[#18181b]' : 'bg-[#09090b] text-[#e4e4e7]'
      }`}
      onDragOver={(e) => e.preventDefault()}
      onDrop={(e) => e.preventDefault()}
      data-testid="app-shell"
    >
      <DotGrid />
      <WorldLayer />
      <div className="pointer-events-none absolute inset-0 z-[5] flex flex-col items-center justify-center gap-2">
        <div className="text-lg font-semibold">Your canvas is ready</div>
        <div className="text-sm opacity-60">Paste images, add nodes, or pick a tool below.</div>
      </div>
      {toast !== null && (
        <div
          className="fixed bottom-[96px] right-[24px] z-[2500] rounded-xl bg-[#b289ef] px-4 py-2 text-xs font-bold text-black shadow-lg"
          role="status"
        >
          {toast}
        </div>
      )}
    </div>
  );
}
