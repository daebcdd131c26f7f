// A short video of the board: the picture held for 1.5 seconds.
import { useBoardStore } from '../board/store';
import { isDesktopHost } from '../shell/hostBridge';
import { exportFileBaseName } from './fileNames';
import { REVOKE_AFTER_MS } from './gif';
import { dataUrlBlob } from '../board/items/imagePreview';
import { encodeCanvasWithHost } from './hostEncode';
import { drawBoardCanvas, showSkippedImagesAlert, type ExportProgress } from './renderBoard';
import { saveExport, type FallbackNotice } from './saveExport';

const RECORDING_TYPES = ['video/webm;codecs=vp9', 'video/webm', 'video/mp4;codecs=avc1', 'video/mp4'] as const;
const RECORD_MS = 1500;
const FRAME_RATE = 30;
const BITS_PER_SECOND = 8_000_000;

export const NOT_SUPPORTED = 'Video recording is not supported in this environment. Please export as GIF or PNG.';
export const FORMAT_NOT_SUPPORTED = 'Video recording format not supported in this browser. Please export as GIF or PNG.';
export const EMPTY_RECORDING = 'The video recording came out empty, so nothing was saved. Please try again or export as GIF or PNG.';

/** The first recording type the engine can write; undefined when it supports none. */
export function pickRecordingType(isTypeSupported: ((type: string) => boolean) | undefined): string | undefined {
  if (!isTypeSupported) return 'video/webm';
  return RECORDING_TYPES.find((type) => isTypeSupported(type));
}

/** Records the canvas for 1.5 s with the page's media recorder. */
export async function recordCanvas(canvas: HTMLCanvasElement, source: CanvasImageSource, type: string): Promise<Blob> {
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('no ctx');
  const stream = canvas.captureStream(FRAME_RATE);
  const recorder = new MediaRecorder(stream, { mimeType: type, videoBitsPerSecond: BITS_PER_SECOND });
  const chunks: Blob[] = [];
  recorder.ondataavailable = (e) => {
    if (e.data && e.data.size > 0) chunks.push(e.data);
  };
  const stopped = new Promise<void>((resolve) => (recorder.onstop = () => resolve()));
  recorder.start();
  const started = performance.now();
  await new Promise<void>((done) => {
    const frame = () => {
      ctx.drawImage(source, 0, 0);
      if (performance.now() - started < RECORD_MS) requestAnimationFrame(frame);
      else done();
    };
    frame();
  });
  recorder.stop();
  await stopped;
  for (const track of stream.getTracks()) track.stop();
  const blob = new Blob(chunks, { type });
  // A recorder that delivered nothing would otherwise be saved as a 0-byte file.
  if (blob.size === 0) throw new Error(EMPTY_RECORDING);
  return blob;
}

function canRecord(canvas: HTMLCanvasElement): boolean {
  return typeof canvas.captureStream === 'function' && typeof MediaRecorder !== 'undefined';
}

export async function exportVideo(matchView: boolean, onProgress?: ExportProgress, onFallback?: FallbackNotice): Promise<void> {
  const rendered = await drawBoardCanvas({ matchView, background: true }, onProgress);
  showSkippedImagesAlert(rendered.skippedImages);
  const picture = rendered.canvas;
  const canvas = document.createElement('canvas');
  canvas.width = picture.width || 800;
  canvas.height = picture.height || 600;
  if (!canvas.getContext('2d')) throw new Error('no ctx');

  const recordable = canRecord(canvas);
  const type = recordable ? pickRecordingType(MediaRecorder.isTypeSupported?.bind(MediaRecorder)) : undefined;
  let blob: Blob;
  let ext: 'webm' | 'mp4';
  if (type) {
    blob = await recordCanvas(canvas, picture, type);
    ext = type.startsWith('video/mp4') ? 'mp4' : 'webm';
  } else if (isDesktopHost()) {
    // WebKitGTK has MediaRecorder and captureStream but answers no type as
    // supported, also with media streams, MediaSource, WebRTC and every
    // recorder feature switched on in its settings (its web process never
    // asks GStreamer). The host writes the same 1.5 s of the picture as a
    // WebM with its own GStreamer instead.
    const dataUrl = await encodeCanvasWithHost(picture, 'webm', RECORD_MS);
    const video = dataUrlBlob(dataUrl);
    if (!video || video.size === 0) throw new Error(EMPTY_RECORDING);
    blob = video;
    ext = 'webm';
  } else {
    throw new Error(recordable ? FORMAT_NOT_SUPPORTED : NOT_SUPPORTED);
  }
  const url = URL.createObjectURL(blob);
  const name = `${exportFileBaseName(useBoardStore.getState().title)}.${ext}`;
  try {
    await saveExport(name, url, ext, onFallback);
  } finally {
    setTimeout(() => URL.revokeObjectURL(url), REVOKE_AFTER_MS);
  }
}
