import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { useBoardStore } from '../board/store';
import { AppShell } from './AppShell';

const HINT = 'Your canvas is ready';

describe('AppShell', () => {
  beforeEach(() => {
    act(() => useBoardStore.setState({ items: [], connections: [], previewMode: false }));
  });

  it('shows the empty-board hint only while the board has no items, also when presenting', () => {
    render(<AppShell />);
    expect(screen.getByText(HINT)).toBeTruthy();
    act(() => useBoardStore.setState({ previewMode: true }));
    expect(screen.getByText(HINT)).toBeTruthy();
    act(() =>
      useBoardStore.getState().addItem({ id: 'el-1', kind: 'sticky', x: 0, y: 0, w: 200, h: 160, text: 'x', color: '#fde68a' }),
    );
    expect(screen.queryByText(HINT)).toBeNull();
  });

  it('offers "Exit Present" only in presentation mode, and it leaves that mode', () => {
    render(<AppShell />);
    expect(screen.queryByText('Exit Present')).toBeNull();
    act(() => useBoardStore.setState({ previewMode: true }));
    const exit = screen.getByTitle('Exit Presentation Mode (Esc)');
    act(() => {
      fireEvent.click(exit);
    });
    expect(useBoardStore.getState().previewMode).toBe(false);
    expect(screen.queryByText('Exit Present')).toBeNull();
  });
});
