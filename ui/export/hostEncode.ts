// Pictures and videos the page's engine cannot write (WebP and WebM in
// WebKitGTK) are encoded by the host from the canvas's pixels.
import { invoke, isDesktopHost } from '../shell/hostBridge';

export type HostMediaFormat = 'webp' | 'webm';

export function bytesToBase64(bytes: Uint8Array | Uint8ClampedArray): string {
  let binary = '';
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
  return btoa(binary);
}

/** The host's encoding of the canvas as a data URL of `format`. */
export async function encodeCanvasWithHost(canvas: HTMLCanvasElement, format: HostMediaFormat, durationMs = 0): Promise<string> {
  if (!isDesktopHost()) throw new Error(`${format.toUpperCase()} export is not supported in this browser. Please export as PNG.`);
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('Could not create canvas 2D context');
  const pixels = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
  return invoke<string>('encode_export_media', {
    format,
    width: canvas.width,
    height: canvas.height,
    durationMs,
    rgbaBase64: bytesToBase64(pixels),
  });
}

export async function encodeImageWithHost(canvas: HTMLCanvasElement, format: string): Promise<string> {
  if (format !== 'webp') throw new Error(`Could not encode the picture as ${format}`);
  return encodeCanvasWithHost(canvas, 'webp');
}
