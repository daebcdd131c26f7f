// File names offered in the save dialog. A title may hold any character, and
// a "/" or another path character would make the dialog's proposed name a
// path into another folder (or an invalid one), so only letters, digits,
// "_", "-" and blanks are kept.

const UNSAFE_RUNS = /[^\p{L}\p{N}_\- ]+/gu;
const FALLBACK_NAME = 'Nuvra';
const MAX_NAME_LENGTH = 80;

/** The base of an export's file name (without the extension) for a board title. */
export function exportFileBaseName(title: string | null | undefined): string {
  const cleaned = (title || FALLBACK_NAME).replace(UNSAFE_RUNS, '').trim().slice(0, MAX_NAME_LENGTH);
  return cleaned || FALLBACK_NAME;
}

/** The file name proposed for a saved board file: "spring-ideas-board.json" for "Spring Ideas". */
export function boardFileName(title: string): string {
  return `${exportFileBaseName(title).toLowerCase().replace(/\s+/g, '-')}-board.json`;
}
