import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../assets/index.css';
import { installCursorVariables } from '../board/cursors';
import { installSaveLifecycle } from '../board/document';
import { useBoardStore } from '../board/store';
import { scheduleBoardWarmUp, type WarmUpOutcome } from '../board/warmUp';
import { measureImage, prepareImage } from '../images/prepareImage';
import { AppShell } from './AppShell';
import { CanvasErrorBoundary } from './CanvasErrorBoundary';
import { installNavigationGuard } from './navigationGuard';

installNavigationGuard();
installCursorVariables();
installSaveLifecycle();

// When a test drives the desktop app, it reaches the store the way the page does.
declare global {
  interface Window {
    __NUVRA_AUTOMATION__?: boolean;
    __nuvraStore?: typeof useBoardStore;
    __nuvraImages?: { prepareImage: typeof prepareImage; measureImage: typeof measureImage };
    __nuvraWarmUp?: Promise<WarmUpOutcome>;
  }
}
if (window.__NUVRA_AUTOMATION__) {
  window.__nuvraStore = useBoardStore;
  window.__nuvraImages = { prepareImage, measureImage };
}

const rootElement = document.getElementById('root');
if (rootElement) {
  createRoot(rootElement).render(
    <StrictMode>
      <CanvasErrorBoundary onResume={() => useBoardStore.getState().resetInteraction()}>
        <AppShell />
      </CanvasErrorBoundary>
    </StrictMode>,
  );
  // The board's first drawing, rehearsed out of sight (warmUp.tsx), so that
  // the first real one (an agent's batch) does not pay for it.
  const warmUp = scheduleBoardWarmUp();
  if (window.__NUVRA_AUTOMATION__) window.__nuvraWarmUp = warmUp;
}
