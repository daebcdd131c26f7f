// Rules of the inspiration queue: pure functions over the stored arrays, so
// every writer (the panel's picker, the clip receiver) applies the same ones.

export const QUEUE_CAP = 500;
export const QUEUE_TEXT_CUT = 2000;
export const QUEUE_IMAGES_SHOWN = 200;
export const QUEUE_THUMBNAILS = 40;

export interface QueueText {
  text: string;
  url: string;
  ts: number;
}

export type QueueRefusal = 'blob' | 'dup' | 'empty';

export type QueueImagesResult = { ok: true; images: string[] } | { ok: false; reason: QueueRefusal; images: string[] };
export type QueueTextsResult = { ok: true; texts: QueueText[] } | { ok: false; reason: QueueRefusal; texts: QueueText[] };

// Any fixed absolute http base compares relative texts the same way.
const PLACEHOLDER_BASE = 'http://queue.invalid/';

/** The comparison key of a queued URL: parsed, without its fragment. */
export function normalizeQueueUrl(value: unknown): string {
  if (typeof value !== 'string') return '';
  try {
    const url = new URL(value, PLACEHOLDER_BASE);
    url.hash = '';
    return url.toString();
  } catch {
    return value.trim();
  }
}

/** The comparison key of a queued text: blanks collapsed, trimmed, lower case. */
export function normalizeQueueText(value: unknown): string {
  if (typeof value !== 'string') return '';
  return value.replace(/\s+/g, ' ').trim().toLowerCase();
}

export function addQueueImageUrl(images: string[], url: string): QueueImagesResult {
  if (/^blob:/i.test(url)) return { ok: false, reason: 'blob', images };
  const key = normalizeQueueUrl(url).toLowerCase();
  if (images.some((entry) => normalizeQueueUrl(entry).toLowerCase() === key)) return { ok: false, reason: 'dup', images };
  return { ok: true, images: [url, ...images].slice(0, QUEUE_CAP) };
}

export function addQueueText(texts: QueueText[], text: string, pageUrl?: string): QueueTextsResult {
  const cut = text.replace(/\s+/g, ' ').trim().slice(0, QUEUE_TEXT_CUT);
  if (cut === '') return { ok: false, reason: 'empty', texts };
  const key = normalizeQueueText(cut);
  const page = pageUrl ?? '';
  if (texts.some((entry) => normalizeQueueText(entry.text) === key && (entry.url ?? '') === page)) {
    return { ok: false, reason: 'dup', texts };
  }
  return { ok: true, texts: [{ text: cut, url: page, ts: Date.now() }, ...texts].slice(0, QUEUE_CAP) };
}
