// One-frame GIF of the board.
import { useBoardStore } from '../board/store';
import { exportFileBaseName } from './fileNames';
import { encodeOffThread } from './encodeOffThread';
import { exportPixelScale, exportPixelSize } from './region';
import { drawBoardCanvas, showSkippedImagesAlert, type ExportProgress } from './renderBoard';
import { saveExport, type FallbackNotice } from './saveExport';

const FRAME_DELAY_MS = 100;
export const REVOKE_AFTER_MS = 5000;

/** The GIF file's bytes for the canvas's pixels: at most 256 colours, one frame of 100 ms. */
export async function encodeGif(canvas: HTMLCanvasElement, width: number, height: number): Promise<Uint8Array> {
  const target = document.createElement('canvas');
  target.width = width;
  target.height = height;
  const ctx = target.getContext('2d', { willReadFrequently: true });
  if (!ctx) throw new Error('no ctx');
  ctx.drawImage(canvas, 0, 0, width, height);
  const pixels = ctx.getImageData(0, 0, width, height).data;
  const answer = await encodeOffThread({ job: 'gif', rgba: pixels, width, height, delay: FRAME_DELAY_MS }, [pixels.buffer]);
  if (answer?.bytes) return answer.bytes;
  // No worker here (or it failed): the same encoding on the page's thread.
  const { data } = ctx.getImageData(0, 0, width, height);
  const { GIFEncoder, quantize, applyPalette } = await import('gifenc');
  const palette = quantize(data, 256);
  const index = applyPalette(data, palette);
  const gif = GIFEncoder();
  gif.writeFrame(index, width, height, { palette, delay: FRAME_DELAY_MS });
  gif.finish();
  return gif.bytes();
}

export async function exportGif(matchView: boolean, onProgress?: ExportProgress, onFallback?: FallbackNotice): Promise<void> {
  // The GIF always has the theme's background: a palette without transparency.
  const rendered = await drawBoardCanvas({ matchView, background: true }, onProgress);
  showSkippedImagesAlert(rendered.skippedImages);
  const scale = Math.min(1, exportPixelScale(rendered.region));
  const { width, height } = exportPixelSize(rendered.region, scale);
  const bytes = await encodeGif(rendered.canvas, width, height);
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: 'image/gif' }));
  const name = `${exportFileBaseName(useBoardStore.getState().title)}.gif`;
  try {
    await saveExport(name, url, 'gif', onFallback);
  } finally {
    setTimeout(() => URL.revokeObjectURL(url), REVOKE_AFTER_MS);
  }
}
