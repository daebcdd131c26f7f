// Saving an exported file through the host's save dialog.
import { downloadedNotice, saveFileWithDialog } from '../shell/bridge';

/** Told where a file went when the save dialog could not write it. */
export type FallbackNotice = (text: string) => void;

/**
 * Offers the file in the save dialog. The extension is `ext`, else the file
 * name's own, else "png". Answers false when the user cancelled.
 */
export function saveExport(fileName: string, url: string, ext?: string, onFallback?: FallbackNotice): Promise<boolean> {
  const dot = fileName.lastIndexOf('.');
  const extension = ext || (dot >= 0 && dot < fileName.length - 1 ? fileName.slice(dot + 1) : '') || 'png';
  return saveFileWithDialog(fileName, url, extension, onFallback ? () => onFallback(downloadedNotice(fileName)) : undefined);
}
