// The export dialog with the page's real drawing and saving code. jsdom has
// no canvas, so the canvas's context, encoder and stream are stand-ins;
// in the video tests the recorder is one too (no engine here delivers an
// empty recording on demand).
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../shell/bridgeTestHost';
import { useBoardStore } from '../board/store';
import { ExportDialog } from './ExportDialog';
import { EMPTY_RECORDING } from './video';

/** A 2D context that draws nothing and measures every letter 8 wide. */
function fakeContext(): CanvasRenderingContext2D {
  const target: Record<string, unknown> = {
    measureText: (text: string) => ({ width: text.length * 8 }),
    getImageData: (_x: number, _y: number, w: number, h: number) => ({ data: new Uint8ClampedArray(w * h * 4) }),
  };
  return new Proxy(target, {
    get: (t, key: string) => (key in t ? t[key] : () => undefined),
    set: (t, key: string, value) => {
      t[key] = value;
      return true;
    },
  }) as unknown as CanvasRenderingContext2D;
}

let downloads: string[];
let alerts: string[];

beforeEach(() => {
  downloads = [];
  alerts = [];
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(() => fakeContext() as never);
  vi.spyOn(HTMLCanvasElement.prototype, 'toBlob').mockImplementation(function (cb: BlobCallback, type?: string) {
    cb(new Blob(['picture'], { type: type === 'image/jpeg' ? 'image/jpeg' : 'image/png' }));
  });
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    downloads.push(this.download);
  });
  vi.spyOn(window, 'alert').mockImplementation((text) => void alerts.push(String(text)));
  window.URL.createObjectURL ??= () => 'blob:nuvra://localhost/x';
  window.URL.revokeObjectURL ??= () => undefined;
  useBoardStore.setState({
    title: 'Trip: Paris / 2024!',
    items: [{ id: 'n1', kind: 'sticky', x: 0, y: 0, w: 200, h: 200, text: 'hello' }],
    connections: [],
  });
});

afterEach(() => {
  delete window.__NUVRA_HOST__;
});

function open(props: Partial<Parameters<typeof ExportDialog>[0]> = {}) {
  const onClose = vi.fn();
  const showToast = vi.fn();
  render(<ExportDialog isOpen onClose={onClose} showToast={showToast} {...props} />);
  return { onClose, showToast };
}

const choose = async (label: string) => {
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name: label }));
  });
  // The export has ended once the busy line is gone (a recording takes 1.5 s).
  await waitFor(() => expect(screen.queryByText(/^Generating /)).toBeNull(), { timeout: 4000 });
};

describe('export dialog', () => {
  it('shows the options, and the bounding-box note only while the viewport option is off', () => {
    open();
    expect(screen.getByText('Export Canvas')).toBeTruthy();
    expect(screen.queryByText('Will export bounding box of all board items.')).toBeNull();
    fireEvent.click(screen.getByLabelText('Match current viewport only'));
    expect(screen.getByText('Will export bounding box of all board items.')).toBeTruthy();
    expect((screen.getByLabelText('Transparent background') as HTMLInputElement).checked).toBe(false);
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['', 'png', 'jpeg', 'webp', 'gif', 'webm']);
  });

  it('closes from the backdrop and the close button, not from a click inside', () => {
    const { onClose } = open();
    fireEvent.click(screen.getByRole('dialog'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByTestId('export-backdrop'));
    fireEvent.click(screen.getByRole('button', { name: 'Close export' }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('closes on Escape also while an option has the focus', () => {
    const { onClose } = open();
    const option = screen.getByLabelText('Transparent background');
    fireEvent.click(option);
    fireEvent.keyDown(option, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('saves a PNG under the cleaned title, cheers the mascot and closes', async () => {
    const host = installFakeHost((command) => (command === 'plugin:dialog|save' ? '/home/u/Trip Paris  2024.png' : null));
    const { onClose, showToast } = open();
    await choose('png');
    const dialogCall = host.sent('plugin:dialog|save')[0];
    expect(dialogCall.args).toEqual({ options: { defaultPath: 'Trip Paris  2024.png', filters: [{ name: 'PNG', extensions: ['png'] }] } });
    expect(host.sent('write_export_file')[0].args.dataUrl).toMatch(/^data:image\/png;base64,/);
    expect(useBoardStore.getState().mascotMood).toBe('content');
    expect(onClose).toHaveBeenCalled();
    expect(showToast).not.toHaveBeenCalled();
  });

  it('tells the user where the file went when the dialog could not write it', async () => {
    installFakeHost((command) => {
      if (command === 'plugin:dialog|save') return '/home/u/out.bmp';
      if (command === 'write_export_file') throw "Security violation: Extension '.bmp' is not allowed";
      return null;
    });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { showToast } = open();
    await choose('jpeg');
    expect(downloads).toEqual(['Trip Paris  2024.jpg']);
    expect(showToast).toHaveBeenCalledWith('Could not save there: Trip Paris  2024.jpg went to your Downloads folder');
  });

  it('never passes PNG bytes off as WebP: without an encoder anywhere the export fails', async () => {
    const { onClose } = open();
    await choose('webp');
    expect(downloads).toEqual([]);
    expect(alerts).toEqual(['WEBP export is not supported in this browser. Please export as PNG.']);
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe('video export', () => {
  /** A recorder that records what the test says: chunks of these sizes. */
  function fakeRecorder(chunkSizes: number[]) {
    class FakeRecorder {
      static isTypeSupported = (type: string) => type === 'video/webm';
      ondataavailable: ((e: { data: Blob }) => void) | null = null;
      onstop: (() => void) | null = null;
      start() {}
      stop() {
        for (const n of chunkSizes) this.ondataavailable?.({ data: new Blob([new Uint8Array(n)]) });
        this.onstop?.();
      }
    }
    vi.stubGlobal('MediaRecorder', FakeRecorder);
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => setTimeout(() => cb(performance.now()), 16) as never);
    (HTMLCanvasElement.prototype as unknown as { captureStream: () => unknown }).captureStream = () => ({ getTracks: () => [] });
  }

  afterEach(() => {
    vi.unstubAllGlobals();
    delete (HTMLCanvasElement.prototype as unknown as { captureStream?: unknown }).captureStream;
  });

  it('reports an empty recording instead of saving a 0-byte file', async () => {
    fakeRecorder([0, 0]);
    const { onClose } = open();
    await choose('webm');
    expect(downloads).toEqual([]);
    expect(alerts).toEqual([EMPTY_RECORDING]);
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'webm' })).toHaveProperty('disabled', false);
  });

  it('saves a recording with data as .webm', async () => {
    fakeRecorder([0, 300, 200]);
    const { onClose } = open();
    await choose('webm');
    expect(downloads).toEqual(['Trip Paris  2024.webm']);
    expect(onClose).toHaveBeenCalled();
  });
});
