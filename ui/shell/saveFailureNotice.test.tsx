import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BoardItem } from '../board/types';
import { installFakeHost } from './bridgeTestHost';

// Fresh modules per test: the save queue and the save status are page-wide.
async function freshPage() {
  vi.resetModules();
  const { useBoardStore } = await import('../board/store');
  const { AppShell } = await import('./AppShell');
  const { CanvasErrorBoundary } = await import('./CanvasErrorBoundary');
  return { useBoardStore, AppShell, CanvasErrorBoundary };
}

const sticky = (id: string): BoardItem => ({ id, kind: 'sticky', x: 0, y: 0, w: 220, h: 220, text: id });

async function settle() {
  for (let i = 0; i < 10; i += 1) await act(() => Promise.resolve());
}

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete window.__NUVRA_HOST__;
});

describe('failed saves', () => {
  it.each([
    'Filesystem I/O error: No space left on device (os error 28)',
    'Filesystem I/O error: Read-only file system (os error 30)',
    'Storage error: Board document is too large: 268435500 bytes (limit 268435456 bytes)',
  ])('show a lasting notice naming "%s" until a save succeeds', async (cause) => {
    let failing = true;
    const host = installFakeHost((command) => {
      if (command !== 'save_board_state') return null;
      if (failing) throw cause;
      return { success: true, revision: 1 };
    });
    const { useBoardStore, AppShell } = await freshPage();
    render(<AppShell />);
    await settle();
    const edit = async (id: string) => {
      act(() => void useBoardStore.getState().addItem(sticky(id)));
      act(() => vi.advanceTimersByTime(250));
      await settle();
    };

    await edit('one');
    expect(screen.getByRole('alert').textContent).toContain(cause);
    // It lasts: far past the toast's time, and through another failing save.
    act(() => vi.advanceTimersByTime(60_000));
    await edit('two');
    expect(host.sent('save_board_state')).toHaveLength(2);
    expect(screen.getByRole('alert').textContent).toContain(cause);

    failing = false;
    await edit('three');
    expect(host.sent('save_board_state')).toHaveLength(3);
    expect(screen.queryByRole('alert')).toBeNull();
    const written = JSON.parse(host.sent('save_board_state')[2].args.jsonContent as string);
    expect(written.items.map((i: BoardItem) => i.id)).toEqual(['one', 'two', 'three']);
  });

  it('Resume Canvas keeps the edits that never reached the file', async () => {
    const onDisk = JSON.stringify({ schemaVersion: '1.0.0', id: 'nuvra-board-current', title: 'Disk', items: [sticky('from-file')], connections: [] });
    let failing = true;
    const host = installFakeHost((command) => {
      if (command === 'load_board_state') return { content: onDisk, revision: 0, isRecovered: false };
      if (failing) throw 'Filesystem I/O error: No space left on device (os error 28)';
      return { success: true, revision: 1 };
    });
    const { useBoardStore, AppShell, CanvasErrorBoundary } = await freshPage();
    let crash = false;
    function Crash() {
      useBoardStore((s) => s.tool);
      if (crash) throw new Error('frame failure');
      return null;
    }
    render(
      <CanvasErrorBoundary onResume={() => useBoardStore.getState().resetInteraction()}>
        <AppShell />
        <Crash />
      </CanvasErrorBoundary>,
    );
    await settle();
    expect(useBoardStore.getState().items.map((i) => i.id)).toEqual(['from-file']);
    act(() => void useBoardStore.getState().addItem(sticky('unsaved')));
    act(() => vi.advanceTimersByTime(250));
    await settle();
    expect(screen.getByRole('alert').textContent).toContain('No space left on device');

    crash = true;
    act(() => useBoardStore.setState({ tool: 'hand' }));
    expect(screen.getByText('Canvas Recovered')).toBeTruthy();
    crash = false;
    act(() => void fireEvent.click(screen.getByText('Resume Canvas')));
    await settle();
    expect(useBoardStore.getState().items.map((i) => i.id)).toEqual(['from-file', 'unsaved']);
    expect(screen.getByRole('alert').textContent).toContain('No space left on device');

    failing = false;
    act(() => void useBoardStore.getState().updateItemText('unsaved', 'kept'));
    act(() => vi.advanceTimersByTime(250));
    await settle();
    const saves = host.sent('save_board_state');
    const written = JSON.parse(saves[saves.length - 1].args.jsonContent as string);
    expect(written.items.map((i: BoardItem) => [i.id, i.text])).toEqual([['from-file', 'from-file'], ['unsaved', 'kept']]);
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
