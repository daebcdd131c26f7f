import { act, fireEvent, render, screen } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CanvasErrorBoundary, CRASH_RECORD_KEY } from './CanvasErrorBoundary';

let shouldThrow: unknown = null;
let mounts = 0;

function Frame() {
  useEffect(() => {
    mounts += 1;
  }, []);
  if (shouldThrow !== null) throw shouldThrow;
  return <div>frame</div>;
}

describe('CanvasErrorBoundary', () => {
  beforeEach(() => {
    shouldThrow = null;
    mounts = 0;
    localStorage.clear();
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => localStorage.clear());

  it('shows the recovery card with the message and writes the crash record', () => {
    shouldThrow = new Error('boom');
    render(
      <CanvasErrorBoundary>
        <Frame />
      </CanvasErrorBoundary>,
    );
    expect(screen.getByText('Canvas Recovered')).toBeTruthy();
    expect(screen.getByText('Something interrupted the canvas view. Your board data is safe.')).toBeTruthy();
    expect(screen.getByText('boom')).toBeTruthy();
    const record = JSON.parse(localStorage.getItem(CRASH_RECORD_KEY)!);
    expect(Object.keys(record)).toEqual(['at', 'message', 'stack', 'componentStack']);
    expect(record.message).toBe('boom');
    expect(record.at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(record.stack).toContain('boom');
    expect(record.componentStack).toContain('Frame');
    expect(console.error).toHaveBeenCalledWith(
      '[Nuvra] Caught render error in CanvasErrorBoundary:',
      shouldThrow,
      expect.any(String),
    );
  });

  it('names an error without a message and records it as text', () => {
    shouldThrow = 'plain string failure';
    render(
      <CanvasErrorBoundary>
        <Frame />
      </CanvasErrorBoundary>,
    );
    expect(screen.getByText('Unexpected rendering error')).toBeTruthy();
    const record = JSON.parse(localStorage.getItem(CRASH_RECORD_KEY)!);
    expect(record.message).toBe('plain string failure');
    expect(record.stack).toBe('');
  });

  it('Resume Canvas resets the editor and mounts the frame anew', () => {
    const onResume = vi.fn(() => {
      throw new Error('reset failed too');
    });
    shouldThrow = new Error('boom');
    render(
      <CanvasErrorBoundary onResume={onResume}>
        <Frame />
      </CanvasErrorBoundary>,
    );
    shouldThrow = null;
    act(() => {
      fireEvent.click(screen.getByText('Resume Canvas'));
    });
    expect(onResume).toHaveBeenCalledOnce();
    expect(screen.getByText('frame')).toBeTruthy();
    expect(mounts).toBe(1);
  });

  it('survives storage that refuses the crash record', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    shouldThrow = new Error('boom');
    render(
      <CanvasErrorBoundary>
        <Frame />
      </CanvasErrorBoundary>,
    );
    expect(screen.getByText('Canvas Recovered')).toBeTruthy();
  });
});
