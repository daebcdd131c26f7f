// Whether the board file is being saved. The host answers a failed save with
// a clear cause (a full disk, a read-only folder, the size limit); the page
// keeps the newest one until a save succeeds, so the user learns that edits
// are not reaching the disk while they still can do something about it.

import { create } from 'zustand';

interface SaveStatus {
  /** The host's text for the last save, while saves fail; null once one succeeds. */
  failure: string | null;
}

export const useSaveStatus = create<SaveStatus>(() => ({ failure: null }));

/** Records the outcome of one save: null when it was written, else the host's error text. */
export function recordSaveOutcome(failure: string | null): void {
  if (useSaveStatus.getState().failure !== failure) useSaveStatus.setState({ failure });
}
