// The page's calls to the desktop host. Each one asks first whether the host
// is there; without it (the page opened in an ordinary browser) it falls back
// to browser storage, a download link or a fixed answer, so the page still
// works in a reduced way.

import { parseProjectFile, projectFileText } from '../board/documentFile';
import type { BoardLoadResult, BoardSnapshot, CliInfo, LoadedBoardState } from '../board/types';
import { invoke, isDesktopHost } from './hostBridge';

export { isDesktopHost };

/** Browser-storage keys of the single-board format, still the whole store without the host. */
export const SINGLE_BOARD_KEYS = {
  items: 'nuvra_board_items',
  connections: 'nuvra_board_connections',
  title: 'nuvra_board_title',
  theme: 'nuvra_theme',
} as const;

/**
 * The host project's folder in the relative fallback paths below. Without the
 * host there is no data folder, so the page names the resource folders as they
 * lie in this repository, under the project folder "nuvra".
 */
export const HOST_PROJECT_FOLDER = 'nuvra';
export const COMPANION_ENDPOINT = 'http://127.0.0.1:48123';
const FALLBACK_EXTENSION_PATH = `${HOST_PROJECT_FOLDER}/resources/extension`;
const FALLBACK_CLI_SCRIPT_PATH = `${HOST_PROJECT_FOLDER}/resources/cli/nuvra-cli.mjs`;

/** Reads the board file through the host, or the single-board keys without it. Never rejects. */
export async function loadBoardState(): Promise<LoadedBoardState | null> {
  if (!isDesktopHost()) return loadFromBrowserStorage();
  try {
    const result = await invoke<BoardLoadResult | null>('load_board_state');
    if (!result || typeof result.content !== 'string' || result.content === '') return null;
    return parseProjectFile(result.content);
  } catch (error) {
    console.error('[Nuvra] Failed to load board state:', error);
    return null;
  }
}

function loadFromBrowserStorage(): LoadedBoardState | null {
  try {
    const storage = window.localStorage;
    const items = storage.getItem(SINGLE_BOARD_KEYS.items);
    const title = storage.getItem(SINGLE_BOARD_KEYS.title);
    if (items === null && title === null) return null;
    const connections = storage.getItem(SINGLE_BOARD_KEYS.connections);
    return {
      items: items !== null ? JSON.parse(items) : [],
      title: title || 'Untitled',
      theme: storage.getItem(SINGLE_BOARD_KEYS.theme) === 'light' ? 'light' : 'dark',
      connections: connections !== null ? JSON.parse(connections) : [],
    };
  } catch {
    return null;
  }
}

/** The text of a rejected command: the host rejects with its error text. */
function failureText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/**
 * Writes the project file through the host, or the single-board keys without
 * it. Never rejects: answers null when the file was written, else the host's
 * error text (also logged), which the page shows until a save succeeds. The
 * next save tries again.
 */
export async function saveBoardState(snapshot: BoardSnapshot): Promise<string | null> {
  if (!isDesktopHost()) {
    try {
      const storage = window.localStorage;
      storage.setItem(SINGLE_BOARD_KEYS.items, JSON.stringify(snapshot.items));
      storage.setItem(SINGLE_BOARD_KEYS.title, snapshot.title);
      storage.setItem(SINGLE_BOARD_KEYS.theme, snapshot.theme);
      storage.setItem(SINGLE_BOARD_KEYS.connections, JSON.stringify(snapshot.connections ?? []));
    } catch {
      // Storage full or disabled: the page keeps working from memory.
    }
    return null;
  }
  try {
    await invoke('save_board_state', { jsonContent: projectFileText(snapshot) });
    return null;
  } catch (error) {
    console.error('[Nuvra] Failed to save board state:', error);
    return failureText(error);
  }
}

/** A remote picture as a data URL fetched by the host; the URL itself when that fails or without the host. */
export async function fetchRemoteImage(url: string): Promise<string> {
  if (!isDesktopHost()) return url;
  try {
    return await invoke<string>('fetch_remote_image', { url });
  } catch (error) {
    console.warn('Native image fetch failed, falling back to original URL:', error);
    return url;
  }
}

function startBrowserDownload(fileName: string, url: string): void {
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  link.remove();
}

async function blobToDataUrl(blob: Blob): Promise<string> {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let binary = '';
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
  return `data:${blob.type || 'application/octet-stream'};base64,${btoa(binary)}`;
}

/**
 * How a save ended: written where the user chose, downloaded into the
 * Downloads folder because the host could not write it, or cancelled.
 */
export type SaveOutcome = 'saved' | 'downloaded' | 'cancelled';

/**
 * Saves data at a path the user picks in the host's save dialog. Every
 * failure becomes a browser download of the URL that was passed in, which the
 * host puts into the Downloads folder; the answer says so, so that the caller
 * can tell the user where the file went instead of reporting it saved.
 */
export async function saveFileWithDialogOutcome(fileName: string, url: string, ext: string): Promise<SaveOutcome> {
  if (!isDesktopHost()) {
    startBrowserDownload(fileName, url);
    return 'downloaded';
  }
  try {
    let data = url;
    if (url.startsWith('blob:')) {
      const response = await fetch(url);
      if (!response.ok) throw new Error(`could not read ${url}: ${response.status}`);
      data = await blobToDataUrl(await response.blob());
    }
    const path = await invoke<string | null>('plugin:dialog|save', {
      options: { defaultPath: fileName, filters: [{ name: ext.toUpperCase(), extensions: [ext] }] },
    });
    if (path == null) return 'cancelled';
    await invoke('write_export_file', { destinationPath: path, dataUrl: data });
    return 'saved';
  } catch (error) {
    console.error('Native export failed, falling back to browser download:', error);
    startBrowserDownload(fileName, url);
    return 'downloaded';
  }
}

/** Answers false only when the user cancelled the dialog (see `saveFileWithDialogOutcome`). */
export async function saveFileWithDialog(fileName: string, url: string, ext: string): Promise<boolean> {
  return (await saveFileWithDialogOutcome(fileName, url, ext)) !== 'cancelled';
}

/** The notice for a save that ended as a download rather than at the chosen path. */
export function downloadedNotice(fileName: string): string {
  return `Could not save there: ${fileName} went to your Downloads folder`;
}

function fallbackCliInfo(): CliInfo {
  const userAgent = typeof navigator !== 'undefined' ? navigator.userAgent : '';
  return {
    endpoint: COMPANION_ENDPOINT,
    scriptPath: FALLBACK_CLI_SCRIPT_PATH,
    installedBinPath: '~/.local/bin/nuvra',
    isInstalled: false,
    platform: /win/i.test(userAgent) ? 'windows' : 'macos',
  };
}

export async function getCliInfo(): Promise<CliInfo> {
  if (!isDesktopHost()) return fallbackCliInfo();
  return invoke<CliInfo>('get_cli_info');
}

export async function installCliWrapper(): Promise<CliInfo> {
  if (!isDesktopHost()) return fallbackCliInfo();
  return invoke<CliInfo>('install_cli_wrapper');
}

export async function openCliFolder(): Promise<string> {
  if (!isDesktopHost()) return FALLBACK_CLI_SCRIPT_PATH;
  return invoke<string>('open_cli_folder');
}

export async function getExtensionFolderPath(): Promise<string> {
  if (!isDesktopHost()) return FALLBACK_EXTENSION_PATH;
  return invoke<string>('get_extension_folder_path');
}

export async function openExtensionFolder(): Promise<string> {
  if (!isDesktopHost()) return FALLBACK_EXTENSION_PATH;
  return invoke<string>('open_extension_folder');
}

/** Whether the host's companion server took its address; agents and the extension reach the board only then. */
export interface CompanionStatus {
  listening: boolean;
  state: 'listening' | 'starting' | 'failed' | 'no-host';
  error?: string;
}

export async function getCompanionStatus(): Promise<CompanionStatus> {
  if (!isDesktopHost()) return { listening: false, state: 'no-host' };
  return invoke<CompanionStatus>('get_companion_status');
}

/**
 * Opens an https link in the user's browser. The web view never navigates
 * away from the app's page, so in the app the host hands the link on; the
 * host refuses every other scheme.
 */
export async function openExternalUrl(url: string): Promise<void> {
  if (!isDesktopHost()) {
    window.open(url, '_blank', 'noopener,noreferrer');
    return;
  }
  await invoke('open_external_url', { url });
}
