import { Component, Fragment, type ErrorInfo, type ReactNode } from 'react';

export const CRASH_RECORD_KEY = 'nuvra_last_crash';

interface Props {
  children: ReactNode;
  /** Puts the editor back into a neutral state before the frame mounts again. */
  onResume?: () => void;
}

interface State {
  failed: boolean;
  message: string;
  generation: number;
}

function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && 'message' in error && typeof error.message === 'string') return error.message;
  return '';
}

export function writeCrashRecord(error: unknown, componentStack: string | null | undefined): void {
  try {
    const record = {
      at: new Date().toISOString(),
      message: errorMessage(error) || String(error),
      stack: error instanceof Error && typeof error.stack === 'string' ? error.stack : '',
      componentStack: componentStack ?? '',
    };
    window.localStorage.setItem(CRASH_RECORD_KEY, JSON.stringify(record));
  } catch {
    // Storage full or unavailable: the record is a courtesy, never a new failure.
  }
}

export class CanvasErrorBoundary extends Component<Props, State> {
  state: State = { failed: false, message: '', generation: 0 };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { failed: true, message: errorMessage(error) || 'Unexpected rendering error' };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('[Nuvra] Caught render error in CanvasErrorBoundary:', error, info.componentStack);
    writeCrashRecord(error, info.componentStack);
  }

  private resume = () => {
    try {
      this.props.onResume?.();
    } catch {
      // Resuming must always get the user back to a canvas.
    }
    this.setState((s) => ({ failed: false, message: '', generation: s.generation + 1 }));
  };

  private reload = () => window.location.reload();

  render(): ReactNode {
    if (!this.state.failed) {
      // A new key mounts the frame anew after a resume: fresh state, mount effects run again.
      return <Fragment key={this.state.generation}>{this.props.children}</Fragment>;
    }
    return (
      <div className="fixed inset-0 flex items-center justify-center bg-[#09090b] text-[#e4e4e7]" role="alert">
        <div className="nuvra-panel w-[420px] max-w-[90vw] border border-white/10 bg-[#121218] p-6 shadow-2xl">
          <h1 className="mb-2 text-lg font-semibold text-[#b289ef]">Canvas Recovered</h1>
          <p className="mb-4 text-sm text-zinc-300">Something interrupted the canvas view. Your board data is safe.</p>
          {this.state.message !== '' && (
            <pre className="mb-4 max-h-40 overflow-auto rounded-lg bg-black/40 p-3 text-xs text-zinc-400">
              {this.state.message}
            </pre>
          )}
          <div className="flex gap-2">
            <button
              type="button"
              className="rounded-full bg-[#b289ef] px-4 py-2 text-sm font-semibold text-[#09090b]"
              onClick={this.resume}
            >
              Resume Canvas
            </button>
            <button
              type="button"
              className="rounded-full border border-white/15 px-4 py-2 text-sm text-zinc-200"
              onClick={this.reload}
            >
              Reload App
            </button>
          </div>
        </div>
      </div>
    );
  }
}
