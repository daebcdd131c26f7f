// Where the inspiration queue is kept.
//
// The queue holds pictures as data URLs of up to a megabyte or more each, and
// the web view's localStorage holds about 5 M characters per origin: a few
// pictures fill it. So the two arrays live in IndexedDB, one record per key,
// and localStorage is only read once to carry over a queue written there
// before (and used when IndexedDB is missing). A write answers whether it
// landed, so a caller never reports success for a picture that was not kept.
//
// Writers read, apply a queue rule and write back with waits in between;
// `updateQueue` runs them one after another so that two writers (the panel's
// picker and a clip) cannot overwrite each other's additions.
import type { QueueText } from './queue';

export const QUEUE_KEYS = { images: 'moodboardImages', texts: 'moodboardTexts' } as const;
type QueueKey = (typeof QUEUE_KEYS)[keyof typeof QUEUE_KEYS];

export interface StoredQueue {
  images: string[];
  texts: QueueText[];
}

const DB_NAME = 'nuvra-queue';
const STORE = 'queue';

let dbPromise: Promise<IDBDatabase | null> | null = null;

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

function done(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error ?? new Error('transaction aborted'));
  });
}

function parseArray(text: string | null): unknown[] | null {
  if (text === null) return null;
  try {
    const value = JSON.parse(text);
    return Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

function legacyStorage(): Storage | null {
  try {
    return typeof window !== 'undefined' ? window.localStorage : null;
  } catch {
    return null;
  }
}

/** Moves a queue kept in localStorage into the database, key by key; a key that does not parse stays where it is. */
async function carryOverLegacy(db: IDBDatabase): Promise<void> {
  const storage = legacyStorage();
  if (!storage) return;
  for (const key of Object.values(QUEUE_KEYS)) {
    const legacy = parseArray(storage.getItem(key));
    if (!legacy) continue;
    const tx = db.transaction(STORE, 'readwrite');
    const store = tx.objectStore(STORE);
    const current = await request(store.get(key));
    if (current === undefined) store.put(legacy, key);
    await done(tx);
    storage.removeItem(key);
  }
}

function openDb(): Promise<IDBDatabase | null> {
  if (dbPromise) return dbPromise;
  dbPromise = (async () => {
    if (typeof indexedDB === 'undefined' || !indexedDB) return null;
    try {
      const open = indexedDB.open(DB_NAME, 1);
      open.onupgradeneeded = () => open.result.createObjectStore(STORE);
      const db = await request(open);
      try {
        await carryOverLegacy(db);
      } catch (error) {
        console.warn('[Nuvra] Could not carry the queue over from browser storage:', error);
      }
      return db;
    } catch (error) {
      console.warn('[Nuvra] The queue database cannot be opened; using browser storage:', error);
      return null;
    }
  })();
  return dbPromise;
}

async function readKey(key: QueueKey): Promise<unknown[]> {
  try {
    const db = await openDb();
    if (db) {
      const value = await request(db.transaction(STORE, 'readonly').objectStore(STORE).get(key));
      return Array.isArray(value) ? value : [];
    }
    return parseArray(legacyStorage()?.getItem(key) ?? null) ?? [];
  } catch {
    return [];
  }
}

async function writeKey(key: QueueKey, value: unknown[]): Promise<boolean> {
  try {
    const db = await openDb();
    if (db) {
      const tx = db.transaction(STORE, 'readwrite');
      tx.objectStore(STORE).put(value, key);
      await done(tx);
      return true;
    }
    const storage = legacyStorage();
    if (!storage) return false;
    storage.setItem(key, JSON.stringify(value));
    return true;
  } catch (error) {
    console.warn(`[Nuvra] Could not write the queue (${key}):`, error);
    return false;
  }
}

/** Both stored arrays; a key that cannot be read gives an empty array without touching the other. Never rejects. */
export async function getQueue(): Promise<StoredQueue> {
  const [images, texts] = await Promise.all([readKey(QUEUE_KEYS.images), readKey(QUEUE_KEYS.texts)]);
  return {
    images: images.filter((v): v is string => typeof v === 'string'),
    texts: texts.filter((v): v is QueueText => typeof v === 'object' && v !== null && typeof (v as QueueText).text === 'string'),
  };
}

/** Answers true when the array was stored. Never rejects. */
export function setImages(images: string[]): Promise<boolean> {
  return writeKey(QUEUE_KEYS.images, images);
}

/** Answers true when the array was stored. Never rejects. */
export function setTexts(texts: QueueText[]): Promise<boolean> {
  return writeKey(QUEUE_KEYS.texts, texts);
}

export interface QueueChange<T> {
  /** The new images array, or nothing to leave it as it is. */
  images?: string[];
  texts?: QueueText[];
  answer: T;
}

let writers: Promise<unknown> = Promise.resolve();

/**
 * Reads the queue afresh, applies `change` and writes what it gives back,
 * after every earlier update has finished. `written` is false when a write
 * did not land. `change` may be asynchronous (the picker prepares its
 * pictures first); nothing else writes in the meantime.
 */
export function updateQueue<T>(
  change: (queue: StoredQueue) => QueueChange<T> | Promise<QueueChange<T>>,
): Promise<{ written: boolean; answer: T }> {
  const run = async () => {
    const next = await change(await getQueue());
    let written = true;
    if (next.images) written = (await setImages(next.images)) && written;
    if (next.texts) written = (await setTexts(next.texts)) && written;
    return { written, answer: next.answer };
  };
  const result = writers.then(run, run);
  writers = result.catch(() => undefined);
  return result;
}

/** For tests: forgets the open database and deletes it. */
export async function resetQueueStorageForTests(): Promise<void> {
  const db = dbPromise ? await dbPromise : null;
  db?.close();
  dbPromise = null;
  writers = Promise.resolve();
  if (typeof indexedDB !== 'undefined' && indexedDB) {
    await request(indexedDB.deleteDatabase(DB_NAME) as IDBRequest<unknown>).catch(() => undefined);
  }
}
