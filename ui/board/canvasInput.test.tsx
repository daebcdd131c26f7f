import { act, fireEvent, render, screen } from '@testing-library/react';
import { useRef } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useCanvasInput } from './canvasInput';
import type { FrameScheduler } from './cameraLoop';
import { useBoardStore } from './store';

const realHydrate = useBoardStore.getState().hydrateFromDisk;

function idleScheduler() {
  const pending = new Set<number>();
  let id = 0;
  const scheduler: FrameScheduler = {
    request: () => {
      pending.add(++id);
      return id;
    },
    cancel: (n) => {
      pending.delete(n);
    },
    now: () => 0,
  };
  return { scheduler, pending };
}

function Probe({ scheduler }: { scheduler: FrameScheduler }) {
  const ref = useRef<HTMLDivElement>(null);
  const { isSpacePressed } = useCanvasInput(ref, scheduler);
  return (
    <div ref={ref} data-testid="root" data-space={String(isSpacePressed)}>
      <div className="nuvra-panel">
        <span data-testid="in-panel">panel</span>
      </div>
      <div className="sticky-text" tabIndex={0} data-testid="sticky" />
      <textarea data-testid="field" />
    </div>
  );
}

function camera() {
  const s = useBoardStore.getState();
  return { zoom: s.zoom, panX: s.panX, panY: s.panY, targetZoom: s.targetZoom, targetPanX: s.targetPanX, targetPanY: s.targetPanY };
}

const atRest = { zoom: 1, panX: 0, panY: 0, targetZoom: 1, targetPanX: 0, targetPanY: 0 };

describe('useCanvasInput', () => {
  let hydrate: ReturnType<typeof vi.fn>;
  let frames: ReturnType<typeof idleScheduler>;

  beforeEach(() => {
    hydrate = vi.fn(() => Promise.resolve());
    frames = idleScheduler();
    useBoardStore.setState({ ...atRest, theme: 'dark', hydrateFromDisk: hydrate as () => Promise<void> });
    document.body.className = '';
  });
  afterEach(() => {
    useBoardStore.setState({ hydrateFromDisk: realHydrate });
    delete window.__NUVRA_HOST__;
  });

  it('a wheel notch zooms the target about the pointer and starts the animation', () => {
    render(<Probe scheduler={frames.scheduler} />);
    const notPrevented = fireEvent.wheel(screen.getByTestId('root'), { deltaY: 100, clientX: 300, clientY: 200 });
    expect(notPrevented).toBe(false);
    const c = camera();
    expect(c.targetZoom).toBeCloseTo(0.7047, 4);
    // The world point under the pointer stays there for the target camera.
    expect((300 - c.targetPanX) / c.targetZoom).toBeCloseTo(300, 9);
    expect((200 - c.targetPanY) / c.targetZoom).toBeCloseTo(200, 9);
    expect([c.zoom, c.panX, c.panY]).toEqual([1, 0, 0]);
    expect(frames.pending.size).toBe(1);
  });

  it('leaves a wheel over a panel to the page', () => {
    render(<Probe scheduler={frames.scheduler} />);
    const notPrevented = fireEvent.wheel(screen.getByTestId('in-panel'), { deltaY: 100, clientX: 5, clientY: 5 });
    expect(notPrevented).toBe(true);
    expect(camera()).toEqual(atRest);
  });

  it('tells a held Ctrl key from a pinch, and forgets the key when the window loses focus', () => {
    render(<Probe scheduler={frames.scheduler} />);
    const root = screen.getByTestId('root');
    const ctrlNotch = { deltaY: 86, ctrlKey: true, clientX: 0, clientY: 0 };

    fireEvent.keyDown(window, { key: 'Control', code: 'ControlLeft', ctrlKey: true });
    fireEvent.wheel(root, ctrlNotch);
    expect(camera()).toEqual({ ...atRest, panY: -86, targetPanY: -86 });

    fireEvent.blur(window);
    fireEvent.wheel(root, ctrlNotch);
    expect(camera().panY).toBe(-86);
    expect(camera().targetZoom).toBeLessThan(1);

    useBoardStore.setState(atRest);
    fireEvent.keyDown(window, { key: 'Control', ctrlKey: true });
    // WebKitGTK reports ctrlKey true on the Control key's own key-up.
    fireEvent.keyUp(window, { key: 'Control', ctrlKey: true });
    fireEvent.wheel(root, { deltaY: -2, ctrlKey: true, clientX: 0, clientY: 0 });
    expect(camera().targetZoom).toBeCloseTo(Math.exp(0.014), 12);
  });

  it('Space is a temporary hand outside text fields', () => {
    render(<Probe scheduler={frames.scheduler} />);
    const root = screen.getByTestId('root');

    expect(fireEvent.keyDown(window, { code: 'Space', key: ' ' })).toBe(false);
    expect(root.dataset.space).toBe('true');
    fireEvent.keyUp(window, { code: 'Space', key: ' ' });
    expect(root.dataset.space).toBe('false');

    // An auto-repeat alone does not start the hand, but is still kept from scrolling.
    expect(fireEvent.keyDown(window, { code: 'Space', key: ' ', repeat: true })).toBe(false);
    expect(root.dataset.space).toBe('false');

    fireEvent.keyDown(window, { code: 'Space', key: ' ' });
    fireEvent.blur(window);
    expect(root.dataset.space).toBe('false');
  });

  it.each(['field', 'sticky'])('Space typed into the focused %s stays text', (testId) => {
    render(<Probe scheduler={frames.scheduler} />);
    const target = screen.getByTestId(testId);
    target.focus();
    expect(document.activeElement).toBe(target);
    expect(fireEvent.keyDown(target, { code: 'Space', key: ' ' })).toBe(true);
    expect(screen.getByTestId('root').dataset.space).toBe('false');
  });

  it('loads the board file once per mount and reports a failed load', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { rerender, unmount } = render(<Probe scheduler={frames.scheduler} />);
    rerender(<Probe scheduler={frames.scheduler} />);
    expect(hydrate).toHaveBeenCalledTimes(1);
    unmount();

    hydrate.mockImplementation(() => Promise.reject(new Error('disk gone')));
    render(<Probe scheduler={frames.scheduler} />);
    expect(hydrate).toHaveBeenCalledTimes(2);
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith('[Nuvra] Loading the board file failed:', expect.any(Error)));
  });

  it('follows the theme with the body class and tells the desktop host', async () => {
    const calls: unknown[][] = [];
    window.__NUVRA_HOST__ = {
      invoke: <T,>(command: string, args?: unknown) => {
        calls.push([command, args]);
        return Promise.reject('icon refused') as Promise<T>;
      },
      listen: () => Promise.resolve(() => {}),
    };
    render(<Probe scheduler={frames.scheduler} />);
    expect(document.body.classList.contains('theme-light')).toBe(false);
    act(() => useBoardStore.setState({ theme: 'light' }));
    expect(document.body.classList.contains('theme-light')).toBe(true);
    expect(calls).toEqual([
      ['set_dock_icon', { theme: 'dark' }],
      ['set_dock_icon', { theme: 'light' }],
    ]);
    await Promise.resolve();
  });

  it('switches the body class without a host', () => {
    render(<Probe scheduler={frames.scheduler} />);
    act(() => useBoardStore.setState({ theme: 'light' }));
    expect(document.body.classList.contains('theme-light')).toBe(true);
    act(() => useBoardStore.setState({ theme: 'dark' }));
    expect(document.body.classList.contains('theme-light')).toBe(false);
  });

  it('removes every listener and the pending frame at unmount', () => {
    const { unmount } = render(<Probe scheduler={frames.scheduler} />);
    const root = screen.getByTestId('root');
    fireEvent.wheel(root, { deltaY: 100, clientX: 0, clientY: 0 });
    expect(frames.pending.size).toBe(1);
    unmount();
    expect(frames.pending.size).toBe(0);

    useBoardStore.setState(atRest);
    expect(fireEvent.wheel(root, { deltaY: 100 })).toBe(true);
    expect(fireEvent.keyDown(window, { code: 'Space' })).toBe(true);
    expect(camera()).toEqual(atRest);
  });
});
