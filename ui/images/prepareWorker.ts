// Decodes, scales and WebP-encodes one picture on a thread of its own, so
// the page stays responsive while pictures come in and two are prepared at
// once.
import { encodeWebp } from './webpEncoder';

export interface PrepareJob {
  id: number;
  bytes: Blob;
  w: number;
  h: number;
  quality: number;
}

/** `url` the WebP data URL; `failed` when the page must prepare the picture itself. */
export interface PrepareAnswer {
  id: number;
  url?: string;
  failed?: boolean;
}

const scope = self as unknown as { onmessage: ((e: MessageEvent<PrepareJob>) => void) | null; postMessage: (a: PrepareAnswer) => void };

scope.onmessage = async (e) => {
  const { id, bytes, w, h, quality } = e.data;
  try {
    const bitmap = await createImageBitmap(bytes, { resizeWidth: w, resizeHeight: h, resizeQuality: 'high' });
    const canvas = new OffscreenCanvas(w, h);
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error('no 2-D context');
    ctx.drawImage(bitmap, 0, 0, w, h);
    bitmap.close();
    const url = await encodeWebp(ctx.getImageData(0, 0, w, h), quality);
    scope.postMessage({ id, url });
  } catch {
    scope.postMessage({ id, failed: true });
  }
};
