import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DotGrid, WorldLayer, WORLD_SETTLE_MS } from './canvasView';

/** One animation frame of the fake clock. */
const FRAME_MS = 16;
import { useBoardStore } from './store';

const atRest = { zoom: 1, panX: 0, panY: 0, targetZoom: 1, targetPanX: 0, targetPanY: 0 };

beforeEach(() => useBoardStore.setState({ ...atRest, theme: 'dark' }));

describe('WorldLayer', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function world(): HTMLElement {
    return document.getElementById('world')!;
  }

  it('builds the board and world elements with the camera of the first render', () => {
    useBoardStore.setState({ zoom: 2, panX: 30, panY: -4 });
    render(<WorldLayer />);
    const board = document.getElementById('board')!;
    expect(board.localName).toBe('main');
    expect(board.style.pointerEvents).toBe('none');
    expect(world().parentElement).toBe(board);
    expect(world().style.transform).toBe('matrix(2, 0, 0, 2, 30, -4)');
    expect(world().style.transformOrigin).toBe('0 0');
    expect(world().style.pointerEvents).toBe('auto');
  });

  it('moves by one transform without rendering the items, then settles 140 ms after the last change', () => {
    let itemRenders = 0;
    function Items() {
      itemRenders++;
      return <div data-testid="items" />;
    }
    render(
      <WorldLayer>
        <Items />
      </WorldLayer>,
    );
    const rendersAtMount = itemRenders;

    act(() => useBoardStore.getState().panBy(10, 5));
    expect(world().style.transform).toBe('translate3d(10px, 5px, 0) scale(1)');
    expect(world().style.willChange).toBe('transform');

    vi.advanceTimersByTime(WORLD_SETTLE_MS - 1);
    act(() => useBoardStore.setState({ zoom: 1.5 }));
    vi.advanceTimersByTime(WORLD_SETTLE_MS - 1);
    expect(world().style.transform).toBe('translate3d(10px, 5px, 0) scale(1.5)');

    // Resting also takes one animation frame without a change.
    vi.advanceTimersByTime(1);
    expect(world().style.willChange).toBe('transform');
    vi.advanceTimersByTime(FRAME_MS);
    expect(world().style.transform).toBe('matrix(1.5, 0, 0, 1.5, 10, 5)');
    expect(world().style.willChange).toBe('auto');

    for (let i = 0; i < 50; i++) act(() => useBoardStore.getState().panBy(1, 1));
    expect(itemRenders).toBe(rendersAtMount);
    expect(screen.getByTestId('items').parentElement).toBe(world());
  });

  it('does not rest between two frames of a move whose frames are slower than the settle delay', () => {
    render(<WorldLayer />);
    for (let frame = 0; frame < 5; frame++) {
      act(() => useBoardStore.getState().panBy(4, 0));
      // The frame takes longer than the delay: the timer fires before the
      // next frame, whose input moves the camera again before the check.
      vi.advanceTimersByTime(WORLD_SETTLE_MS);
      expect(world().style.willChange).toBe('transform');
      act(() => useBoardStore.getState().panBy(4, 0));
      vi.advanceTimersByTime(FRAME_MS);
      expect(world().style.willChange).toBe('transform');
    }
    vi.advanceTimersByTime(WORLD_SETTLE_MS + FRAME_MS);
    expect(world().style.willChange).toBe('auto');
    expect(world().style.transform).toBe('matrix(1, 0, 0, 1, 40, 0)');
  });

  it('ignores store changes that leave the camera alone', () => {
    render(<WorldLayer />);
    act(() => useBoardStore.setState({ targetZoom: 3, tool: 'hand' }));
    expect(world().style.transform).toBe('matrix(1, 0, 0, 1, 0, 0)');
    expect(world().style.willChange).toBe('');
  });

  it('never writes a broken camera onto the world', () => {
    render(<WorldLayer />);
    act(() => useBoardStore.setState({ zoom: NaN, panX: Infinity, panY: 7 }));
    expect(world().style.transform).toBe('translate3d(0px, 7px, 0) scale(1)');
    vi.advanceTimersByTime(WORLD_SETTLE_MS + FRAME_MS);
    expect(world().style.transform).toBe('matrix(1, 0, 0, 1, 0, 7)');
  });

  it('clears the settle timer at unmount', () => {
    const { unmount } = render(<WorldLayer />);
    act(() => useBoardStore.getState().panBy(3, 3));
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('DotGrid', () => {
  function grid(): HTMLElement {
    return screen.getByTestId('dot-grid');
  }

  it('draws dark-theme dots 24 px apart reaching past every edge', () => {
    render(<DotGrid />);
    const s = grid().style;
    expect([s.top, s.left, s.right, s.bottom]).toEqual(['-28px', '-28px', '-28px', '-28px']);
    expect(s.backgroundImage).toBe('radial-gradient(circle, rgba(255, 255, 255, 0.08) 1.25px, transparent 1.25px)');
    expect(s.backgroundSize).toBe('24px 24px');
    expect(s.transform).toBe('translate3d(0px, 0px, 0)');
    expect(s.position).toBe('fixed');
    expect(s.pointerEvents).toBe('none');
    expect(s.zIndex).toBe('0');
  });

  it('pans by translation within one gap and rebuilds the pattern only on zoom', () => {
    render(<DotGrid />);
    const before = grid().style.backgroundImage;
    act(() => useBoardStore.getState().panBy(-10, 50));
    expect(grid().style.transform).toBe('translate3d(14px, 2px, 0)');
    expect(grid().style.backgroundImage).toBe(before);

    act(() => useBoardStore.setState({ zoom: 0.3 }));
    expect(grid().style.backgroundSize).toBe('14.399999999999999px 14.399999999999999px');
    expect(grid().style.backgroundImage).toBe('radial-gradient(circle, rgba(255, 255, 255, 0.08) 1px, transparent 1px)');
    expect(grid().style.top).toBe('-19px');
  });

  it('redraws in the light colour when the theme changes, keeping the camera', () => {
    render(<DotGrid />);
    act(() => useBoardStore.setState({ zoom: 5, panX: 130 }));
    act(() => useBoardStore.setState({ theme: 'light' }));
    expect(grid().style.backgroundImage).toContain('rgba(0, 0, 0, 0.07)');
    expect(grid().style.backgroundSize).toBe('120px 120px');
    expect(grid().style.transform).toBe('translate3d(10px, 0px, 0)');
  });
});
