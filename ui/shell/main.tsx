import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../assets/index.css';
import { AppShell } from './AppShell';
import { CanvasErrorBoundary } from './CanvasErrorBoundary';
import { installNavigationGuard } from './navigationGuard';

installNavigationGuard();

const rootElement = document.getElementById('root');
if (rootElement) {
  createRoot(rootElement).render(
    <StrictMode>
      <CanvasErrorBoundary>
        <AppShell />
      </CanvasErrorBoundary>
    </StrictMode>,
  );
}
