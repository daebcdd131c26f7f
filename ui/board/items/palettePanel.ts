// The dark floating panel of the node and sticky colour pickers, their
// swatches, and the rule that closes a picker on a press anywhere else.
import { useEffect, useRef, type CSSProperties, type RefObject } from 'react';

export const palettePanelStyle: CSSProperties = {
  position: 'absolute',
  zIndex: 50,
  display: 'flex',
  gap: 6,
  padding: 8,
  borderRadius: 16,
  background: '#181a24',
  border: '1px solid rgba(255,255,255,0.2)',
  boxShadow: '0 25px 50px -12px rgba(0, 0, 0, 0.25)',
  backdropFilter: 'blur(12px)',
  WebkitBackdropFilter: 'blur(12px)',
};

/** A round swatch of `color`, `size` px across, ringed in white while it is the current colour. */
export function swatchStyle(color: string, size: number, current: boolean): CSSProperties {
  return {
    width: size,
    height: size,
    borderRadius: '50%',
    background: color,
    boxShadow: current ? '0 0 0 2px #ffffff' : undefined,
    display: 'flex',
    alignItems: 'center',
    justifyContent: 'center',
    padding: 0,
    cursor: 'pointer',
  };
}

/**
 * While `open`, a mouse-down outside both elements calls `close`. Listens in
 * the capture phase: item handlers stop the press from bubbling.
 */
export function useCloseOnOutsidePress(
  open: boolean,
  refs: ReadonlyArray<RefObject<HTMLElement | null>>,
  close: () => void,
): void {
  const latest = useRef({ refs, close });
  latest.current = { refs, close };
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      const target = e.target;
      if (target instanceof Node && latest.current.refs.some((ref) => ref.current?.contains(target))) return;
      latest.current.close();
    };
    window.addEventListener('mousedown', onDown, true);
    return () => window.removeEventListener('mousedown', onDown, true);
  }, [open]);
}
