import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { screenToBoard, useBoardPointer } from './boardPointer';
import { useBoardStore } from './store';
import { node } from './storeTestKit';

const toast = vi.fn();

function Board({ isSpacePressed = false }: { isSpacePressed?: boolean }) {
  const previewMode = useBoardStore((s) => s.previewMode);
  const p = useBoardPointer({ isSpacePressed, previewMode, toBoard: screenToBoard, showToast: toast });
  return (
    <div
      data-testid="board"
      onMouseDown={p.onBoardDown}
      onMouseMove={p.onBoardMove}
      onMouseUp={p.onBoardUp}
      onDoubleClick={p.onBoardDoubleClick}
      onContextMenu={p.onContextMenu}
    >
      <div className="board-item" data-testid="item">
        <div contentEditable="true" suppressContentEditableWarning data-testid="editor" tabIndex={0}>
          text
        </div>
      </div>
      <button type="button" data-testid="chrome">
        tool
      </button>
    </div>
  );
}

const camera = { zoom: 2, panX: 100, panY: 50, targetZoom: 2, targetPanX: 100, targetPanY: 50 };

describe('useBoardPointer', () => {
  beforeEach(() => {
    toast.mockClear();
    act(() =>
      useBoardStore.setState({
        items: [node('src', 0, 0)],
        connections: [],
        selectedIds: [],
        tool: 'select',
        previewMode: false,
        activeConnecting: null,
        editingTextId: null,
        ...camera,
      }),
    );
  });

  it('the text tool places its item at the exact press point, the node tool at rounded coordinates', () => {
    render(<Board />);
    const board = screen.getByTestId('board');
    act(() => useBoardStore.getState().setTool('text'));
    fireEvent.mouseDown(board, { button: 0, clientX: 301, clientY: 151 });
    let s = useBoardStore.getState();
    const text = s.items[s.items.length - 1];
    expect([text.kind, text.x, text.y, text.w, text.h, text.text]).toEqual(['text', 100.5, 50.5, 240, 60, 'Type something...']);
    expect([s.tool, s.editingTextId, s.selectedIds]).toEqual(['select', text.id, [text.id]]);

    act(() => useBoardStore.getState().setTool('node'));
    fireEvent.mouseDown(board, { button: 0, clientX: 301, clientY: 151 });
    s = useBoardStore.getState();
    const topic = s.items[s.items.length - 1];
    expect([topic.kind, topic.x, topic.y, topic.w, topic.h, topic.title]).toEqual(['node', -9, -49, 220, 200, 'Topic']);
    expect(s.tool).toBe('select');
  });

  it('a press inside the text being edited keeps it editing; a press on the empty board ends the editing', () => {
    render(<Board />);
    act(() => useBoardStore.setState({ editingTextId: 'src' }));
    const editor = screen.getByTestId('editor');
    editor.focus();
    fireEvent.mouseDown(editor, { button: 0 });
    expect(document.activeElement).toBe(editor);
    expect(useBoardStore.getState().editingTextId).toBe('src');
    fireEvent.mouseDown(screen.getByTestId('board'), { button: 0 });
    expect(document.activeElement).not.toBe(editor);
    expect(useBoardStore.getState().editingTextId).toBeNull();
  });

  it('presses on items and on chrome are left alone', () => {
    render(<Board />);
    act(() => useBoardStore.getState().setTool('node'));
    fireEvent.mouseDown(screen.getByTestId('item'), { button: 0 });
    fireEvent.mouseDown(screen.getByTestId('chrome'), { button: 0 });
    expect(useBoardStore.getState().items).toHaveLength(1);
  });

  it('in presentation mode presses and double-clicks do nothing', () => {
    render(<Board />);
    act(() => useBoardStore.setState({ previewMode: true, tool: 'node' }));
    const board = screen.getByTestId('board');
    fireEvent.mouseDown(board, { button: 0, clientX: 300, clientY: 300 });
    fireEvent.doubleClick(board, { clientX: 300, clientY: 300 });
    expect(useBoardStore.getState().items).toHaveLength(1);
  });

  it('a double-click adds "New Topic" with any tool, never on an item', () => {
    render(<Board />);
    act(() => useBoardStore.setState({ tool: 'draw' }));
    fireEvent.doubleClick(screen.getByTestId('item'), { clientX: 300, clientY: 300 });
    expect(useBoardStore.getState().items).toHaveLength(1);
    fireEvent.doubleClick(screen.getByTestId('board'), { clientX: 300, clientY: 250 });
    const s = useBoardStore.getState();
    const topic = s.items[1];
    expect([topic.title, topic.x, topic.y, topic.w]).toEqual(['New Topic', 0, 0, 200]);
    expect(s.tool).toBe('select');
  });

  it.each([
    ['20 units from its start on empty board cancels', 20, null, 0],
    ['30 units from its start grows a connected "New Idea" node', 30, 'Child node created', 1],
  ])('a connection drag released %s', (_label, travel, notice, added) => {
    render(<Board />);
    act(() => useBoardStore.setState({ zoom: 1, panX: 0, panY: 0 }));
    act(() => useBoardStore.getState().startConnecting('src', 'right', 1000, 1000));
    fireEvent.mouseUp(screen.getByTestId('board'), { clientX: 1000 + travel, clientY: 1000 });
    const s = useBoardStore.getState();
    expect(s.activeConnecting).toBeNull();
    expect(s.connections).toHaveLength(added);
    expect(s.items.slice(1).map((i) => i.title)).toEqual(added ? ['New Idea'] : []);
    if (notice) expect(toast).toHaveBeenCalledWith(notice);
    else expect(toast).not.toHaveBeenCalled();
  });

  it('a right click that travels 4 px blocks no later menu; one that travels 5 px does, for 120 ms', () => {
    vi.useFakeTimers({ toFake: ['performance'] });
    try {
      render(<Board />);
      const board = screen.getByTestId('board');
      const menuAfter = () => {
        const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2 });
        act(() => {
          board.dispatchEvent(e);
        });
        return e.defaultPrevented;
      };
      for (const [travel, blocked] of [[4, false], [5, true]] as const) {
        fireEvent.mouseDown(board, { button: 2, clientX: 100, clientY: 100 });
        vi.advanceTimersByTime(10);
        fireEvent.mouseMove(window, { clientX: 100 + travel, clientY: 100 });
        fireEvent.mouseUp(window, { button: 2, clientX: 100 + travel, clientY: 100 });
        expect(menuAfter()).toBe(blocked);
        vi.advanceTimersByTime(121);
        expect(menuAfter()).toBe(false);
      }
    } finally {
      vi.useRealTimers();
    }
  });

  it('a pan press aims the targets at the current pan, stopping a glide', () => {
    render(<Board />);
    act(() => useBoardStore.setState({ targetPanX: 900, targetPanY: 900 }));
    fireEvent.mouseDown(screen.getByTestId('board'), { button: 1, clientX: 10, clientY: 10 });
    const s = useBoardStore.getState();
    expect([s.targetPanX, s.targetPanY]).toEqual([100, 50]);
    expect(document.body.classList.contains('nuvra-grabbing')).toBe(true);
    fireEvent.mouseUp(window, { button: 1 });
    expect(document.body.classList.contains('nuvra-grabbing')).toBe(false);
  });
});
