import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, installFakeHost, type FakeHost } from '../shell/bridgeTestHost';
import { cssFontFamily, fallbackFontFamilies, loadFontList, normalizeFontList, resetFontListCache } from './fontList';

let host: FakeHost | null = null;

beforeEach(() => resetFontListCache());
afterEach(() => {
  host?.remove();
  host = null;
  vi.restoreAllMocks();
  delete (window as { queryLocalFonts?: unknown }).queryLocalFonts;
});

describe('normalizeFontList', () => {
  it('cleans white space, keeps the first of names equal but for case, and drops empty names', () => {
    expect(normalizeFontList(['  Noto \t Sans ', 'b', 'B', '', '   ', 'a', 'noto sans'])).toEqual(['a', 'b', 'Noto Sans']);
  });

  it('sorts the same under a POSIX locale, where the page compares strings by code unit', () => {
    // WebKitGTK's localeCompare follows the process locale; under POSIX it is ordinal.
    vi.spyOn(String.prototype, 'localeCompare').mockImplementation(function (this: string, other: string) {
      return this < other ? -1 : this > other ? 1 : 0;
    });
    expect(normalizeFontList(['B', 'a', 'c', 'Ä'])).toEqual(['a', 'Ä', 'B', 'c']);
  });
});

describe('loadFontList', () => {
  it('takes the host list, then browser font access, then the built-in list', async () => {
    host = installFakeHost(() => ['b', 'B', 'a']);
    expect(await loadFontList()).toEqual({ fonts: ['a', 'b'], source: 'host' });

    resetFontListCache();
    host.remove();
    host = installFakeHost(() => {
      throw 'Filesystem I/O error: fontconfig could not list the installed fonts';
    });
    (window as { queryLocalFonts?: unknown }).queryLocalFonts = async () => [{ family: 'Inter' }, { family: 'Inter' }];
    expect(await loadFontList()).toEqual({ fonts: ['Inter'], source: 'browser' });

    resetFontListCache();
    (window as { queryLocalFonts?: unknown }).queryLocalFonts = async () => {
      throw new DOMException('refused', 'SecurityError');
    };
    const fallback = await loadFontList();
    expect(fallback.source).toBe('fallback');
    expect(fallback.fonts).toHaveLength(fallbackFontFamilies.length);
  });

  it('answers from the cache until a forced load asks the sources again', async () => {
    let answer = ['Old'];
    host = installFakeHost(() => answer);
    await loadFontList();
    answer = ['New'];
    expect((await loadFontList()).fonts).toEqual(['Old']);
    expect((await loadFontList(true)).fonts).toEqual(['New']);
    expect(host.sent('list_system_fonts')).toHaveLength(2);
  });

  it('leaves the newest answer in the cache when a forced refresh overlaps an earlier load', async () => {
    const answers = [deferred<string[]>(), deferred<string[]>()];
    let call = 0;
    host = installFakeHost(() => answers[call++].promise);
    const opening = loadFontList();
    const refresh = loadFontList(true);
    // The refresh's answer is ready first, the opening's older one after it.
    answers[1].resolve(['New']);
    await new Promise((r) => setTimeout(r, 0));
    answers[0].resolve(['Old']);
    await Promise.all([opening, refresh]);
    expect((await refresh).fonts).toEqual(['New']);
    expect((await loadFontList()).fonts).toEqual(['New']);
  });

  it('joins a load in flight instead of asking the host twice', async () => {
    const answer = deferred<string[]>();
    host = installFakeHost(() => answer.promise);
    const first = loadFontList();
    const second = loadFontList();
    answer.resolve(['Inter']);
    expect(await first).toEqual(await second);
    expect(host.sent('list_system_fonts')).toHaveLength(1);
  });
});

describe('cssFontFamily', () => {
  it.each([
    ['Courier 10,12,15'],
    // jsdom's style parser cannot read an escaped double quote back; the real
    // app's end-to-end test draws such a name in WebKit.
    ["O'Brien Sans"],
    ['Back\\slash'],
    ['DejaVu Serif'],
  ])('keeps %s one family in a CSS font list', (family) => {
    const probe = document.createElement('span');
    probe.style.fontFamily = cssFontFamily(family);
    expect(probe.style.fontFamily).not.toBe('');
    // The browser's own parse gives the family back whole, then the generic fallback.
    const parsed = probe.style.fontFamily;
    const first = parsed.slice(0, parsed.lastIndexOf(','));
    expect(JSON.parse(first.trim())).toBe(family);
  });
});
