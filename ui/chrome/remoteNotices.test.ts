import { describe, expect, it } from 'vitest';
import {
  addDismissed,
  bootstrapUrl,
  chooseNotice,
  detectPlatform,
  DISMISSED_NOTICES_KEY,
  httpsLink,
  noticeApiBase,
  noticeKindColors,
  readDismissed,
  readNoticeDocument,
  requestDue,
  type NoticeDocument,
  type ReleaseInfo,
  type RemoteNotice,
} from './remoteNotices';

const msg = (id: string, extra: Partial<RemoteNotice> = {}): RemoteNotice => ({ id, title: `T ${id}`, kind: 'info', ...extra });
const release = (extra: Partial<ReleaseInfo> = {}): ReleaseInfo => ({
  version: '1.3.0',
  notes: 'Faster boards',
  downloadUrl: 'https://nuvra.example/dl/1.3.0',
  ...extra,
});
const doc = (messages: RemoteNotice[], latestRelease: ReleaseInfo | null = null, updateAvailable = latestRelease !== null): NoticeDocument => ({
  messages,
  latestRelease,
  updateAvailable,
});

describe('readNoticeDocument', () => {
  it.each([
    ['"ok" false', { ok: false, messages: [msg('a')] }, null],
    ['"ok" missing', { messages: [msg('a')] }, null],
    ['not an object', 'hello', null],
    ['messages not an array', { ok: true, messages: { a: 1 } }, doc([])],
    ['an update without a release', { ok: true, messages: [], latestRelease: null, updateAvailable: true }, doc([], null, false)],
    ['a release without an update', { ok: true, latestRelease: release(), updateAvailable: false }, doc([], release(), false)],
  ])('%s', (_n, json, expected) => expect(readNoticeDocument(json)).toEqual(expected));
});

describe('choosing the notice', () => {
  const none = new Set<string>();
  const cases: [string, NoticeDocument, string[], string | null, boolean | null][] = [
    ['nothing to show hides the bar', doc([]), [], null, null],
    ['the first visible message', doc([msg('a'), msg('b')]), ['a'], 'b', true],
    ['a pinned message shows although dismissed, without dismiss', doc([msg('p', { isPinned: true })]), ['p'], 'p', false],
    ['a non-mandatory release waits behind a message', doc([msg('a')], release()), [], 'a', true],
    ['and shows once the message is dismissed', doc([msg('a')], release()), ['a'], 'release_1.3.0', true],
    ['a dismissed release stays away', doc([], release()), ['release_1.3.0'], null, null],
    ['a mandatory release shows although dismissed, before a pinned message', doc([msg('p', { isPinned: true })], release({ isMandatory: true })), ['release_1.3.0'], 'release_1.3.0', false],
    ['no release notice without "updateAvailable"', doc([], release(), false), [], null, null],
  ];
  it.each(cases)('%s', (_n, d, dismissed, id, dismissible) => {
    const shown = chooseNotice(d, new Set(dismissed));
    expect(shown?.id ?? null).toBe(id);
    expect(shown?.dismissible ?? null).toBe(dismissible);
  });

  it('a release notice: title, notes, emerald dot, "Download" to the download or else the page', () => {
    const shown = chooseNotice(doc([], release()), none);
    expect(shown).toEqual({
      id: 'release_1.3.0',
      title: 'Nuvra 1.3.0 is available',
      text: 'Faster boards',
      dotColor: noticeKindColors.update,
      link: { url: 'https://nuvra.example/dl/1.3.0', label: 'Download' },
      dismissible: true,
    });
    const page = chooseNotice(doc([], release({ downloadUrl: '', downloadPageUrl: 'https://nuvra.example/releases' })), none);
    expect(page?.link).toEqual({ url: 'https://nuvra.example/releases', label: 'Download' });
  });

  it.each([
    ['https', { ctaUrl: 'https://nuvra.example/news', ctaLabel: 'Read' }, { url: 'https://nuvra.example/news', label: 'Read' }],
    ['no label', { ctaUrl: 'https://nuvra.example/news', ctaLabel: '' }, { url: 'https://nuvra.example/news', label: 'Open' }],
    ['http', { ctaUrl: 'http://nuvra.example/news' }, null],
    ['javascript', { ctaUrl: 'javascript:alert(1)' }, null],
    ['not a URL', { ctaUrl: 'nuvra.example/news' }, null],
  ])('a message link with %s', (_n, extra, link) => {
    expect(chooseNotice(doc([msg('a', extra)]), none)?.link).toEqual(link);
  });

  it.each([
    ['info', noticeKindColors.info],
    ['warning', noticeKindColors.warning],
    ['celebration', noticeKindColors.celebration],
    ['party', '#b289ef'],
    ['toString', '#b289ef'],
  ])('kind %s has the dot %s', (kind, colour) => {
    expect(chooseNotice(doc([msg('a', { kind })]), none)?.dotColor).toBe(colour);
  });
});

describe('dismissed ids', () => {
  const store = (value: string | null) => ({ getItem: (k: string) => (k === DISMISSED_NOTICES_KEY ? value : null) });
  it.each([
    ['missing', null, []],
    ['not JSON', '{oops', []],
    ['not an array', '{"a":1}', []],
    ['mixed entries', '["a", 3, null, "b"]', ['a', 'b']],
  ])('%s storage reads as %j', (_n, value, ids) => expect(readDismissed(store(value))).toEqual(ids));

  it('a known id keeps its place; the 101st drops the oldest', () => {
    expect(addDismissed(['a', 'b'], 'a')).toEqual(['a', 'b']);
    const full = Array.from({ length: 100 }, (_, i) => `n${i}`);
    const next = addDismissed(full, 'new');
    expect([next.length, next[0], next[99]]).toEqual([100, 'n1', 'new']);
  });
});

describe('the request', () => {
  it.each([
    [{ platform: 'Win32', userAgent: 'Mozilla/5.0 (Windows NT 10.0)' }, 'windows'],
    [{ platform: 'MacIntel', userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) Darwin' }, 'macos'],
    [{ platform: 'MacIntel', userAgent: 'Mozilla/5.0 (Macintosh)' }, 'macos'],
    [{ platform: 'Linux x86_64', userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15' }, 'linux'],
    [undefined, 'macos'],
  ])('%j is %s', (nav, word) => expect(detectPlatform(nav)).toBe(word));

  it('goes to the base with the encoded version and the platform', () => {
    expect(bootstrapUrl('https://n.example/p', '1.2.1+b 2', 'linux')).toBe(
      'https://n.example/p/api/app/bootstrap?version=1.2.1%2Bb%202&platform=linux',
    );
  });

  it.each([
    ['__NUVRA_NOTICE_API_BASE__', ''],
    ['', ''],
    ['https://n.example/api//', 'https://n.example/api'],
    ['http://127.0.0.1:4000', 'http://127.0.0.1:4000'],
  ])('the document base %j reads as %j', (content, base) => {
    const d = document.implementation.createHTMLDocument('');
    d.head.innerHTML = `<meta name="nuvra-notice-api-base" content="${content}">`;
    expect(noticeApiBase(d)).toBe(base);
  });

  it.each([
    [true, 1000, 900, true],
    [false, 300_000, 0, true],
    [false, 299_999, 0, false],
    [false, 600_000, 400_000, false],
  ])('forced %s at %s after a start at %s: %s', (force, now, last, due) => expect(requestDue(force, now, last)).toBe(due));

  it('httpsLink accepts https only', () => {
    expect([httpsLink('https://a.example'), httpsLink('HTTPS://a.example'), httpsLink('ftp://a'), httpsLink(7)]).toEqual([
      'https://a.example',
      'HTTPS://a.example',
      null,
      null,
    ]);
  });
});
