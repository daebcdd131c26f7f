// WebP from pixels. The web view answers canvas.toDataURL('image/webp') with
// a PNG, so the pictures that enter the board are encoded by libwebp compiled
// to WebAssembly (loaded on first use), keeping their transparency.
import type { EncodeOptions } from '@jsquash/webp/meta';

/**
 * libwebp's effort (0 fast .. 6 small). At 2 a 2560 px photo encodes about a
 * third faster than at the default 4 in the web view, for files of about the
 * same size at the same quality.
 */
const WEBP_METHOD = 2;

let encoder: Promise<(data: ImageData, options?: Partial<EncodeOptions>) => Promise<ArrayBuffer>> | null = null;

function loadEncoder() {
  if (!encoder) {
    encoder = import('@jsquash/webp/encode.js').then((m) => m.default);
    // A failed load (no WebAssembly) is tried again next time rather than remembered.
    encoder.catch(() => (encoder = null));
  }
  return encoder;
}

function bytesToDataUrl(bytes: Uint8Array, mime: string): string {
  const toBase64 = (bytes as unknown as { toBase64?: () => string }).toBase64;
  if (typeof toBase64 === 'function') return `data:${mime};base64,${toBase64.call(bytes)}`;
  let binary = '';
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
  return `data:${mime};base64,${btoa(binary)}`;
}

/** The pixels as a WebP data URL at quality 0..1; rejects when no encoder can be loaded. */
export async function encodeWebp(pixels: ImageData, quality: number): Promise<string> {
  const encode = await loadEncoder();
  const q = Math.round(Math.min(1, Math.max(0, quality)) * 100);
  const buffer = await encode(pixels, { quality: q, alpha_quality: 100, exact: 0, method: WEBP_METHOD });
  return bytesToDataUrl(new Uint8Array(buffer), 'image/webp');
}
