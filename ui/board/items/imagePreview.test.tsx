import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  PREVIEW_PIXEL_BUDGET,
  entrySides,
  farPreviewSide,
  offerPreview,
  previewSide,
  previewUrl,
  requestPreview,
  resetPreviews,
  useImagePreview,
  type Preview,
} from './imagePreview';
import { drawPreview } from './imagePreview';
import { installFakeHost, type FakeHost } from '../../shell/bridgeTestHost';

/** A maker whose copies the test finishes by hand, in any order. */
function handMaker(pixels = 100) {
  const jobs: { src: string; side: number; done: (p: Preview) => void; fail: (e: Error) => void }[] = [];
  const maker = vi.fn(
    (src: string, side: number) =>
      new Promise<Preview>((resolve, reject) => {
        jobs.push({ src, side, done: resolve, fail: reject });
      }),
  );
  const finish = async (index: number, preview?: Preview) => {
    const job = jobs[index];
    job.done(preview ?? { url: `blob:copy-${job.side}-${job.src}`, pixels });
    await act(async () => {});
  };
  return { maker, jobs, finish };
}

const revoked: string[] = [];

beforeEach(() => {
  revoked.length = 0;
  URL.revokeObjectURL = (url: string) => void revoked.push(url);
});
afterEach(() => resetPreviews());

describe('previewSide', () => {
  it.each([
    [0, 1, 64],
    [60, 1, 64],
    [64, 1, 64],
    [65, 1, 128],
    [135, 1, 256],
    [135, 2, 512],
    [135, 0.5, 256],
    [100000, 1, 2048],
  ])('a picture shown %d px long at pixel ratio %d gets a copy of %d px', (display, ratio, side) => {
    expect(previewSide(display, ratio)).toBe(side);
  });
});

describe('making copies', () => {
  it('makes one copy per picture and size however many ask, at most as many at a time as allowed', async () => {
    const { maker, jobs, finish } = handMaker();
    resetPreviews(maker, 2);
    const releases = [requestPreview('a', 256), requestPreview('a', 256), requestPreview('b', 256), requestPreview('c', 256), requestPreview('a', 512)];
    expect(jobs.map((j) => `${j.src}@${j.side}`)).toEqual(['a@256', 'b@256']);
    await finish(0);
    expect(previewUrl('a', 256)).toBe('blob:copy-256-a');
    expect(jobs.map((j) => `${j.src}@${j.side}`)).toEqual(['a@256', 'b@256', 'c@256']);
    await finish(1);
    await finish(2);
    await finish(3);
    expect(maker).toHaveBeenCalledTimes(4);
    expect(previewUrl('a', 512)).toBe('blob:copy-512-a');
    // Asking again for a copy that exists makes nothing.
    requestPreview('b', 256)();
    expect(maker).toHaveBeenCalledTimes(4);
    releases.forEach((release) => release());
  });

  it('skips a picture that scrolled away before its turn, and makes it when it is asked for again', async () => {
    const { jobs, maker, finish } = handMaker();
    resetPreviews(maker, 2);
    requestPreview('a', 64);
    requestPreview('b', 64);
    const releaseC = requestPreview('c', 64);
    const releaseD = requestPreview('d', 64);
    releaseC();
    releaseC(); // a second release changes nothing
    await finish(0);
    expect(jobs.map((j) => j.src)).toEqual(['a', 'b', 'd']);
    requestPreview('c', 64);
    await finish(1);
    expect(jobs.map((j) => j.src)).toEqual(['a', 'b', 'd', 'c']);
    releaseD();
  });

  it('shows the picture itself when no copy can be made', async () => {
    const { jobs, maker } = handMaker();
    resetPreviews(maker, 2);
    requestPreview('data:image/png;base64,AAAA', 128);
    jobs[0].fail(new Error('decode failed'));
    await act(async () => {});
    expect(previewUrl('data:image/png;base64,AAAA', 128)).toBe('data:image/png;base64,AAAA');
  });

  it('drops the least recently used copies nobody shows once they hold more than the budget', async () => {
    const third = Math.ceil(PREVIEW_PIXEL_BUDGET / 3) + 1;
    const { maker, finish } = handMaker(third);
    resetPreviews(maker, 2);
    const releaseA = requestPreview('a', 64);
    const releaseB = requestPreview('b', 64);
    await finish(0);
    await finish(1);
    releaseA();
    releaseB();
    requestPreview('b', 64)(); // b is now used more recently than a
    const keepC = requestPreview('c', 64);
    await finish(2);
    expect(revoked).toEqual(['blob:copy-64-a']);
    expect(previewUrl('a', 64)).toBeUndefined();
    expect(previewUrl('b', 64)).toBe('blob:copy-64-b');
    // A copy in use is never dropped, even over the budget.
    const keepD = requestPreview('d', 64);
    const keepB = requestPreview('b', 64);
    await finish(3);
    expect(revoked).toEqual(['blob:copy-64-a']);
    [keepC, keepD, keepB].forEach((release) => release());
    expect(revoked).toEqual(['blob:copy-64-a', 'blob:copy-64-c']);
  });

  it('lets go of copies that finish after the cache was dropped', async () => {
    const { jobs, maker } = handMaker();
    resetPreviews(maker, 2);
    requestPreview('a', 64);
    resetPreviews(maker, 2);
    jobs[0].done({ url: 'blob:late', pixels: 10 });
    await act(async () => {});
    expect(revoked).toEqual(['blob:late']);
    expect(previewUrl('a', 64)).toBeUndefined();
  });
});

describe('copies made when a picture enters the board', () => {
  it.each([
    [2560, 1707, 1, [512]],
    [1000, 800, 1, [256, 512]],
    [270, 180, 1, [64]],
    [270, 180, 2, [128]],
    [2560, 1707, 2, []],
    [90, 60, 1, []],
  ])('a picture of %d x %d at pixel ratio %d gets copies of %j', (w, h, ratio, sides) => {
    expect(entrySides(w, h, ratio)).toEqual(sides);
  });

  it('the far-away canvas asks for the size the picture can appear at there', () => {
    expect(farPreviewSide(2560, 1707, 1)).toBe(512);
    expect(farPreviewSide(270, 180, 1)).toBe(64);
  });

  it('an offered copy is shown at once and nothing is made for it; a copy being made does not replace it', async () => {
    let made = 0;
    URL.createObjectURL = () => `blob:offered-${(made += 1)}`;
    const { maker, jobs } = handMaker();
    resetPreviews(maker, 2);
    const blob = new Blob(['x'], { type: 'image/webp' });
    await offerPreview('data:a', 64, { blob, pixels: 10 });
    const release = requestPreview('data:a', 64);
    expect(previewUrl('data:a', 64)).toBe('blob:offered-1');
    expect(maker).not.toHaveBeenCalled();
    release();

    const releaseB = requestPreview('data:b', 64);
    await offerPreview('data:b', 64, { blob, pixels: 10 });
    expect(previewUrl('data:b', 64)).toBe('blob:offered-2');
    jobs[0].done({ url: 'blob:made-late', pixels: 10 });
    await act(async () => {});
    expect(previewUrl('data:b', 64)).toBe('blob:offered-2');
    expect(revoked).toEqual(['blob:made-late']);
    releaseB();
  });
});

describe('useImagePreview', () => {
  function Picture({ src, side }: { src: string; side: number }) {
    const url = useImagePreview(src, side);
    return <span data-testid="url">{url ?? 'pending'}</span>;
  }

  it('shows nothing until the copy is ready, then the copy, and follows a new picture', async () => {
    const { maker, finish } = handMaker();
    resetPreviews(maker, 2);
    const view = render(<Picture src="p" side={128} />);
    expect(view.getByTestId('url').textContent).toBe('pending');
    await finish(0);
    expect(view.getByTestId('url').textContent).toBe('blob:copy-128-p');
    view.rerender(<Picture src="q" side={128} />);
    expect(view.getByTestId('url').textContent).toBe('pending');
    await finish(1);
    expect(view.getByTestId('url').textContent).toBe('blob:copy-128-q');
  });

  it('a picture unmounted before its turn is never copied', async () => {
    const { maker, jobs, finish } = handMaker();
    resetPreviews(maker, 2);
    const first = render(<Picture src="a" side={64} />);
    const second = render(<Picture src="b" side={64} />);
    const third = render(<Picture src="c" side={64} />);
    third.unmount();
    await finish(0);
    await finish(1);
    expect(jobs.map((j) => j.src)).toEqual(['a', 'b']);
    first.unmount();
    second.unmount();
  });
});

describe('copies made by the desktop host', () => {
  const webp = 'data:image/webp;base64,UklGRgAAAABXRUJQ';
  const copyBytes = [82, 73, 70, 70, 1, 2, 3, 4];
  const copyText = btoa(String.fromCharCode(...copyBytes));
  let host: FakeHost | null = null;
  beforeEach(() => {
    URL.createObjectURL = () => 'blob:host-copy';
  });
  afterEach(() => {
    host?.remove();
    host = null;
  });

  // Each its own picture: a copy made is kept, and found kept the next time.
  it.each([
    ['a large picture: the host copy, sized as the picture scaled to the side', `${webp}AA`, { width: 2560, height: 1707, copy: copyText }, 64, 64 * 43],
    ['a tall picture', `${webp}AB`, { width: 1000, height: 3000, copy: copyText }, 128, 43 * 128],
    ['a picture hardly larger than the copy: the picture itself', `${webp}AC`, { width: 90, height: 60, copy: copyText }, 64, 0],
    ['a picture smaller than the copy: the picture itself', `${webp}AD`, { width: 40, height: 30, copy: null }, 64, 0],
  ])('%s', async (_name, src, answer, side, pixels) => {
    host = installFakeHost((command) => (command === 'make_picture_copy' ? answer : null));
    const preview = await drawPreview(src, side);
    expect(host.sent('make_picture_copy')).toEqual([{ command: 'make_picture_copy', args: { dataUrl: src, side } }]);
    expect(preview.pixels).toBe(pixels);
    if (pixels === 0) {
      expect(preview.url).toBe(src);
      return;
    }
    expect(preview.url).toBe('blob:host-copy');
    expect(preview.blob?.type).toBe('image/webp');
    const bytes = await new Promise<ArrayBuffer>((done) => {
      const reader = new FileReader();
      reader.onload = () => done(reader.result as ArrayBuffer);
      reader.readAsArrayBuffer(preview.blob!);
    });
    expect([...new Uint8Array(bytes)]).toEqual(copyBytes);
  });

  it.each(['https://example.com/a.webp', 'data:image/png;base64,iVBORw0KGgo=', 'data:image/webp,RIFF'])(
    'is not asked for %s',
    async (src) => {
      host = installFakeHost(() => ({ width: 2560, height: 1707, copy: copyText }));
      // The copy is then made from a picture element, which never loads here: only the asking is looked at.
      void drawPreview(src, 64);
      await new Promise((done) => setTimeout(done, 50));
      expect(host.sent('make_picture_copy')).toHaveLength(0);
    },
  );
});
