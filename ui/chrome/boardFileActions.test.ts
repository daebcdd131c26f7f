import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useBoardStore } from '../board/store';
import { deferred, installFakeHost } from '../shell/bridgeTestHost';
import { saveBoardFile } from './boardFileActions';

describe('Save Board', () => {
  const created: string[] = [];
  const revoked: string[] = [];

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    created.length = 0;
    revoked.length = 0;
    // A data URL stands in for the object URL: the test host cannot read a blob URL.
    URL.createObjectURL = vi.fn(() => {
      created.push(`data:application/json,${created.length}`);
      return created[created.length - 1];
    });
    URL.revokeObjectURL = vi.fn((url: string) => void revoked.push(url));
    useBoardStore.setState({ title: 'Plans / Q3', items: [], connections: [] });
  });
  afterEach(() => {
    delete window.__NUVRA_HOST__;
    vi.clearAllTimers();
    vi.useRealTimers();
  });

  it('keeps the URL alive while the dialog is open, however long, and revokes it once the save is done', async () => {
    const dialog = deferred<string | null>();
    const host = installFakeHost((command) => (command === 'plugin:dialog|save' ? dialog.promise : null));
    const toasts: string[] = [];
    const saving = saveBoardFile((t) => toasts.push(t));

    await vi.advanceTimersByTimeAsync(60_000);
    expect(revoked).toEqual([]);
    dialog.resolve('/home/u/plans.json');
    await saving;

    expect(host.sent('plugin:dialog|save')[0].args).toMatchObject({ options: { defaultPath: 'plans-q3-board.json' } });
    expect(host.sent('write_export_file')[0].args).toEqual({ destinationPath: '/home/u/plans.json', dataUrl: created[0] });
    expect(revoked).toEqual(created);
    expect(toasts).toEqual(['Exported board file']);
  });

  it.each<[string, (command: string) => unknown, string[]]>([
    ['a cancelled dialog', () => null, []],
    [
      'a refused write',
      (c) => (c === 'plugin:dialog|save' ? '/x/plans.exe' : Promise.reject('Security violation: extension')),
      ['Could not save there: plans-q3-board.json went to your Downloads folder'],
    ],
  ])('after %s: revokes the URL and reports how the save ended', async (_name, handler, expected) => {
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    installFakeHost(handler);
    const toasts: string[] = [];
    await saveBoardFile((t) => toasts.push(t));
    expect(toasts).toEqual(expected);
    expect(revoked).toEqual(created);
    vi.restoreAllMocks();
  });
});
