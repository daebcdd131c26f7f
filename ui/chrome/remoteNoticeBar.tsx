import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { SvgIcon } from '../board/icons';
import { openExternalUrl } from '../shell/bridge';
import {
  addDismissed,
  APP_VERSION,
  bootstrapUrl,
  chooseNotice,
  detectPlatform,
  FIRST_REQUEST_MS,
  noticeApiBase,
  PERIODIC_REQUEST_MS,
  readDismissed,
  readNoticeDocument,
  requestDue,
  writeDismissed,
  type NoticeDocument,
  type ShownNotice,
} from './remoteNotices';

const EMPTY: NoticeDocument = { messages: [], latestRelease: null, updateAvailable: false };

function storage(): Storage | undefined {
  try {
    return typeof localStorage === 'undefined' ? undefined : localStorage;
  } catch {
    return undefined;
  }
}

export interface RemoteNoticesOptions {
  /** First request at once instead of after 1500 ms. */
  immediate?: boolean;
  base?: string;
}

/** The notice document, kept fresh on a schedule, and the dismissals remembered across runs. */
export function useRemoteNotices({ immediate = false, base = noticeApiBase() }: RemoteNoticesOptions = {}) {
  const [doc, setDoc] = useState<NoticeDocument>(EMPTY);
  const [dismissed, setDismissed] = useState<string[]>(() => readDismissed(storage()));
  const lastStartedAt = useRef(0);

  const refresh = useCallback(
    async (force: boolean, alive: () => boolean = () => true) => {
      // No service configured: not a single request.
      if (base === '' || typeof fetch !== 'function') return;
      const now = Date.now();
      if (!requestDue(force, now, lastStartedAt.current)) return;
      lastStartedAt.current = now;
      try {
        const url = bootstrapUrl(base, APP_VERSION, detectPlatform(typeof navigator === 'undefined' ? undefined : navigator));
        const res = await fetch(url, { headers: { Accept: 'application/json' } });
        if (!res.ok) return;
        const next = readNoticeDocument(await res.json());
        if (next && alive()) setDoc(next);
      } catch {
        // unreachable, slow or malformed: keep what is shown
      }
    },
    [base],
  );

  useEffect(() => {
    let mounted = true;
    const alive = () => mounted;
    const first = setTimeout(() => void refresh(true, alive), immediate ? 0 : FIRST_REQUEST_MS);
    const periodic = setInterval(() => void refresh(true, alive), PERIODIC_REQUEST_MS);
    const onFocus = () => void refresh(false, alive);
    window.addEventListener('focus', onFocus);
    return () => {
      mounted = false;
      clearTimeout(first);
      clearInterval(periodic);
      window.removeEventListener('focus', onFocus);
    };
  }, [immediate, refresh]);

  const dismiss = useCallback((id: string) => {
    setDismissed((list) => {
      const next = addDismissed(list, id);
      writeDismissed(storage(), next);
      return next;
    });
  }, []);

  const shown = useMemo(() => chooseNotice(doc, new Set(dismissed)), [doc, dismissed]);
  return { shown, dismiss, refresh: () => refresh(true) };
}

export interface RemoteNoticeBarProps {
  theme: 'dark' | 'light';
  immediate?: boolean;
}

/** The one-line bar under the top bar: an announcement or a release offer. */
export function RemoteNoticeBar({ theme, immediate }: RemoteNoticeBarProps) {
  const { shown, dismiss } = useRemoteNotices({ immediate });
  if (!shown) return null;
  return <NoticePill notice={shown} light={theme === 'light'} onDismiss={dismiss} />;
}

function NoticePill({ notice, light, onDismiss }: { notice: ShownNotice; light: boolean; onDismiss: (id: string) => void }) {
  const stop = (e: { stopPropagation: () => void }) => e.stopPropagation();
  return (
    <div
      role="status"
      aria-live="polite"
      data-testid="remote-notice-bar"
      data-notice-id={notice.id}
      className={`nuvra-surface fixed left-1/2 top-[66px] z-[1500] flex max-w-[576px] -translate-x-1/2 items-center gap-2 rounded-full border px-3 py-1.5 text-xs shadow-2xl backdrop-blur-md ${
        light ? 'border-black/10 bg-white/95 text-zinc-900' : 'border-white/[0.12] bg-[#121218]/95 text-zinc-100'
      }`}
      onMouseDown={stop}
      onDoubleClick={stop}
    >
      <span className="h-2 w-2 shrink-0 rounded-full" style={{ background: notice.dotColor }} />
      <span className="min-w-0 truncate">
        <span className="font-semibold">{notice.title}</span>
        {notice.text && <span className="ml-1.5 opacity-60">{notice.text}</span>}
      </span>
      {notice.link && (
        // The web view never leaves the app's page, and its guard refuses
        // outside links: the host opens them in the user's browser instead.
        <button
          type="button"
          className={`shrink-0 font-bold text-[#b289ef] hover:underline ${light ? 'hover:text-[#7c3aed]' : 'hover:text-[#d99eff]'}`}
          title={notice.link.url}
          onClick={() => void openExternalUrl(notice.link!.url).catch(() => {})}
        >
          {notice.link.label}
        </button>
      )}
      {notice.dismissible && (
        <button
          type="button"
          aria-label="Dismiss announcement"
          className="shrink-0 opacity-50 hover:opacity-100"
          onClick={() => onDismiss(notice.id)}
        >
          <SvgIcon name="close" size={13} />
        </button>
      )}
    </div>
  );
}
