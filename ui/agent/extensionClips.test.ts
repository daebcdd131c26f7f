import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { initialBoardState, useBoardStore } from '../board/store';
import { initialWith } from '../board/storeTestKit';
import { getQueue, resetQueueStorageForTests } from '../images/queueStorage';
import { handleClip, isDuplicateClip, placeClip, resetClipStateForTests, stickyHeight } from './extensionClips';

// jsdom's window is 1024 x 768: the view centre is (512, 384) with the camera at rest.
const ANCHOR_X = Math.round(512 - 508);
const ANCHOR_Y = Math.round(384 - 160);

const toast = vi.fn();
const items = () => useBoardStore.getState().items;

beforeEach(async () => {
  useBoardStore.setState({ ...initialBoardState(initialWith()), zoom: 1, panX: 0, panY: 0 });
  resetClipStateForTests();
  window.localStorage.clear();
  await resetQueueStorageForTests();
  toast.mockClear();
});

describe('isDuplicateClip', () => {
  it.each([
    ['the same text 1 s later', { type: 'text', text: 'same' }, { type: 'text', text: 'same' }, 1000, true],
    ['the same text 1.5 s later', { type: 'text', text: 'same' }, { type: 'text', text: 'same' }, 1500, false],
    ['another type', { type: 'text', text: 'same' }, { type: 'clip', text: 'same' }, 100, false],
    [
      'two texts that share their first 100 characters',
      { type: 'text', text: 'a'.repeat(100) + 'one' },
      { type: 'text', text: 'a'.repeat(100) + 'two' },
      100,
      false,
    ],
    [
      'two different pictures as data URLs',
      { src: 'data:image/png;base64,' + 'A'.repeat(200) + 'B' },
      { src: 'data:image/png;base64,' + 'A'.repeat(200) + 'C' },
      100,
      false,
    ],
  ])('%s', (_name, first, second, later, duplicate) => {
    expect(isDuplicateClip(first, 10_000)).toBe(false);
    expect(isDuplicateClip(second, 10_000 + later)).toBe(duplicate);
  });

  it('a repeat does not refresh the stored time', () => {
    const clip = { text: 'x' };
    isDuplicateClip(clip, 0);
    expect(isDuplicateClip(clip, 1000)).toBe(true);
    expect(isDuplicateClip(clip, 1300)).toBe(false);
  });
});

describe('placeClip', () => {
  it('fills three columns in turn; the fourth goes under the first, 28 below', () => {
    const places = [200, 100, 100, 50].map((h) => placeClip(h, 1000));
    expect(places.map((p) => [p.x, p.y, p.row, p.column])).toEqual([
      [ANCHOR_X, ANCHOR_Y, 1, 1],
      [ANCHOR_X + 348, ANCHOR_Y, 1, 2],
      [ANCHOR_X + 696, ANCHOR_Y, 1, 3],
      [ANCHOR_X, ANCHOR_Y + 228, 2, 1],
    ]);
  });

  it.each([
    ['six minutes later', 360_000, 0, 1],
    ['after the view moved 1200 units', 1000, 1200, 1],
    ['a minute later in the same view', 60_000, 0, 2],
  ])('%s the clip is in column %#', (_name, later, move, column) => {
    placeClip(100, 0);
    useBoardStore.setState({ panX: -move });
    const p = placeClip(100, later);
    expect([p.row, p.column]).toEqual([1, column]);
    if (column === 1) expect(p.x).toBe(Math.round(512 + move - 508));
  });
});

describe('stickyHeight', () => {
  it.each([
    ['a'.repeat(70), 110, 18],
    ['a'.repeat(71), 172, 15],
    ['a'.repeat(700), 320, 15],
    ['two\nlines', 170, 15],
  ])('a text of %#', (text, h, fontSize) => {
    expect(stickyHeight(text)).toEqual({ h, fontSize });
  });
});

describe('handleClip', () => {
  it.each([
    [1000, 500, 160],
    [100, 1000, 420],
    [1000, 100, 150],
  ])('an image of %d x %d is placed 320 wide and %d high', async (width, height, h) => {
    await handleClip({ src: 'https://example.com/p.png', width, height }, toast);
    expect(items()[0]).toMatchObject({ kind: 'image', w: 320, h, src: 'https://example.com/p.png' });
    expect(toast).toHaveBeenCalledWith('Image placed at [Row 1, Col 1]');
  });

  it('a text becomes a sticky; a text clip with an empty text and a src is an image', async () => {
    await handleClip({ type: 'text', text: '  hello  ' }, toast);
    await handleClip({ type: 'text', text: '', src: 'https://example.com/q.png', width: 10, height: 10 }, toast);
    expect(items().map((i) => [i.kind, i.text ?? i.src])).toEqual([
      ['sticky', 'hello'],
      ['image', 'https://example.com/q.png'],
    ]);
    expect(items()[0]).toMatchObject({ bg: '#b289ef', color: '#ffffff', fontSize: 18, h: 110 });
    expect(toast.mock.calls).toEqual([['Note placed at [Row 1, Col 1]'], ['Image placed at [Row 1, Col 2]']]);
  });

  it.each([
    ['an empty text', { type: 'text', text: '   ' }],
    ['nothing usable', { type: 'text' }],
    ['no payload', null],
  ])('%s is dropped silently', async (_name, clip) => {
    await handleClip(clip, toast);
    expect(items()).toEqual([]);
    expect(toast).not.toHaveBeenCalled();
  });

  it('queue clips go to the queue and are refused when already there or a blob address', async () => {
    await handleClip({ target: 'queue', type: 'text', text: 'note', pageUrl: 'https://a.example/' }, toast);
    await handleClip({ target: 'queue', src: 'https://a.example/i.png' }, toast);
    await handleClip({ target: 'queue', src: 'blob:https://a.example/1' }, toast);
    vi.spyOn(Date, 'now').mockReturnValue(Date.now() + 2000);
    await handleClip({ target: 'queue', src: 'https://a.example/i.png' }, toast);
    expect(toast.mock.calls.flat()).toEqual([
      'Note added to Inspiration Queue',
      'Image clipped to Inspiration Queue',
      'Image already in Queue',
      'Image already in Queue',
    ]);
    const queue = await getQueue();
    expect(queue.images).toEqual(['https://a.example/i.png']);
    expect(queue.texts).toMatchObject([
      { text: 'note', url: 'https://a.example/' },
    ]);
    expect(items()).toEqual([]);
  });

  it('a target of "Queue" goes to the board', async () => {
    await handleClip({ target: 'Queue', text: 'board after all' }, toast);
    expect(items()).toHaveLength(1);
  });
});
