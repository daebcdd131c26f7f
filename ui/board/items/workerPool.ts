/**
 * A few workers started on first use, each job sent to the next in turn and
 * its answer handed back by its id. Empty where the page cannot draw
 * pictures off its own thread (no Worker or OffscreenCanvas), or where a
 * worker could not be started.
 */
export interface WorkerPool<Job, Answer> {
  /** The workers, started on the first call. */
  workers(): Worker[];
  /** The job made for a fresh id, sent to the next worker; resolves with that worker's answer. Only when workers() is not empty. */
  run(makeJob: (id: number) => Job): Promise<Answer>;
}

/** `start` makes one worker (kept at its caller so the bundler sees the worker's file). */
export function workerPool<Job, Answer extends { id: number }>(count: number, start: () => Worker): WorkerPool<Job, Answer> {
  let workers: Worker[] | null = null;
  let nextWorker = 0;
  let nextJob = 0;
  const jobs = new Map<number, (answer: Answer) => void>();

  function pool(): Worker[] {
    if (workers) return workers;
    workers = [];
    if (typeof Worker === 'undefined' || typeof OffscreenCanvas === 'undefined') return workers;
    try {
      for (let i = 0; i < count; i++) {
        const worker = start();
        worker.onmessage = (e: MessageEvent<Answer>) => {
          jobs.get(e.data.id)?.(e.data);
          jobs.delete(e.data.id);
        };
        workers.push(worker);
      }
    } catch {
      workers = [];
    }
    return workers;
  }

  return {
    workers: pool,
    run(makeJob) {
      const all = pool();
      const id = (nextJob += 1);
      return new Promise<Answer>((resolve) => {
        jobs.set(id, resolve);
        all[(nextWorker = (nextWorker + 1) % all.length)].postMessage(makeJob(id));
      });
    },
  };
}
