import { handleClip } from './extensionClips';
import { useHostEvents } from './hostEvents';

// The server emits only the first; the other two are older names the extension may still use.
const CLIP_EVENTS = ['chrome-extension-clip', 'chrome-extension-image', 'chrome-extension-text'] as const;

/** Places what the browser extension clips, on the board or in the inspiration queue. */
export function useExtensionClips(showToast: (text: string) => void): void {
  useHostEvents(CLIP_EVENTS, (payload) => {
    handleClip(payload, showToast).catch((error) => console.error('[Nuvra] Clip could not be placed:', error));
  });
}
