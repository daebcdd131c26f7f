// Encoding off the page's thread: a large board's PNG takes a quarter of a
// second to encode and its GIF palette half a second, long enough for the
// page to stop answering.
import { GIFEncoder, applyPalette, quantize } from 'gifenc';

export type EncodeJob =
  | { id: number; job: 'image'; bitmap: ImageBitmap; type: string; quality?: number }
  | { id: number; job: 'gif'; rgba: Uint8ClampedArray; width: number; height: number; delay: number };

export type EncodeAnswer = { id: number; blob?: Blob; bytes?: Uint8Array; error?: string };

async function run(message: EncodeJob): Promise<EncodeAnswer> {
  if (message.job === 'image') {
    const canvas = new OffscreenCanvas(message.bitmap.width, message.bitmap.height);
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error('Could not create canvas 2D context');
    ctx.drawImage(message.bitmap, 0, 0);
    message.bitmap.close();
    return { id: message.id, blob: await canvas.convertToBlob({ type: message.type, quality: message.quality }) };
  }
  const palette = quantize(message.rgba, 256);
  const index = applyPalette(message.rgba, palette);
  const gif = GIFEncoder();
  gif.writeFrame(index, message.width, message.height, { palette, delay: message.delay });
  gif.finish();
  return { id: message.id, bytes: gif.bytes() };
}

self.onmessage = (event: MessageEvent<EncodeJob>) => {
  run(event.data).then(
    (answer) => (self as unknown as Worker).postMessage(answer, answer.bytes ? [answer.bytes.buffer] : []),
    (error) => (self as unknown as Worker).postMessage({ id: event.data.id, error: String(error) }),
  );
};
