// Saving an exported file through the host's save dialog.
import { downloadedNotice, isDesktopHost, saveFileWithDialogOutcome } from '../shell/bridge';

/** Told where a file went when the save dialog could not write it. */
export type FallbackNotice = (text: string) => void;

/**
 * Offers the file in the save dialog. The extension is `ext`, else the file
 * name's own, else "png". Answers false when the user cancelled.
 */
export async function saveExport(fileName: string, url: string, ext?: string, onFallback?: FallbackNotice): Promise<boolean> {
  const dot = fileName.lastIndexOf('.');
  const extension = ext || (dot >= 0 && dot < fileName.length - 1 ? fileName.slice(dot + 1) : '') || 'png';
  const outcome = await saveFileWithDialogOutcome(fileName, url, extension);
  // Without the host a download is the ordinary way to save, not a fallback.
  if (outcome === 'downloaded' && isDesktopHost()) onFallback?.(downloadedNotice(fileName));
  return outcome !== 'cancelled';
}
