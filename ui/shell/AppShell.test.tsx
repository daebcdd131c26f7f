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

describe('AppShell: the board pointer wiring', () => {
  beforeEach(() => {
    act(() =>
      useBoardStore.setState({
        items: [
          { id: 'a', kind: 'node', x: 0, y: 0, w: 200, h: 200, title: 'A', text: '', color: '#b289ef' },
          { id: 'b', kind: 'node', x: 600, y: 0, w: 200, h: 200, title: 'B', text: '', color: '#b289ef' },
        ],
        connections: [],
        selectedIds: [],
        tool: 'select',
        previewMode: false,
        activeConnecting: null,
        zoom: 1,
        panX: 0,
        panY: 0,
        targetZoom: 1,
        targetPanX: 0,
        targetPanY: 0,
      }),
    );
  });

  it('a connection drag ended on a node connects them and says so in the toast', () => {
    render(<AppShell />);
    const shell = screen.getByTestId('app-shell');
    act(() => useBoardStore.getState().startConnecting('a', 'right', 212, 100));
    fireEvent.mouseMove(shell, { clientX: 500, clientY: 100 });
    fireEvent.mouseUp(shell, { clientX: 700, clientY: 100 });
    expect(useBoardStore.getState().connections.map((c) => [c.fromId, c.toId])).toEqual([['a', 'b']]);
    expect(screen.getByRole('status').textContent).toBe('Connected nodes');
  });

  it('a context menu arriving at the right button press that starts a pan is cancelled', () => {
    render(<AppShell />);
    const shell = screen.getByTestId('app-shell');
    // WebKitGTK's order: the menu event follows the press in the same task.
    const menu = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: 400, clientY: 400 });
    act(() => {
      shell.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 2, buttons: 2, clientX: 400, clientY: 400 }));
      shell.dispatchEvent(menu);
    });
    expect(menu.defaultPrevented).toBe(true);
    fireEvent.mouseUp(window, { button: 2 });
  });

  it('draws the marquee while the select tool drags on the empty board, and the cursor follows the tool', () => {
    render(<AppShell />);
    const shell = screen.getByTestId('app-shell');
    fireEvent.mouseDown(shell, { button: 0, clientX: 100, clientY: 300 });
    fireEvent.mouseMove(window, { clientX: 400, clientY: 150 });
    const band = screen.getByLabelText('Selection marquee');
    expect([band.style.left, band.style.top, band.style.width, band.style.height]).toEqual(['100px', '150px', '300px', '150px']);
    fireEvent.mouseUp(window, { clientX: 400, clientY: 150 });
    expect(screen.queryByLabelText('Selection marquee')).toBeNull();
    expect(useBoardStore.getState().selectedIds).toEqual(['a']);

    expect(shell.style.cursor).toBe('var(--nuvra-cursor)');
    act(() => useBoardStore.getState().setTool('eraser'));
    expect(shell.style.cursor).toMatch(/^url\("data:image\/svg\+xml,.*, cell$/);
  });
});
