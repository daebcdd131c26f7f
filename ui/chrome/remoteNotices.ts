// Announcements and release offers from the notice service: the document's
// reading, the dismissal memory and the choice of the one notice shown.

export const APP_VERSION = '1.2.1';
export const DISMISSED_NOTICES_KEY = 'nuvra_dismissed_remote_notices_v1';
export const DISMISSED_KEPT = 100;
export const FIRST_REQUEST_MS = 1500;
export const PERIODIC_REQUEST_MS = 1_800_000;
export const FOCUS_REQUEST_MIN_GAP_MS = 300_000;
const BASE_PLACEHOLDER = '__NUVRA_NOTICE_API_BASE__';

export type NoticeKind = 'info' | 'update' | 'warning' | 'celebration';

export interface RemoteNotice {
  id: string;
  title: string;
  body?: string;
  kind: NoticeKind | string;
  ctaUrl?: string;
  ctaLabel?: string;
  isPinned?: boolean;
}

export interface ReleaseInfo {
  version: string;
  notes?: string;
  downloadUrl?: string;
  downloadPageUrl?: string;
  isMandatory?: boolean;
}

export interface NoticeDocument {
  messages: RemoteNotice[];
  latestRelease: ReleaseInfo | null;
  updateAvailable: boolean;
}

export const noticeKindColors: Record<NoticeKind, string> = {
  info: '#b289ef',
  update: 'oklch(76.5% 0.177 163.223)',
  warning: 'oklch(82.8% 0.189 84.429)',
  celebration: 'oklch(74% 0.238 322.16)',
};

export function noticeDotColor(kind: string): string {
  return Object.hasOwn(noticeKindColors, kind) ? noticeKindColors[kind as NoticeKind] : noticeKindColors.info;
}

/**
 * The service's base URL, without trailing "/". The host writes it into the
 * document from its build setting; empty (and no request at all) when it has none.
 */
export function noticeApiBase(doc: Document | undefined = typeof document === 'undefined' ? undefined : document): string {
  const raw = doc?.querySelector<HTMLMetaElement>('meta[name="nuvra-notice-api-base"]')?.content ?? '';
  if (raw === BASE_PLACEHOLDER) return '';
  return raw.trim().replace(/\/+$/, '');
}

export function detectPlatform(nav: { platform?: string; userAgent?: string } | undefined): string {
  if (!nav) return 'macos';
  const text = `${nav.platform ?? ''} ${nav.userAgent ?? ''}`.toLowerCase();
  if (text.includes('darwin')) return 'macos';
  if (text.includes('win')) return 'windows';
  if (text.includes('mac')) return 'macos';
  return 'linux';
}

export function bootstrapUrl(base: string, version: string, platform: string): string {
  return `${base}/api/app/bootstrap?version=${encodeURIComponent(version)}&platform=${platform}`;
}

/** The document's content, or null when it must be ignored ("ok" not true, not an object). */
export function readNoticeDocument(json: unknown): NoticeDocument | null {
  if (typeof json !== 'object' || json === null || (json as { ok?: unknown }).ok !== true) return null;
  const doc = json as { messages?: unknown; latestRelease?: unknown; updateAvailable?: unknown };
  const latestRelease = typeof doc.latestRelease === 'object' && doc.latestRelease !== null ? (doc.latestRelease as ReleaseInfo) : null;
  return {
    messages: Array.isArray(doc.messages) ? (doc.messages as RemoteNotice[]) : [],
    latestRelease,
    updateAvailable: doc.updateAvailable === true && latestRelease !== null,
  };
}

export function readDismissed(storage: Pick<Storage, 'getItem'> | undefined): string[] {
  try {
    const parsed: unknown = JSON.parse(storage?.getItem(DISMISSED_NOTICES_KEY) ?? 'null');
    return Array.isArray(parsed) ? parsed.filter((v): v is string => typeof v === 'string') : [];
  } catch {
    return [];
  }
}

/** The set after dismissing `id`: a known id keeps its place; only the last 100 are kept. */
export function addDismissed(list: readonly string[], id: string): string[] {
  const next = list.includes(id) ? [...list] : [...list, id];
  return next.slice(-DISMISSED_KEPT);
}

export function writeDismissed(storage: Pick<Storage, 'setItem'> | undefined, list: readonly string[]): void {
  try {
    storage?.setItem(DISMISSED_NOTICES_KEY, JSON.stringify(list));
  } catch {
    // full or unavailable storage: the dismissal lasts for this run only
  }
}

export function releaseNoticeId(release: ReleaseInfo): string {
  return `release_${release.version}`;
}

/** A link target the bar may offer: an https URL. */
export function httpsLink(url: unknown): string | null {
  if (typeof url !== 'string' || url === '') return null;
  try {
    return new URL(url).protocol === 'https:' ? url : null;
  } catch {
    return null;
  }
}

export interface ShownNotice {
  id: string;
  title: string;
  text: string;
  dotColor: string;
  link: { url: string; label: string } | null;
  dismissible: boolean;
}

/** The one notice the bar shows, or null when the bar is hidden. */
export function chooseNotice(doc: NoticeDocument, dismissed: ReadonlySet<string>): ShownNotice | null {
  const visible = doc.messages.filter((m) => m.isPinned === true || !dismissed.has(m.id));
  const release = doc.updateAvailable ? doc.latestRelease : null;
  const releaseShown = release !== null && (release.isMandatory === true || !dismissed.has(releaseNoticeId(release)));
  if (releaseShown && (visible.length === 0 || release.isMandatory === true)) {
    const url = httpsLink(release.downloadUrl) ?? (release.downloadUrl ? null : httpsLink(release.downloadPageUrl));
    return {
      id: releaseNoticeId(release),
      title: `Nuvra ${release.version} is available`,
      text: release.notes ?? '',
      dotColor: noticeKindColors.update,
      link: url ? { url, label: 'Download' } : null,
      dismissible: release.isMandatory !== true,
    };
  }
  const m = visible[0];
  if (!m) return null;
  const url = httpsLink(m.ctaUrl);
  return {
    id: m.id,
    title: m.title,
    text: m.body ?? '',
    dotColor: noticeDotColor(m.kind),
    link: url ? { url, label: m.ctaLabel || 'Open' } : null,
    dismissible: m.isPinned !== true,
  };
}

/** Whether a request goes out now: forced ones always, others 5 minutes after the last start. */
export function requestDue(force: boolean, now: number, lastStartedAt: number): boolean {
  return force || now - lastStartedAt >= FOCUS_REQUEST_MIN_GAP_MS;
}
