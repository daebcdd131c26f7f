// Small copies of pictures kept across starts. Making the copies for a board
// seen whole means decoding every picture at full size (about 40 ms each in
// the web view); a copy kept from an earlier start is read back instead.
// Copies are keyed by the SHA-256 of the picture's address (a data URL holds
// the picture itself, so equal keys mean equal pictures) and the copy's size.
// Only the sizes of far-away views are kept (up to the copy a picture of
// 2560 px gets on the far-away canvas), so the store stays small.

export const KEPT_SIDE_MAX = 512;
const DB_NAME = 'nuvra-picture-copies';
const STORE = 'copies';

/** A copy, or null when the picture is shown as it is (small, or not readable). */
export type KeptCopy = { blob: Blob; pixels: number } | null;

/** Past this many kept copies the store is emptied and fills again with what boards show. */
export const KEPT_COPIES_MAX = 5000;

let dbPromise: Promise<IDBDatabase | null> | null = null;
/** Every kept copy, read in one go at the first look-up: one read per copy costs more than the copy saves. */
let keptPromise: Promise<Map<string, KeptCopy>> | null = null;

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

function openDb(): Promise<IDBDatabase | null> {
  if (!dbPromise) {
    dbPromise = (async () => {
      if (typeof indexedDB === 'undefined' || !indexedDB) return null;
      try {
        const open = indexedDB.open(DB_NAME, 1);
        open.onupgradeneeded = () => open.result.createObjectStore(STORE);
        return await request(open);
      } catch {
        return null;
      }
    })();
  }
  return dbPromise;
}

/**
 * Digests by picture: a picture asked for at two sizes (the far-away canvas
 * and the light form) is hashed once. Bounded, as each holds its picture's
 * address alive.
 */
const digests = new Map<string, Promise<string | null>>();
const DIGESTS_MAX = 4000;

function digestOf(src: string): Promise<string | null> {
  let digest = digests.get(src);
  if (!digest) {
    if (digests.size >= DIGESTS_MAX) digests.clear();
    digest = (async () => {
      try {
        const bytes = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(src)));
        let hex = '';
        for (const b of bytes) hex += b.toString(16).padStart(2, '0');
        return hex;
      } catch {
        return null;
      }
    })();
    digests.set(src, digest);
  }
  return digest;
}

/** The key of the copy of `src` at `side`; null for sizes that are not kept or without hashing. */
export async function keptCopyKey(src: string, side: number): Promise<string | null> {
  if (side > KEPT_SIDE_MAX || typeof crypto === 'undefined' || !crypto.subtle) return null;
  const hex = await digestOf(src);
  return hex ? `${side}:${hex}` : null;
}

function allKept(): Promise<Map<string, KeptCopy>> {
  if (!keptPromise) {
    keptPromise = (async () => {
      const kept = new Map<string, KeptCopy>();
      try {
        const db = await openDb();
        if (!db) return kept;
        const store = db.transaction(STORE, 'readonly').objectStore(STORE);
        const [keys, values] = await Promise.all([request(store.getAllKeys()), request(store.getAll())]);
        keys.forEach((key, i) => {
          const value = values[i];
          if (value === null) kept.set(String(key), null);
          else if (value && value.bytes instanceof ArrayBuffer && typeof value.pixels === 'number')
            kept.set(String(key), { blob: new Blob([value.bytes], { type: String(value.type ?? '') }), pixels: value.pixels });
          else if (value && value.blob instanceof Blob && typeof value.pixels === 'number') kept.set(String(key), { blob: value.blob, pixels: value.pixels });
        });
      } catch {
        // Nothing kept can be read: copies are made as on a first start.
      }
      return kept;
    })();
  }
  return keptPromise;
}

/** Starts reading the kept copies, so that they are at hand by the first look-up. */
export function readKeptSoon(): void {
  void allKept();
}

// Opening the store costs hundreds of milliseconds on a fresh start (in
// Chromium about 0.5 s on a busy machine) and reading it a few tens: both
// happen while the page starts and loads its board, not when the board is
// first seen from far away.
if (typeof window !== 'undefined' && typeof indexedDB !== 'undefined' && indexedDB) readKeptSoon();

/** The kept copy; undefined when none is kept (or the store cannot be read). */
export async function readKeptCopy(key: string): Promise<KeptCopy | undefined> {
  if (unwritten.has(key)) return unwritten.get(key);
  return (await allKept()).get(key);
}

const unwritten = new Map<string, KeptCopy>();
let flush: ReturnType<typeof setTimeout> | null = null;
/** Copies made close together are written in one transaction. */
const WRITE_BATCH_MS = 300;

/**
 * What is stored for a copy: its bytes rather than the Blob. The engines keep
 * a stored Blob as a file of its own, and a picture loaded from hundreds of
 * such files costs a read each (about 3 ms apiece in Chromium); bytes come
 * back with the one read of the whole store.
 */
interface StoredCopy {
  bytes: ArrayBuffer;
  type: string;
  pixels: number;
}

async function stored(copy: KeptCopy): Promise<StoredCopy | null> {
  return copy ? { bytes: await copy.blob.arrayBuffer(), type: copy.blob.type, pixels: copy.pixels } : null;
}

async function writeKept(): Promise<void> {
  if (flush !== null) clearTimeout(flush);
  flush = null;
  const batch = [...unwritten];
  unwritten.clear();
  try {
    const db = await openDb();
    if (!db) return;
    const kept = await allKept();
    // Read before the transaction opens: it ends at the first wait on anything else.
    const values = await Promise.all(batch.map(([, copy]) => stored(copy)));
    const tx = db.transaction(STORE, 'readwrite');
    const store = tx.objectStore(STORE);
    if (kept.size + batch.length > KEPT_COPIES_MAX) {
      store.clear();
      kept.clear();
    }
    batch.forEach(([key, copy], i) => {
      store.put(values[i], key);
      kept.set(key, copy);
    });
    await new Promise<void>((resolve, reject) => {
      tx.oncomplete = () => resolve();
      tx.onerror = () => reject(tx.error);
      tx.onabort = () => reject(tx.error);
    });
  } catch {
    // Made again on the next start.
  }
}

/** Writes in progress: a close waits for them. */
const writing = new Set<Promise<void>>();

function startWrite(): Promise<void> {
  const write = writeKept();
  writing.add(write);
  void write.finally(() => writing.delete(write));
  return write;
}

/** Keeps a copy for later starts (written shortly after); a failure only means it is made again then. */
export function keepCopy(key: string, copy: KeptCopy): void {
  unwritten.set(key, copy);
  flush ??= setTimeout(() => void startWrite(), WRITE_BATCH_MS);
}

/**
 * Writes the copies still waiting for their batch at once and resolves when
 * every write has ended. The window may close moments after a board was
 * seen whole, when its copies were all made in the last batch: without this
 * they would be made again on every start.
 */
export async function flushKeptCopies(): Promise<void> {
  if (flush !== null) {
    clearTimeout(flush);
    flush = null;
  }
  if (unwritten.size > 0) void startWrite();
  await Promise.all([...writing]);
}
