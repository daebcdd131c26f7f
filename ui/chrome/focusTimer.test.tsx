import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useBoardStore } from '../board/store';
import { FocusTimer, TIMER_DONE_TOAST } from './focusTimer';

function setup() {
  const showToast = vi.fn();
  render(<FocusTimer theme="dark" showToast={showToast} />);
  const open = () => fireEvent.click(screen.getByRole('button', { name: 'Moodboard Timer' }));
  const press = (name: string) => fireEvent.click(screen.getByRole('button', { name }));
  const display = () => screen.getByTestId('timer-display').textContent;
  return { showToast, open, press, display };
}

const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

describe('FocusTimer', () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: 1_700_000_000_000 });
    useBoardStore.setState({ mascotMood: 'default', tool: 'select' });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('a window whose timers were throttled ends on time: the clock, not the ticks, decides', () => {
    const { showToast, open, press, display } = setup();
    open();
    press('25 min');
    press('Start');
    // The window was hidden: the clock moved 25 minutes while no timer fired.
    act(() => vi.setSystemTime(Date.now() + 25 * 60_000));
    advance(1000);
    expect(display()).toBe('00:00');
    expect(screen.getByText("Time's up")).toBeTruthy();
    expect(showToast).toHaveBeenCalledWith(TIMER_DONE_TOAST);
    expect(useBoardStore.getState().mascotMood).toBe('happy');
  });

  it('showing the window again catches up at once', () => {
    const { open, press, display } = setup();
    open();
    press('5 min');
    press('Start');
    act(() => vi.setSystemTime(Date.now() + 125_000));
    act(() => document.dispatchEvent(new Event('visibilitychange')));
    expect(display()).toBe('02:55');
  });

  // Machines without a sound device refuse audio in different places.
  class NoDevice {
    constructor() {
      throw new DOMException('no audio device', 'NotSupportedError');
    }
  }
  class BrokenGraph {
    currentTime = 0;
    destination = {};
    createOscillator(): never {
      throw new DOMException('cannot start', 'InvalidStateError');
    }
    close() {
      return Promise.reject(new DOMException('closed', 'InvalidStateError'));
    }
  }
  it.each([
    ['the context cannot be created', NoDevice],
    ['the context cannot play and refuses to close', BrokenGraph],
  ])('when %s the countdown still completes with its notice and mood', (_name, Ctor) => {
    vi.stubGlobal('AudioContext', Ctor);
    const { showToast, open, press, display } = setup();
    open();
    fireEvent.change(screen.getByLabelText('Custom timer minutes'), { target: { value: '1' } });
    press('Set');
    press('Start');
    advance(60_000);
    advance(1000); // the context's close, 900 ms later
    expect(display()).toBe('00:00');
    expect(showToast).toHaveBeenCalledWith(TIMER_DONE_TOAST);
    expect(useBoardStore.getState().mascotMood).toBe('happy');
  });

  it('a muted chime creates no audio context and still completes', () => {
    const created = vi.fn();
    vi.stubGlobal(
      'AudioContext',
      class {
        constructor() {
          created();
        }
      },
    );
    const { showToast, open, press } = setup();
    open();
    press('5 min');
    press('Mute timer chime');
    expect(screen.getByRole('button', { name: 'Unmute timer chime' }).textContent).toBe('Muted');
    press('Start');
    advance(300_000);
    expect(showToast).toHaveBeenCalledWith(TIMER_DONE_TOAST);
    expect(created).not.toHaveBeenCalled();
  });

  it('the pill shows while in use; its small button pauses and resumes', () => {
    const { open, press } = setup();
    open();
    press('5 min');
    expect(screen.queryByTestId('timer-pill-readout')).toBeNull();
    press('Start');
    advance(2000);
    expect(screen.getByTestId('timer-pill-readout').textContent).toBe('04:58');
    press('Pause timer');
    expect(screen.getByText('Paused')).toBeTruthy();
    advance(5000);
    expect(screen.getByTestId('timer-pill-readout').textContent).toBe('04:58');
    press('Resume timer');
    advance(1000);
    expect(screen.getByTestId('timer-pill-readout').textContent).toBe('04:57');
  });

  it('the pop-over closes on Escape and on a press outside; keys in the custom field stay in it', () => {
    const { open } = setup();
    const shortcut = vi.fn();
    window.addEventListener('keydown', shortcut);
    open();
    fireEvent.keyDown(screen.getByLabelText('Custom timer minutes'), { key: 'v' });
    expect(shortcut).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    open();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('dialog')).toBeNull();
    window.removeEventListener('keydown', shortcut);
  });
});
