import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { addQueueImageUrl, addQueueText } from './queue';
import { QUEUE_KEYS, getQueue, resetQueueStorageForTests, setImages, updateQueue } from './queueStorage';

/** A data URL of `size` characters, distinct per seed. */
function bigDataUrl(seed: number, size: number): string {
  const head = `data:image/webp;base64,${seed.toString(36)}`;
  return head + 'A'.repeat(size - head.length);
}

async function addImage(url: string) {
  return updateQueue((queue) => {
    const result = addQueueImageUrl(queue.images, url);
    return { images: result.ok ? result.images : undefined, answer: result.ok };
  });
}

describe('queueStorage', () => {
  beforeEach(async () => {
    window.localStorage.clear();
    await resetQueueStorageForTests();
  });
  afterEach(() => vi.unstubAllGlobals());

  it('keeps pictures past the browser-storage quota and every write says it landed', async () => {
    // Six pictures of a million characters each are more than localStorage holds here.
    for (let i = 0; i < 6; i++) {
      const { written } = await addImage(bigDataUrl(i, 1_000_000));
      expect(written).toBe(true);
    }
    const { images } = await getQueue();
    expect(images.map((u) => u.slice(0, 26))).toEqual([5, 4, 3, 2, 1, 0].map((i) => bigDataUrl(i, 26)));
  });

  it('two writers at the same time both keep their additions', async () => {
    await Promise.all([
      addImage('https://a.example/1.png'),
      updateQueue((queue) => {
        const result = addQueueText(queue.texts, 'a clipped line', 'https://page.example/');
        return { texts: result.ok ? result.texts : undefined, answer: result.ok };
      }),
      addImage('https://a.example/2.png'),
    ]);
    const queue = await getQueue();
    expect(queue.images).toEqual(['https://a.example/2.png', 'https://a.example/1.png']);
    expect(queue.texts.map((t) => t.text)).toEqual(['a clipped line']);
  });

  it('bad JSON under one stored key leaves the other key intact on the next write', async () => {
    window.localStorage.setItem(QUEUE_KEYS.images, JSON.stringify(['https://kept.example/a.png']));
    window.localStorage.setItem(QUEUE_KEYS.texts, '{not json');
    await addImage('https://new.example/b.png');
    const queue = await getQueue();
    expect(queue.images).toEqual(['https://new.example/b.png', 'https://kept.example/a.png']);
    expect(queue.texts).toEqual([]);
  });

  it('without IndexedDB, a write past the browser-storage quota is reported as failed', async () => {
    vi.stubGlobal('indexedDB', undefined);
    await resetQueueStorageForTests();
    expect(await setImages([bigDataUrl(1, 1000)])).toBe(true);
    const { written } = await addImage(bigDataUrl(2, 6_000_000));
    expect(written).toBe(false);
    expect((await getQueue()).images).toEqual([bigDataUrl(1, 1000)]);
  });
});
