// Every picture that enters the board through the page passes here: bounded
// to 2560 px on its longer side and re-encoded as WebP, so the board file
// keeps self-contained pictures of a known size. Nothing here rejects.
// While a picture is decoded here, its small copies for the board seen from
// far away are made as well, so a board shows it whole at once, on this
// start and (kept) on later ones.
import { entrySides, offerPreview } from '../board/items/imagePreview';
import { dataUrlBlob } from '../board/items/pictureBytes';
import { workerPool } from '../board/items/workerPool';
import type { PrepareAnswer, PrepareJob } from './prepareWorker';
import { encodeWebp } from './webpEncoder';

export const PREPARE_MAX_SIDE = 2560;
export const PREPARE_QUALITY = 0.9;
/** Data-URL texts shorter than this, within the bound, are kept as they are. */
export const SMALL_DATA_URL = 400_000;
export const MIN_MEASURED_SIDE = 40;
export const UNLOADABLE_SIZE = { w: 320, h: 220 } as const;
/**
 * Full-size decodes running at once. A 24-megapixel photo is about 96 MB of
 * pixels while it is scaled; a drop of ten of them decoded together has ended
 * the web process, so the rest wait their turn.
 */
export const PARALLEL_DECODES = 2;

/** The size a picture of w x h is drawn at: the longer side at most `max`, proportions kept. */
export function fitWithin(w: number, h: number, max: number): { w: number; h: number } {
  if (w <= max && h <= max) return { w, h };
  if (w > h) return { w: max, h: Math.round((h * max) / w) };
  return { w: Math.round((w * max) / h), h: max };
}

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === 'string' ? reader.result : '');
    reader.onerror = () => resolve('');
    reader.readAsDataURL(file);
  });
}

function loadImage(src: string, crossOrigin = false): Promise<HTMLImageElement | null> {
  return new Promise((resolve) => {
    const img = new Image();
    if (crossOrigin) img.crossOrigin = 'anonymous';
    img.decoding = 'async';
    img.onload = () => resolve(img);
    img.onerror = () => resolve(null);
    img.src = src;
  });
}

let running = 0;
const waiting: Array<() => void> = [];

async function oneAtATime<T>(work: () => Promise<T>): Promise<T> {
  if (running >= PARALLEL_DECODES) await new Promise<void>((go) => waiting.push(go));
  running += 1;
  try {
    return await work();
  } finally {
    running -= 1;
    waiting.shift()?.();
  }
}

const prepareWorkers = workerPool<PrepareJob, PrepareAnswer>(PARALLEL_DECODES, () => new Worker(new URL('./prepareWorker.ts', import.meta.url), { type: 'module' }));

/**
 * The picture's bytes prepared on a worker, with its small copies handed to
 * the board's copies (at the sizes a picture placed at its own size asks
 * for); null where no worker could.
 */
async function prepareOnWorker(bytes: Blob, w: number, h: number, quality: number): Promise<string | null> {
  if (prepareWorkers.workers().length === 0) return null;
  const width = Math.max(1, w);
  const height = Math.max(1, h);
  const ratio = (typeof window !== 'undefined' && window.devicePixelRatio) || 1;
  const answer = await prepareWorkers.run((id) => ({ id, bytes, w: width, h: height, quality, sides: entrySides(width, height, ratio) }));
  if (!answer.url) return null;
  const url = answer.url;
  // Offered before the picture is placed, so it never waits for a copy.
  await Promise.all((answer.copies ?? []).map((copy) => offerPreview(url, copy.side, copy).catch(() => undefined)));
  return url;
}

/** The picture decoded at w x h: scaled while decoding from its bytes where the engine can, else drawn from the element. */
async function scaledSource(bytes: Blob | null, img: HTMLImageElement, w: number, h: number): Promise<CanvasImageSource> {
  if (bytes && typeof createImageBitmap === 'function') {
    try {
      return await createImageBitmap(bytes, { resizeWidth: w, resizeHeight: h, resizeQuality: 'high' });
    } catch {
      // Falls through to the element.
    }
  }
  return img;
}

function hasTransparency(pixels: ImageData): boolean {
  const data = pixels.data;
  for (let i = 3; i < data.length; i += 4) if (data[i] < 255) return true;
  return false;
}

/**
 * Draws the picture at w x h and encodes it: WebP from the encoder, else the
 * engine's own WebP, else PNG for a picture with transparency and JPEG for one
 * without. Null when the canvas cannot be read back (a picture from another
 * origin) or there is no canvas.
 */
async function redraw(bytes: Blob | null, img: HTMLImageElement, w: number, h: number, quality: number): Promise<string | null> {
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, w);
  canvas.height = Math.max(1, h);
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  const source = await scaledSource(bytes, img, canvas.width, canvas.height);
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(source, 0, 0, canvas.width, canvas.height);
  if (typeof ImageBitmap !== 'undefined' && source instanceof ImageBitmap) source.close();
  let pixels: ImageData;
  try {
    pixels = ctx.getImageData(0, 0, canvas.width, canvas.height);
  } catch {
    return null;
  }
  try {
    return await encodeWebp(pixels, quality);
  } catch (error) {
    console.warn('[Nuvra] WebP encoder unavailable:', error);
  }
  try {
    const native = canvas.toDataURL('image/webp', quality);
    if (native.startsWith('data:image/webp')) return native;
    return hasTransparency(pixels) ? canvas.toDataURL('image/png') : canvas.toDataURL('image/jpeg', quality);
  } catch {
    return null;
  }
}

/**
 * A data URL of at most `max` pixels on its longer side, WebP where it was
 * redrawn. SVG stays as it is; a small data-URL text within the bound is
 * answered unchanged; a text that does not load is answered unchanged and a
 * file that does not load gives "".
 */
export function prepareImage(source: string | Blob, max = PREPARE_MAX_SIDE, quality = PREPARE_QUALITY): Promise<string> {
  return prepare(source, max, quality, false);
}

/**
 * A picture the host imported into its asset store, read through the asset
 * scheme: always redrawn, so the board keeps the picture itself and never an
 * address of a local file. "" when it cannot be read.
 */
export async function prepareImportedPicture(url: string): Promise<string> {
  const answer = await prepare(url, PREPARE_MAX_SIDE, PREPARE_QUALITY, true);
  return answer.startsWith('data:') ? answer : '';
}

async function prepare(source: string | Blob, max: number, quality: number, imported: boolean): Promise<string> {
  try {
    if (typeof source === 'string') {
      if (source.startsWith('data:image/svg+xml')) return source;
    } else if (source.type === 'image/svg+xml') {
      return await readAsDataUrl(source);
    }
    return await oneAtATime(async () => {
      let bytes: Blob | null = null;
      let objectUrl: string | null = null;
      let src: string;
      if (typeof source === 'string') {
        src = source;
        try {
          bytes = source.startsWith('data:') ? dataUrlBlob(source) : null;
        } catch {
          bytes = null;
        }
      } else {
        bytes = source;
        objectUrl = URL.createObjectURL(source);
        src = objectUrl;
      }
      try {
        // Loading gives the size without decoding the pixels.
        const img = await loadImage(src, imported);
        if (!img) return typeof source === 'string' ? source : '';
        const natural = { w: img.naturalWidth || img.width, h: img.naturalHeight || img.height };
        if (typeof source === 'string' && !imported && natural.w <= max && natural.h <= max && source.length < SMALL_DATA_URL) {
          return source;
        }
        const size = fitWithin(natural.w, natural.h, max);
        const encoded = (bytes ? await prepareOnWorker(bytes, size.w, size.h, quality) : null) ?? (await redraw(bytes, img, size.w, size.h, quality));
        if (encoded !== null) return encoded;
        return typeof source === 'string' ? source : await readAsDataUrl(source);
      } finally {
        if (objectUrl) URL.revokeObjectURL(objectUrl);
      }
    });
  } catch (error) {
    console.warn('[Nuvra] Could not prepare a picture:', error);
    return typeof source === 'string' ? source : '';
  }
}

/** The natural size of the picture, each side at least 40; 320 x 220 when it cannot be loaded. Never rejects. */
export async function measureImage(url: string): Promise<{ w: number; h: number }> {
  if (typeof Image === 'undefined') return { ...UNLOADABLE_SIZE };
  const img = await loadImage(url);
  if (!img) return { ...UNLOADABLE_SIZE };
  const w = img.naturalWidth || img.width || UNLOADABLE_SIZE.w;
  const h = img.naturalHeight || img.height || UNLOADABLE_SIZE.h;
  return { w: Math.max(MIN_MEASURED_SIDE, w), h: Math.max(MIN_MEASURED_SIDE, h) };
}
