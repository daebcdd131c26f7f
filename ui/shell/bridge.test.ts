import { Blob as NodeBlob } from 'node:buffer';
import { URL as NodeURL } from 'node:url';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  fetchRemoteImage,
  getCliInfo,
  getExtensionFolderPath,
  installCliWrapper,
  isDesktopHost,
  loadBoardState,
  openCliFolder,
  openExtensionFolder,
  saveBoardState,
  saveFileWithDialog,
  saveFileWithDialogOutcome,
} from './bridge';
import { installFakeHost } from './bridgeTestHost';

interface Download {
  href: string;
  download: string;
  attached: boolean;
}

let downloads: Download[];

beforeEach(() => {
  localStorage.clear();
  downloads = [];
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    downloads.push({ href: this.href, download: this.download, attached: document.body.contains(this) });
  });
});

afterEach(() => {
  delete window.__NUVRA_HOST__;
});

describe('without the desktop host', () => {
  it('is not the desktop host', () => {
    expect(isDesktopHost()).toBe(false);
  });

  it.each([
    ['getExtensionFolderPath', getExtensionFolderPath, 'nuvra/resources/extension'],
    ['openExtensionFolder', openExtensionFolder, 'nuvra/resources/extension'],
    ['openCliFolder', openCliFolder, 'nuvra/resources/cli/nuvra-cli.mjs'],
  ])('%s answers the relative resource path', async (_name, call, expected) => {
    await expect(call()).resolves.toBe(expected);
  });

  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36', 'windows'],
    ['something with WIN in capitals', 'windows'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15', 'macos'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36', 'macos'],
  ])('reports a fixed CliInfo for %j', async (userAgent, platform) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(userAgent);
    const expected = {
      endpoint: 'http://127.0.0.1:48123',
      scriptPath: 'nuvra/resources/cli/nuvra-cli.mjs',
      installedBinPath: '~/.local/bin/nuvra',
      isInstalled: false,
      platform,
    };
    await expect(getCliInfo()).resolves.toEqual(expected);
    await expect(installCliWrapper()).resolves.toEqual(expected);
  });

  it('keeps a remote image at its address', async () => {
    await expect(fetchRemoteImage('https://example.com/a.png')).resolves.toBe('https://example.com/a.png');
  });

  it('saves a file as a browser download and never answers cancelled', async () => {
    await expect(saveFileWithDialog('board.json', 'blob:nuvra://localhost/x', 'json')).resolves.toBe(true);
    expect(downloads).toEqual([{ href: 'blob:nuvra://localhost/x', download: 'board.json', attached: true }]);
    expect(document.querySelectorAll('a')).toHaveLength(0);
  });

  it('keeps the board in the four single-board keys', async () => {
    const items = [{ id: 'a', kind: 'node', x: 1, y: 2, w: 3, h: 4 }] as const;
    await saveBoardState({ items: [...items], title: 'Mine', theme: 'light' });
    expect(localStorage.getItem('nuvra_board_connections')).toBe('[]');
    expect(localStorage.getItem('nuvra_project_boards')).toBeNull();

    await expect(loadBoardState()).resolves.toEqual({ items: [...items], title: 'Mine', theme: 'light', connections: [] });
  });

  it.each<[string, Record<string, string>, unknown]>([
    ['nothing stored', {}, null],
    ['only a title', { nuvra_board_title: '' }, { items: [], title: 'Untitled', theme: 'dark', connections: [] }],
    ['broken items', { nuvra_board_items: '[oops' }, null],
  ])('loads %s from browser storage', async (_name, stored, expected) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    await expect(loadBoardState()).resolves.toEqual(expected);
  });
});

describe('with the desktop host', () => {
  it('loads the board file and answers nothing when there is none or it fails', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const answers: Array<() => unknown> = [
      () => ({ content: '{"title":"Disk","items":[],"projectName":"P","activeBoardId":"board-1"}', revision: 0, isRecovered: false }),
      () => null,
      () => Promise.reject('Storage error: Board file is corrupt and no valid rolling backups could be recovered'),
      () => ({ content: 'not json', revision: 0, isRecovered: false }),
    ];
    const host = installFakeHost(() => answers.shift()!());

    await expect(loadBoardState()).resolves.toEqual({
      title: 'Disk', items: [], theme: 'dark', connections: [], projectName: 'P', activeBoardId: 'board-1',
    });
    await expect(loadBoardState()).resolves.toBeNull();
    await expect(loadBoardState()).resolves.toBeNull();
    await expect(loadBoardState()).resolves.toBeNull();
    expect(host.sent('load_board_state')[0].args).toEqual({});
    expect(error).toHaveBeenCalledTimes(2);
  });

  it('sends the project file as jsonContent and answers a rejection with the host\'s text', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const host = installFakeHost(() => Promise.reject('Storage error: Invalid target path'));
    await expect(saveBoardState({ items: [], title: 'T', theme: 'dark' })).resolves.toBe('Storage error: Invalid target path');
    const sent = JSON.parse(host.sent('save_board_state')[0].args.jsonContent as string);
    expect(sent).toMatchObject({ schemaVersion: '1.0.0', id: 'nuvra-board-current', title: 'T' });
    expect(error).toHaveBeenCalledWith(expect.any(String), 'Storage error: Invalid target path');
  });

  it('falls back to the address when the host cannot fetch an image', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const host = installFakeHost(() => Promise.reject('Security violation: private address'));
    await expect(fetchRemoteImage('https://10.0.0.1/a.png')).resolves.toBe('https://10.0.0.1/a.png');
    expect(host.sent('fetch_remote_image')[0].args).toEqual({ url: 'https://10.0.0.1/a.png' });
    expect(warn).toHaveBeenCalledWith('Native image fetch failed, falling back to original URL:', 'Security violation: private address');
  });

  it('writes the chosen path with the data read from a blob URL', async () => {
    const blobUrl = NodeURL.createObjectURL(new NodeBlob(['{"a":1}'], { type: 'application/json' }) as never);
    const host = installFakeHost((command) => (command === 'plugin:dialog|save' ? '/home/u/board.json' : null));
    try {
      await expect(saveFileWithDialogOutcome('board.json', blobUrl, 'json')).resolves.toBe('saved');
    } finally {
      NodeURL.revokeObjectURL(blobUrl);
    }
    expect(host.calls.map((c) => [c.command, c.args])).toEqual([
      ['plugin:dialog|save', { options: { defaultPath: 'board.json', filters: [{ name: 'JSON', extensions: ['json'] }] } }],
      ['write_export_file', { destinationPath: '/home/u/board.json', dataUrl: `data:application/json;base64,${btoa('{"a":1}')}` }],
    ]);
    expect(downloads).toEqual([]);
  });

  it('answers false and writes nothing when the dialog is cancelled', async () => {
    const host = installFakeHost(() => null);
    await expect(saveFileWithDialog('shot.png', 'data:image/png;base64,AAAA', 'png')).resolves.toBe(false);
    expect(host.calls.map((c) => c.command)).toEqual(['plugin:dialog|save']);
    expect(downloads).toEqual([]);
  });

  it.each<[string, string, (command: string) => unknown, number]>([
    ['the write is refused', 'data:image/png;base64,AAAA', (c) => (c === 'plugin:dialog|save' ? '/x/shot.exe' : Promise.reject('Security violation: extension')), 1],
    ['the dialog fails', 'data:image/png;base64,AAAA', () => Promise.reject('dialog failed'), 0],
    ['the blob URL was revoked', 'blob:nodedata:00000000-0000-0000-0000-000000000000', () => '/x/shot.png', 0],
  ])('offers the passed URL as a download when %s', async (_name, url, handler, writes) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const host = installFakeHost(handler);
    await expect(saveFileWithDialogOutcome('shot.png', url, 'png')).resolves.toBe('downloaded');
    expect(downloads).toEqual([{ href: url, download: 'shot.png', attached: true }]);
    expect(error.mock.calls[0][0]).toBe('Native export failed, falling back to browser download:');
    expect(host.sent('write_export_file')).toHaveLength(writes);
  });

  it.each([
    ['getCliInfo', getCliInfo, 'get_cli_info'],
    ['installCliWrapper', installCliWrapper, 'install_cli_wrapper'],
    ['openCliFolder', openCliFolder, 'open_cli_folder'],
    ['getExtensionFolderPath', getExtensionFolderPath, 'get_extension_folder_path'],
    ['openExtensionFolder', openExtensionFolder, 'open_extension_folder'],
  ])('%s passes the host answer and its failure on', async (_name, call, command) => {
    let fail = false;
    const host = installFakeHost(() => (fail ? Promise.reject('Generic error: nope') : 'answer'));
    await expect((call as () => Promise<unknown>)()).resolves.toBe('answer');
    fail = true;
    await expect((call as () => Promise<unknown>)()).rejects.toBe('Generic error: nope');
    expect(host.calls.map((c) => [c.command, c.args])).toEqual([
      [command, {}],
      [command, {}],
    ]);
  });
});
