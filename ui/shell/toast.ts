import { useCallback, useEffect, useRef, useState } from 'react';

export const TOAST_DURATION_MS = 2800;

/**
 * The one short notice of the window. A new text replaces the old at once; a
 * text clears 2800 ms after it was shown unless a different text replaced it.
 */
export function useToast(): { toast: string | null; showToast: (text: string) => void } {
  const [toast, setToast] = useState<string | null>(null);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  const showToast = useCallback((text: string) => {
    setToast(text);
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setToast((current) => (current === text ? null : current));
    }, TOAST_DURATION_MS);
    timers.current.add(timer);
  }, []);

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const t of pending) clearTimeout(t);
      pending.clear();
    };
  }, []);

  return { toast, showToast };
}
