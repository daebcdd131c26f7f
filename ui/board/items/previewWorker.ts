// Makes small copies of data-URL pictures on a thread of its own, so that
// several pictures are decoded at once and the page's thread stays free.
import { dataUrlBlob } from './pictureBytes';

export interface CopyJob {
  id: number;
  src: string;
  /** The bytes to copy from instead of `src`'s (a larger copy of the same picture). */
  bytes?: Blob;
  side: number;
  worth: number;
}

/** `blob` null: the picture is shown as it is. `failed`: the page makes the copy itself. */
export interface CopyAnswer {
  id: number;
  blob?: Blob | null;
  pixels?: number;
  failed?: boolean;
}

const scope = self as unknown as { onmessage: ((e: MessageEvent<CopyJob>) => void) | null; postMessage: (a: CopyAnswer) => void };

scope.onmessage = async (e) => {
  const { id, src, side, worth } = e.data;
  try {
    const bytes = e.data.bytes ?? dataUrlBlob(src);
    if (!bytes) throw new Error('not a data URL');
    const full = await createImageBitmap(bytes);
    const long = Math.max(full.width, full.height);
    if (!long || long <= side * worth) {
      full.close();
      scope.postMessage({ id, blob: null, pixels: 0 });
      return;
    }
    const scale = side / long;
    const w = Math.max(1, Math.round(full.width * scale));
    const h = Math.max(1, Math.round(full.height * scale));
    const canvas = new OffscreenCanvas(w, h);
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error('no 2-D context');
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = 'high';
    ctx.drawImage(full, 0, 0, w, h);
    full.close();
    const blob = await canvas.convertToBlob({ type: 'image/webp', quality: 0.92 });
    scope.postMessage({ id, blob, pixels: w * h });
  } catch {
    scope.postMessage({ id, failed: true });
  }
};
