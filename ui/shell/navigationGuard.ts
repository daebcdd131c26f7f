// The page's half of the rule that keeps the web view on the application's
// own page: link clicks and window.open calls that would leave it are dropped.

const INTERNAL_SCHEME = 'nuvra';
const INTERNAL_HOST = 'nuvra.localhost';
const ALWAYS_ALLOWED_SCHEMES = new Set(['ipc', 'asset', INTERNAL_SCHEME]);

function pageAddress(): string | undefined {
  return typeof window !== 'undefined' ? window.location.href : undefined;
}

/** `base` is the page's own address, against which relative links resolve. */
export function isNavigationAllowed(text: string, base: string | undefined = pageAddress()): boolean {
  if (text.trim() === '') return false;
  if (text.startsWith('#')) return true;
  let url: URL;
  try {
    url = new URL(text, base);
  } catch {
    return false;
  }
  const scheme = url.protocol.replace(/:$/, '').toLowerCase();
  if (ALWAYS_ALLOWED_SCHEMES.has(scheme)) return true;
  if (scheme === 'http' || scheme === 'https') return url.hostname.toLowerCase() === INTERNAL_HOST;
  return false;
}

// A link that saves a file the page itself made (blob: or data: with the
// download attribute) downloads rather than navigates; the download fallback
// of the save dialog depends on it.
function isLocalDownloadLink(link: HTMLAnchorElement, href: string): boolean {
  return link.hasAttribute('download') && /^(blob|data):/i.test(href.trim());
}

function isDevToolsShortcut(e: KeyboardEvent): boolean {
  const key = e.key.toLowerCase();
  if (key === 'f12') return true;
  const mod = e.ctrlKey || e.metaKey;
  if (mod && e.shiftKey && (key === 'i' || key === 'j' || key === 'c')) return true;
  if (mod && !e.shiftKey && key === 'u') return true;
  return false;
}

function isEditableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) return true;
  return (target as HTMLElement).isContentEditable || target.closest('[contenteditable="true"]') !== null;
}

export function installNavigationGuard(): () => void {
  if (typeof window === 'undefined' || typeof document === 'undefined') return () => {};

  const onClick = (e: MouseEvent) => {
    const target = e.target instanceof Element ? e.target : null;
    const link = target?.closest('a') as HTMLAnchorElement | null;
    if (!link) return;
    const href = link.getAttribute('href');
    if (href === null || href.startsWith('#')) return;
    if (isNavigationAllowed(href) || isLocalDownloadLink(link, href)) return;
    e.preventDefault();
    e.stopPropagation();
    console.warn('[DesktopSecurity] Prevented external navigation to: ' + href);
  };
  const cancel = (e: Event) => e.preventDefault();
  const onKeyDown = (e: KeyboardEvent) => {
    if (isDevToolsShortcut(e)) {
      e.preventDefault();
      e.stopPropagation();
    }
  };
  const onContextMenu = (e: MouseEvent) => {
    if (!isEditableTarget(e.target)) e.preventDefault();
  };

  document.addEventListener('click', onClick, true);
  window.addEventListener('dragover', cancel);
  window.addEventListener('drop', cancel);
  window.addEventListener('keydown', onKeyDown, true);
  window.addEventListener('contextmenu', onContextMenu);

  const originalOpen = window.open;
  const guardedOpen = function (this: Window, ...args: Parameters<typeof window.open>) {
    const [url] = args;
    if (url !== undefined && url !== null) {
      const text = String(url);
      if (!isNavigationAllowed(text)) {
        console.warn('[DesktopSecurity] Blocked window.open to external URL: ' + text);
        return null;
      }
    }
    return originalOpen.apply(this, args);
  };
  window.open = guardedOpen as typeof window.open;

  return () => {
    document.removeEventListener('click', onClick, true);
    window.removeEventListener('dragover', cancel);
    window.removeEventListener('drop', cancel);
    window.removeEventListener('keydown', onKeyDown, true);
    window.removeEventListener('contextmenu', onContextMenu);
    if (window.open === guardedOpen) window.open = originalOpen;
  };
}
