// The page's side of the encoding worker. Where there is no worker or no
// off-screen canvas (an older engine, unit tests) callers encode on the
// page's thread instead.
import type { EncodeAnswer, EncodeJob } from './exportWorker';

let worker: Worker | null | undefined;
let nextId = 1;
const waiting = new Map<number, (answer: EncodeAnswer) => void>();

type Job = EncodeJob extends infer J ? (J extends EncodeJob ? Omit<J, 'id'> : never) : never;

function encoder(): Worker | null {
  if (worker !== undefined) return worker;
  try {
    if (typeof Worker === 'undefined' || typeof OffscreenCanvas === 'undefined') return (worker = null);
    worker = new Worker(new URL('./exportWorker.ts', import.meta.url), { type: 'module' });
    worker.onmessage = (event: MessageEvent<EncodeAnswer>) => {
      waiting.get(event.data.id)?.(event.data);
      waiting.delete(event.data.id);
    };
    worker.onerror = () => {
      for (const done of waiting.values()) done({ id: 0, error: 'the encoder stopped' });
      waiting.clear();
      worker = null;
    };
  } catch {
    worker = null;
  }
  return worker;
}

/** Runs the job in the worker; null when there is none (the caller encodes itself). */
export function encodeOffThread(job: Job, transfer: Transferable[]): Promise<EncodeAnswer> | null {
  const w = encoder();
  if (!w) return null;
  const id = nextId++;
  return new Promise((resolve) => {
    waiting.set(id, resolve);
    w.postMessage({ ...job, id }, transfer);
  });
}
