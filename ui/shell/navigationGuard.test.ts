import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installNavigationGuard, isNavigationAllowed } from './navigationGuard';

describe('isNavigationAllowed', () => {
  it.each([
    ['#section', true],
    ['', false],
    ['   ', false],
    ['relative/page.html', true],
    ['/index.html', true],
    ['nuvra://localhost/index.html', true],
    ['ipc://localhost/cmd', true],
    ['asset://localhost/%2Fa.png', true],
    ['https://nuvra.localhost/x', true],
    ['HTTPS://NUVRA.LOCALHOST:8443/x?y#z', true],
    ['http://127.0.0.1:48123', false],
    ['https://example.com/', false],
    // Protocol-relative links keep the page's own scheme, which only serves the embedded page.
    ['//example.com/path', true],
    ['https://nuvra.localhost.example.com/', false],
    ['javascript:alert(1)', false],
    [' javascript:alert(1)', false],
    ['java\nscript:alert(1)', false],
    ['data:text/html,hi', false],
    ['blob:nuvra://localhost/abc', false],
    ['file:///etc/passwd', false],
    ['mailto:a@b.c', false],
    ['http://[::1', false],
  ])('%j -> %s', (text, allowed) => {
    expect(isNavigationAllowed(text, 'nuvra://localhost/index.html')).toBe(allowed);
  });
});

describe('installNavigationGuard', () => {
  let remove: () => void;
  let openSpy: ReturnType<typeof vi.fn>;

  beforeEach(() => {
    openSpy = vi.fn(() => ({}) as Window);
    window.open = openSpy as unknown as typeof window.open;
    remove = installNavigationGuard();
  });
  afterEach(() => {
    remove();
    document.body.innerHTML = '';
  });

  function clickLink(attrs: Record<string, string>): { defaultPrevented: boolean; reachedElement: boolean } {
    const a = document.createElement('a');
    for (const [k, v] of Object.entries(attrs)) a.setAttribute(k, v);
    const span = document.createElement('span');
    a.appendChild(span);
    document.body.appendChild(a);
    let reachedElement = false;
    a.addEventListener('click', () => (reachedElement = true));
    const ev = new MouseEvent('click', { bubbles: true, cancelable: true });
    span.dispatchEvent(ev);
    return { defaultPrevented: ev.defaultPrevented, reachedElement };
  }

  it('stops clicks on outside links before any handler and warns', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const r = clickLink({ href: 'https://example.com/' });
    expect(r).toEqual({ defaultPrevented: true, reachedElement: false });
    expect(warn).toHaveBeenCalledWith('[DesktopSecurity] Prevented external navigation to: https://example.com/');
  });

  it.each([
    [{ href: '#top' }],
    [{ href: 'nuvra://localhost/other.html' }],
    [{}],
    [{ href: 'blob:nuvra://localhost/1', download: 'board.png' }],
    [{ href: 'data:image/png;base64,AAAA', download: 'board.png' }],
  ])('leaves %j alone', (attrs) => {
    expect(clickLink(attrs)).toEqual({ defaultPrevented: false, reachedElement: true });
  });

  it('resolves relative links against the page itself (here a plain web origin, so refused)', () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(window.location.protocol).toBe('http:');
    expect(clickLink({ href: 'relative.html' }).defaultPrevented).toBe(true);
  });

  it('refuses blob and data links that are not downloads', () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(clickLink({ href: 'data:text/html,x' }).defaultPrevented).toBe(true);
  });

  it('window.open answers null for outside URLs and passes the rest through', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(window.open('https://example.com/')).toBeNull();
    expect(warn).toHaveBeenCalledWith('[DesktopSecurity] Blocked window.open to external URL: https://example.com/');
    expect(openSpy).not.toHaveBeenCalled();
    window.open();
    window.open('#x', '_self', 'noopener');
    expect(openSpy).toHaveBeenCalledTimes(2);
    expect(openSpy).toHaveBeenLastCalledWith('#x', '_self', 'noopener');
  });

  it('keeps drops from being opened by the web view', () => {
    for (const type of ['dragover', 'drop']) {
      const ev = new Event(type, { bubbles: true, cancelable: true });
      document.body.dispatchEvent(ev);
      expect(ev.defaultPrevented).toBe(true);
    }
  });

  it('blocks developer-tools keys and the context menu outside editable text', () => {
    const keys = [{ key: 'F12' }, { key: 'I', ctrlKey: true, shiftKey: true }, { key: 'u', ctrlKey: true }];
    for (const init of keys) {
      const ev = new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true });
      document.body.dispatchEvent(ev);
      expect(ev.defaultPrevented).toBe(true);
    }
    const plain = new KeyboardEvent('keydown', { key: 'i', bubbles: true, cancelable: true });
    document.body.dispatchEvent(plain);
    expect(plain.defaultPrevented).toBe(false);

    const menu = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.body.dispatchEvent(menu);
    expect(menu.defaultPrevented).toBe(true);
    const input = document.createElement('textarea');
    document.body.appendChild(input);
    const inText = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    input.dispatchEvent(inText);
    expect(inText.defaultPrevented).toBe(false);
  });
});
