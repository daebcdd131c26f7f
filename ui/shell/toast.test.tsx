import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useToast } from './toast';

describe('useToast', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('the same text twice clears 2800 ms after the first call', () => {
    const { result } = renderHook(() => useToast());
    act(() => result.current.showToast('Saved'));
    act(() => vi.advanceTimersByTime(1000));
    act(() => result.current.showToast('Saved'));
    act(() => vi.advanceTimersByTime(1799));
    expect(result.current.toast).toBe('Saved');
    act(() => vi.advanceTimersByTime(1));
    expect(result.current.toast).toBeNull();
  });

  it('a different text replaces at once and stays for its own 2800 ms', () => {
    const { result } = renderHook(() => useToast());
    act(() => result.current.showToast('First'));
    act(() => vi.advanceTimersByTime(1000));
    act(() => result.current.showToast('Second'));
    expect(result.current.toast).toBe('Second');
    act(() => vi.advanceTimersByTime(1800));
    expect(result.current.toast).toBe('Second');
    act(() => vi.advanceTimersByTime(999));
    expect(result.current.toast).toBe('Second');
    act(() => vi.advanceTimersByTime(1));
    expect(result.current.toast).toBeNull();
  });
});
