import { useEffect, useState } from 'react';
import { useToast } from './toast';

type Theme = 'dark' | 'light';

function storedTheme(): Theme {
  try {
    return window.localStorage.getItem('nuvra_theme') === 'light' ? 'light' : 'dark';
  } catch {
    return 'dark';
  }
}

/** The one root component: the themed frame that every other part is composed into. */
export function AppShell() {
  const [theme] = useState<Theme>(storedTheme);
  const { toast } = useToast();
  const isLight = theme === 'light';

  useEffect(() => {
    document.body.classList.toggle('theme-light', isLight);
  }, [isLight]);

  return (
    <div
      className={`relative h-screen w-screen select-none overflow-hidden transition-colors duration-[400ms] ${
        isLight ? 'bg-[#f4f4f5] text-[#18181b]' : 'bg-[#09090b] text-[#e4e4e7]'
      }`}
      onDragOver={(e) => e.preventDefault()}
      onDrop={(e) => e.preventDefault()}
      data-testid="app-shell"
    >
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
