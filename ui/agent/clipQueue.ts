// The inspiration queue as the clip receiver writes to it. The queue's own
// module (its storage, its rules and the panel's store) belongs to the image
// intake; until it is on this branch this writes the two browser-storage
// lists under the queue's keys with the same refusals (a "blob:" address, an
// entry already queued). Connect here: read the queue, apply
// `addQueueImageUrl` / `addQueueText`, write it, reload `QueueStore`.

export type QueueClip = { kind: 'image'; src: string } | { kind: 'text'; text: string; pageUrl: string };

export const QUEUE_STORAGE_KEYS = { images: 'moodboardImages', texts: 'moodboardTexts' } as const;

interface QueuedText {
  text: string;
  url: string;
  ts: number;
}

function readList<T>(key: string): T[] {
  try {
    const value = JSON.parse(window.localStorage.getItem(key) ?? '[]');
    return Array.isArray(value) ? value : [];
  } catch {
    return [];
  }
}

/** Adds the clip to the inspiration queue; answers whether the queue took it. */
export async function addClipToQueue(clip: QueueClip): Promise<boolean> {
  if (clip.kind === 'image') {
    if (/^blob:/i.test(clip.src)) return false;
    const images = readList<string>(QUEUE_STORAGE_KEYS.images);
    if (images.includes(clip.src)) return false;
    window.localStorage.setItem(QUEUE_STORAGE_KEYS.images, JSON.stringify([clip.src, ...images]));
    return true;
  }
  const texts = readList<QueuedText>(QUEUE_STORAGE_KEYS.texts);
  if (texts.some((t) => t.text === clip.text && t.url === clip.pageUrl)) return false;
  const entry: QueuedText = { text: clip.text, url: clip.pageUrl, ts: Date.now() };
  window.localStorage.setItem(QUEUE_STORAGE_KEYS.texts, JSON.stringify([entry, ...texts]));
  return true;
}
