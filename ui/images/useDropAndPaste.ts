// Outside material onto the board: picture files dropped or chosen, and what
// the user pastes (pictures, the address of a picture on the web, text).
//
// The web view differs from a browser here: a picture copied in another
// program arrives in a paste event with no files (the async clipboard gives
// it), and files copied or dragged from a file manager arrive only as a
// text/uri-list of file addresses, which the host imports through its checked
// import. A notice about a pasted picture waits until an item has landed.
import { useCallback, useEffect, type DragEvent as ReactDragEvent } from 'react';
import { isTypingTarget } from '../board/camera';
import { newElementId } from '../board/documentIds';
import { useBoardStore } from '../board/store';
import type { Theme } from '../board/types';
import { fetchRemoteImage } from '../shell/bridge';
import { invoke, isDesktopHost } from '../shell/hostBridge';
import { measureImage, prepareImage, prepareImportedPicture } from './prepareImage';

export const MAX_FILES = 10;
export const MAX_FILE_BYTES = 25 * 1024 * 1024;
export const CASCADE_STEP = 24;
export const STICKY_TEXT_LENGTH = 120;

export const PASTED_IMAGE = 'Image pasted from clipboard';
export const NO_PASTED_IMAGE = 'No image could be pasted from the clipboard';
export const LOADING_IMAGE = 'Loading image...';
export const IMAGE_URL_ADDED = 'Image URL added';
export const STICKY_PASTED = 'Sticky note pasted';
export const TEXT_PASTED = 'Text pasted';
export const QUEUE_IMAGE_ADDED = 'Added image from queue';

/** Text colour of pasted text: the theme's own, so it reads on either theme. */
export const THEME_TEXT_COLOR: Record<Theme, string> = { light: '#18181b', dark: '#e4e4e7' };

const PICTURE_URL = /^https?:\/\/[^\r\n]*\.(png|jpe?g|webp|gif|svg)(\?[^\r\n]*)?$/i;

export function isPictureUrl(text: string): boolean {
  return PICTURE_URL.test(text) && !/[\r\n]/.test(text);
}

export function toBoard(x: number, y: number): { x: number; y: number } {
  const { panX, panY, zoom } = useBoardStore.getState();
  return { x: (x - panX) / zoom, y: (y - panY) / zoom };
}

function viewCentre(): { x: number; y: number } {
  return toBoard(window.innerWidth / 2, window.innerHeight / 2);
}

/** Places a picture centred on `at`, shifted by `step` cascade steps; answers whether an item landed. */
async function placePicture(src: string, at: { x: number; y: number }, step = 0): Promise<boolean> {
  const { w, h } = await measureImage(src);
  const id = useBoardStore.getState().addItem({
    id: newElementId(),
    kind: 'image',
    x: Math.round(at.x - w / 2 + CASCADE_STEP * step),
    y: Math.round(at.y - h / 2 + CASCADE_STEP * step),
    w,
    h,
    src,
  });
  return id !== '';
}

/**
 * Prepares and places up to ten picture files, centred on the screen point
 * (x, y) or on the view's centre, each one step further down and right.
 * Answers how many items landed.
 */
export async function handleFiles(files: FileList | Incoming[] | null | undefined, x?: number, y?: number): Promise<number> {
  if (!files || files.length === 0) return 0;
  const anchor = x !== undefined && y !== undefined ? toBoard(x, y) : viewCentre();
  const placed = await Promise.all(
    Array.from(files)
      .slice(0, MAX_FILES)
      .map(async (file: Incoming, i) => {
        let src: string;
        if ('importedUrl' in file) {
          src = await prepareImportedPicture(file.importedUrl);
        } else {
          if (!file.type.startsWith('image/') || file.size > MAX_FILE_BYTES) return false;
          src = await prepareImage(file);
        }
        if (!src) return false;
        return placePicture(src, anchor, i);
      }),
  );
  return placed.filter(Boolean).length;
}

/** The local paths of the file addresses in a text/uri-list (comment lines and other schemes left out). */
export function filePathsOfUriList(list: string): string[] {
  const paths: string[] = [];
  for (const line of list.split(/\r?\n/)) {
    const entry = line.trim();
    if (!entry || entry.startsWith('#') || !/^file:\/\//i.test(entry)) continue;
    try {
      const url = new URL(entry);
      if (url.hostname && url.hostname !== 'localhost') continue;
      paths.push(decodeURIComponent(url.pathname));
    } catch {
      // Not an address.
    }
  }
  return paths;
}

interface AssetRecord {
  mime_type: string;
  file_path: string;
}

/** A picture the host imported, to be read through the asset scheme. */
export interface ImportedPicture {
  importedUrl: string;
}

type Incoming = File | ImportedPicture;

function assetUrl(record: AssetRecord): string {
  return `asset://localhost${record.file_path.split('/').map(encodeURIComponent).join('/')}`;
}

/**
 * Files named by their local paths, imported through the host's checked
 * import (which accepts only pictures inside the user's own folders). Without
 * the host the page cannot read them.
 */
export async function importPaths(paths: string[]): Promise<ImportedPicture[]> {
  if (!isDesktopHost()) return [];
  const files = await Promise.all(
    paths.slice(0, MAX_FILES).map(async (sourcePath) => {
      try {
        const record = await invoke<AssetRecord>('import_asset_from_path', { sourcePath });
        return { importedUrl: assetUrl(record) };
      } catch (error) {
        console.warn(`[Nuvra] Could not import ${sourcePath}:`, error);
        return null;
      }
    }),
  );
  return files.filter((f): f is ImportedPicture => f !== null);
}

/**
 * The pictures of the system clipboard through the async clipboard: picture
 * data, and the local files of a uri-list (which the paste event announces
 * but leaves empty here). None where reading is refused.
 */
async function clipboardFiles(): Promise<Incoming[]> {
  if (!navigator.clipboard || typeof navigator.clipboard.read !== 'function') return [];
  try {
    const items = await navigator.clipboard.read();
    const files: Incoming[] = [];
    const paths: string[] = [];
    for (const item of items) {
      const type = item.types.find((t) => t.startsWith('image/'));
      if (type) {
        const blob = await item.getType(type);
        files.push(new File([blob], `pasted.${type.slice(6).replace(/\W.*$/, '')}`, { type }));
      } else if (item.types.includes('text/uri-list')) {
        paths.push(...filePathsOfUriList(await (await item.getType('text/uri-list')).text()));
      }
    }
    if (paths.length > 0) files.push(...(await importPaths(paths)));
    return files;
  } catch (error) {
    console.warn('[Nuvra] Could not read the clipboard:', error);
    return [];
  }
}

/** The files a drop or paste carries: its own files, else the local files of its uri-list. */
export async function transferFiles(data: DataTransfer | null): Promise<Incoming[]> {
  if (!data) return [];
  const own = Array.from(data.files ?? []);
  if (own.length > 0) return own;
  const paths = filePathsOfUriList(data.getData('text/uri-list') || '');
  return paths.length > 0 ? importPaths(paths) : [];
}

/** Adds a queued picture centred in the view, as it was when asked. */
export async function addQueueImage(url: string, showToast: (text: string) => void): Promise<void> {
  const centre = viewCentre();
  if (await placePicture(url, centre)) showToast(QUEUE_IMAGE_ADDED);
}

async function pastePictures(files: Promise<Incoming[]>, showToast: (text: string) => void): Promise<void> {
  const placed = await handleFiles(await files);
  showToast(placed > 0 ? PASTED_IMAGE : NO_PASTED_IMAGE);
}

function pasteText(raw: string, showToast: (text: string) => void): void {
  const text = raw.trim();
  const centre = viewCentre();
  const store = useBoardStore.getState();
  if (isPictureUrl(text)) {
    showToast(LOADING_IMAGE);
    void (async () => {
      const src = await prepareImage(await fetchRemoteImage(text));
      if (await placePicture(src, centre)) showToast(IMAGE_URL_ADDED);
    })();
    return;
  }
  if (text.length > STICKY_TEXT_LENGTH || /[\r\n]/.test(text)) {
    store.addItem({ id: newElementId(), kind: 'sticky', x: centre.x - 110, y: centre.y - 110, w: 220, h: 220, text, bg: '#b289ef' });
    showToast(STICKY_PASTED);
    return;
  }
  store.addItem({
    id: newElementId(),
    kind: 'text',
    x: centre.x - 120,
    y: centre.y - 30,
    w: 240,
    h: 60,
    text,
    fontSize: 24,
    color: THEME_TEXT_COLOR[store.theme],
  });
  showToast(TEXT_PASTED);
}

export function onPaste(event: ClipboardEvent, showToast: (text: string) => void): void {
  if (isTypingTarget(document.activeElement)) return;
  const data = event.clipboardData;
  const types = Array.from(data?.types ?? []);
  if (data && data.files && data.files.length > 0) {
    event.preventDefault();
    void pastePictures(Promise.resolve(Array.from(data.files)), showToast);
    return;
  }
  const uriList = data?.getData('text/uri-list') ?? '';
  const paths = filePathsOfUriList(uriList);
  if (paths.length > 0) {
    event.preventDefault();
    void pastePictures(importPaths(paths), showToast);
    return;
  }
  const text = data?.getData('text/plain') ?? '';
  // The web view announces a uri-list of copied files but answers it empty.
  const announced = types.some((t) => t.startsWith('image/')) || (types.includes('text/uri-list') && uriList === '');
  if (announced || text === '') {
    // A picture copied in another program, or files copied in a file manager:
    // the event carries no files, the async clipboard has them. Read it now,
    // while the paste still counts as the user's.
    event.preventDefault();
    const files = clipboardFiles();
    if (announced) {
      void pastePictures(files, showToast);
    } else {
      // Nothing announced and no text: only a picture found there is news.
      void files.then((found) => (found.length > 0 ? pastePictures(Promise.resolve(found), showToast) : undefined));
    }
    return;
  }
  event.preventDefault();
  pasteText(text, showToast);
}

/** The frame's drop-and-paste wiring: listens for pastes while mounted. */
export function useDropAndPaste({ showToast }: { showToast: (text: string) => void }) {
  useEffect(() => {
    const listener = (e: ClipboardEvent) => onPaste(e, showToast);
    window.addEventListener('paste', listener);
    return () => window.removeEventListener('paste', listener);
  }, [showToast]);

  const onDrop = useCallback((e: DragEvent | ReactDragEvent) => {
    e.preventDefault();
    const { clientX, clientY } = e;
    void transferFiles(e.dataTransfer).then((files) => handleFiles(files, clientX, clientY));
  }, []);

  return { handleFiles, toBoard, onDrop };
}
