// Small copies of pictures kept across starts. Making the copies for a board
// seen whole means decoding every picture at full size (about 40 ms each in
// the web view); a copy kept from an earlier start is read back instead.
// Copies are keyed by the SHA-256 of the picture's address (a data URL holds
// the picture itself, so equal keys mean equal pictures) and the copy's size.
// Only the small sizes of far-away views are kept, so the store stays small.

export const KEPT_SIDE_MAX = 256;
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

/** The key of the copy of `src` at `side`; null for sizes that are not kept or without hashing. */
export async function keptCopyKey(src: string, side: number): Promise<string | null> {
  if (side > KEPT_SIDE_MAX || typeof crypto === 'undefined' || !crypto.subtle) return null;
  try {
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(src)));
    let hex = '';
    for (const b of digest) hex += b.toString(16).padStart(2, '0');
    return `${side}:${hex}`;
  } catch {
    return null;
  }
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

/** The kept copy; undefined when none is kept (or the store cannot be read). */
export async function readKeptCopy(key: string): Promise<KeptCopy | undefined> {
  if (unwritten.has(key)) return unwritten.get(key);
  return (await allKept()).get(key);
}

const unwritten = new Map<string, KeptCopy>();
let flush: ReturnType<typeof setTimeout> | null = null;
/** Copies made close together are written in one transaction. */
const WRITE_BATCH_MS = 300;

async function writeKept(): Promise<void> {
  flush = null;
  const batch = [...unwritten];
  unwritten.clear();
  try {
    const db = await openDb();
    if (!db) return;
    const kept = await allKept();
    const tx = db.transaction(STORE, 'readwrite');
    const store = tx.objectStore(STORE);
    if (kept.size + batch.length > KEPT_COPIES_MAX) {
      store.clear();
      kept.clear();
    }
    for (const [key, copy] of batch) {
      store.put(copy, key);
      kept.set(key, copy);
    }
    await new Promise<void>((resolve, reject) => {
      tx.oncomplete = () => resolve();
      tx.onerror = () => reject(tx.error);
      tx.onabort = () => reject(tx.error);
    });
  } catch {
    // Made again on the next start.
  }
}

/** Keeps a copy for later starts (written shortly after); a failure only means it is made again then. */
export function keepCopy(key: string, copy: KeptCopy): void {
  unwritten.set(key, copy);
  flush ??= setTimeout(() => void writeKept(), WRITE_BATCH_MS);
}
