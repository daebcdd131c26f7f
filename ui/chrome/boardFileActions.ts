// Save Board and Open Board of the main menu. They outlive the menu: it
// closes while the save dialog is still open or the file is still being read.

import { useBoardStore } from '../board/store';
import { downloadedNotice, saveFileWithDialogOutcome } from '../shell/bridge';
import { boardFileName } from '../export/fileNames';
import { boardJsonText, readBoardJson } from './boardJsonFile';

/** Saves the active board as a board file through the save dialog and reports how it ended. */
export async function saveBoardFile(showToast: (text: string) => void): Promise<void> {
  const { title, items, connections } = useBoardStore.getState();
  const fileName = boardFileName(title);
  const url = URL.createObjectURL(new Blob([boardJsonText({ title, items, connections })], { type: 'application/json' }));
  let outcome;
  try {
    outcome = await saveFileWithDialogOutcome(fileName, url, 'json');
  } finally {
    // Only now: the dialog may stay open for as long as the user likes, and
    // the save reads the URL after it closes.
    URL.revokeObjectURL(url);
  }
  if (outcome === 'saved') showToast('Exported board file');
  else if (outcome === 'downloaded') showToast(downloadedNotice(fileName));
}

/**
 * Opens a chosen board file. Answers whether the board was replaced; an
 * invalid file shows a notice, a JSON text without an items list is ignored.
 */
export async function openBoardFile(file: Blob, showToast: (text: string) => void): Promise<boolean> {
  const read = readBoardJson(await readText(file));
  if (read.kind === 'invalid') {
    showToast('Invalid board JSON');
    return false;
  }
  if (read.kind === 'ignored') return false;
  useBoardStore.getState().importBoard(read.board);
  showToast('Imported board file');
  return true;
}

function readText(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result ?? ''));
    reader.onerror = () => reject(reader.error);
    reader.readAsText(file);
  });
}
