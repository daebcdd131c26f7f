// Decodes, scales and WebP-encodes one picture on a thread of its own, so
// the page stays responsive while pictures come in and two are prepared at
// once. The picture's small copies for the board seen from far away are
// drawn from it here too, while it is decoded anyway.
import { encodeWebp } from './webpEncoder';

export interface PrepareJob {
  id: number;
  bytes: Blob;
  w: number;
  h: number;
  quality: number;
  /** Longer sides of the small copies to make as well. */
  sides?: number[];
}

export interface PreparedCopy {
  side: number;
  blob: Blob;
  pixels: number;
}

/** `url` the WebP data URL; `failed` when the page must prepare the picture itself. */
export interface PrepareAnswer {
  id: number;
  url?: string;
  copies?: PreparedCopy[];
  failed?: boolean;
}

/** The picture on `canvas` scaled to `side` on its longer side, encoded as the far-away copies are. */
async function smallCopy(canvas: OffscreenCanvas, side: number): Promise<PreparedCopy> {
  const scale = side / Math.max(canvas.width, canvas.height);
  const w = Math.max(1, Math.round(canvas.width * scale));
  const h = Math.max(1, Math.round(canvas.height * scale));
  const copy = new OffscreenCanvas(w, h);
  const ctx = copy.getContext('2d');
  if (!ctx) throw new Error('no 2-D context');
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(canvas, 0, 0, w, h);
  return { side, blob: await copy.convertToBlob({ type: 'image/webp', quality: 0.92 }), pixels: w * h };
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
    let copies: PreparedCopy[] = [];
    try {
      copies = await Promise.all((e.data.sides ?? []).map((side) => smallCopy(canvas, side)));
    } catch {
      // The copies are made later, when the board asks for them.
      copies = [];
    }
    scope.postMessage({ id, url, copies });
  } catch {
    scope.postMessage({ id, failed: true });
  }
};
