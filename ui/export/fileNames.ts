// File names of saved pictures and board files, made from the board title.

const FALLBACK_NAME = 'Nuvra';
const MAX_NAME_LENGTH = 80;

/**
 * The board title as a file name without extension: every run of characters
 * other than letters, digits, "_", "-" and space removed, trimmed and cut to
 * 80 characters. A path separator in a title can therefore never reach the
 * save dialog.
 */
export function exportFileBaseName(title: string | null | undefined): string {
  const cleaned = (title || FALLBACK_NAME)
    .replace(/[^\p{L}\p{N}_\- ]+/gu, '')
    .trim()
    .slice(0, MAX_NAME_LENGTH);
  return cleaned || FALLBACK_NAME;
}
