// The canvas's input and start-up duties: wheel and touchpad, Space as a
// temporary hand, the physical Ctrl key, the board load from the host, the
// theme's body class and dock icon, and the camera animation.
import { useEffect, useLayoutEffect, useState, type RefObject } from 'react';
import { invoke, isDesktopHost } from '../shell/hostBridge';
import { isTypingTarget, wheelCameraAction, wheelLeftToPage } from './camera';
import { browserFrameScheduler, startCameraLoop, type FrameScheduler } from './cameraLoop';
import { useBoardStore } from './store';

export interface CanvasInput {
  isSpacePressed: boolean;
}

export function useCanvasInput(
  rootRef: RefObject<HTMLElement | null>,
  scheduler: FrameScheduler = browserFrameScheduler,
): CanvasInput {
  const [isSpacePressed, setIsSpacePressed] = useState(false);
  const theme = useBoardStore((s) => s.theme);

  useLayoutEffect(() => {
    document.body.classList.toggle('theme-light', theme === 'light');
    if (isDesktopHost()) {
      // The dock icon is cosmetic: a refusal changes nothing the user relies on.
      invoke('set_dock_icon', { theme }).catch(() => {});
    }
  }, [theme]);

  useEffect(() => {
    const root = rootRef.current;
    // A touchpad pinch sends wheel events with ctrlKey set; only the key's own
    // events tell it apart from a wheel turned while Ctrl is held.
    let physicalCtrl = false;

    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key === 'Control') physicalCtrl = true;
      if (e.code !== 'Space') return;
      if (isTypingTarget(document.activeElement)) return;
      e.preventDefault();
      if (!e.repeat) setIsSpacePressed(true);
    };
    const onKeyUp = (e: KeyboardEvent) => {
      if (e.key === 'Control') physicalCtrl = false;
      if (e.code === 'Space') setIsSpacePressed(false);
    };
    const onBlur = () => {
      physicalCtrl = false;
      setIsSpacePressed(false);
    };
    const onWheel = (e: WheelEvent) => {
      if (!root || wheelLeftToPage(e.target, root)) return;
      e.preventDefault();
      const action = wheelCameraAction(e, physicalCtrl, window.innerHeight);
      const store = useBoardStore.getState();
      if (action.kind === 'pan') store.panBy(action.dx, action.dy);
      else store.zoomBy(action.delta, action.x, action.y, false);
    };

    window.addEventListener('keydown', onKeyDown);
    window.addEventListener('keyup', onKeyUp);
    window.addEventListener('blur', onBlur);
    root?.addEventListener('wheel', onWheel, { passive: false });

    useBoardStore
      .getState()
      .hydrateFromDisk()
      .catch((error: unknown) => console.error('[Nuvra] Loading the board file failed:', error));

    const stopLoop = startCameraLoop(useBoardStore, scheduler);

    return () => {
      window.removeEventListener('keydown', onKeyDown);
      window.removeEventListener('keyup', onKeyUp);
      window.removeEventListener('blur', onBlur);
      root?.removeEventListener('wheel', onWheel);
      stopLoop();
    };
  }, [rootRef, scheduler]);

  return { isSpacePressed };
}
