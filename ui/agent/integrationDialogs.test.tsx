import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialBoardState, useBoardStore } from '../board/store';
import { initialWith } from '../board/storeTestKit';
import type { CliInfo } from '../board/types';
import { deferred, installFakeHost, type FakeHost } from '../shell/bridgeTestHost';
import { AgentCliDialog } from './AgentCliDialog';
import { ExtensionSetupDialog } from './ExtensionSetupDialog';
import { agentPrompt, fileManagerForUserAgent } from './integrationProfiles';

const INFO: CliInfo = {
  endpoint: 'http://127.0.0.1:48123',
  scriptPath: '/home/u/.local/share/app/cli/nuvra-cli.mjs',
  installedBinPath: '/home/u/.local/bin/nuvra',
  isInstalled: false,
  platform: 'linux',
};

const toast = vi.fn();
let host: FakeHost | null = null;

beforeEach(() => {
  toast.mockClear();
  useBoardStore.setState({ ...initialBoardState(initialWith()) });
});
afterEach(() => {
  host?.remove();
  host = null;
});

describe('agentPrompt', () => {
  it.each([
    ['not installed: node and the quoted script path', false, 'node "/a b/nuvra-cli.mjs" status'],
    ['installed: the wrapper by name', true, 'nuvra status'],
  ])('%s', (_name, isInstalled, statusLine) => {
    const info = { ...INFO, scriptPath: '/a b/nuvra-cli.mjs', isInstalled };
    const text = agentPrompt('claude-code', info);
    expect(text.split('\n')[0]).toBe('# Nuvra Canvas Tool for Claude Code');
    expect(text).toContain(`- Check connection: \`${statusLine}\``);
    expect(text.endsWith('then apply changes directly to the canvas.')).toBe(true);
    expect(agentPrompt('custom', info).split('\n')[4]).toBe(statusLine);
  });

  it('gives "custom" the two-option text with the curl example, and an unknown id the generic name', () => {
    const custom = agentPrompt('custom', INFO).split('\n');
    expect(custom).toHaveLength(17);
    expect(custom[14]).toBe('curl -X POST http://127.0.0.1:48123/api/agent/command \\');
    expect(custom[15]).toBe('  -H "Content-Type: application/json" \\');
    expect(agentPrompt('nobody', INFO).split('\n')[0]).toBe('# Nuvra Canvas Tool for AI Agent');
  });
});

function hostWith(overrides: Record<string, (args: Record<string, unknown>) => unknown>) {
  host = installFakeHost((command, args) => {
    const answer = overrides[command];
    if (answer) return answer(args);
    if (command === 'get_cli_info') return INFO;
    if (command === 'get_companion_status') return { listening: true, state: 'listening' };
    return null;
  });
  return host;
}

const openAgentDialog = () =>
  render(<AgentCliDialog isOpen theme="dark" onClose={() => {}} showToast={toast} />);

describe('agent dialog', () => {
  it('shows the host\'s message when the install fails', async () => {
    hostWith({
      install_cli_wrapper: () => {
        throw 'Filesystem I/O error: Permission denied';
      },
    });
    openAgentDialog();
    fireEvent.click(await screen.findByRole('button', { name: 'Install CLI' }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith('CLI install failed: Filesystem I/O error: Permission denied'));
    expect(screen.getByRole('button', { name: 'Install CLI' })).not.toHaveProperty('disabled', true);
  });

  it('ignores a second press while the install runs, then shows the installed state', async () => {
    const pending = deferred<CliInfo>();
    const h = hostWith({ install_cli_wrapper: () => pending.promise });
    openAgentDialog();
    fireEvent.click(await screen.findByRole('button', { name: 'Install CLI' }));
    fireEvent.click(screen.getByRole('button', { name: 'Installing...' }));
    await act(async () => pending.resolve({ ...INFO, isInstalled: true }));
    expect(h.sent('install_cli_wrapper')).toHaveLength(1);
    expect(await screen.findByRole('button', { name: 'CLI Installed' })).toBeTruthy();
    expect(toast).toHaveBeenCalledWith('Installed nuvra CLI at /home/u/.local/bin/nuvra');
    expect(screen.getByTestId('agent-cli-script').textContent).toContain('`nuvra status`');
  });

  it.each([
    ['listening', { listening: true, state: 'listening' }, 'Bridge live', 1, 'Test node added via OpenCode bridge!'],
    [
      'the port was taken',
      { listening: false, state: 'failed', error: 'Address already in use' },
      'Bridge offline (Address already in use)',
      0,
      'Bridge offline: agents cannot reach http://127.0.0.1:48123',
    ],
  ])('when %s the status row and the test button tell the truth', async (_name, status, row, nodes, notice) => {
    hostWith({ get_companion_status: () => status });
    openAgentDialog();
    await waitFor(() => expect(screen.getByTestId('agent-bridge-status').textContent).toContain(row));
    fireEvent.click(screen.getByRole('button', { name: 'Test Canvas' }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith(notice));
    expect(useBoardStore.getState().items).toHaveLength(nodes);
  });

  it('names the file manager "Files" on Linux and switches the text with the agent tab', async () => {
    hostWith({});
    openAgentDialog();
    fireEvent.click(await screen.findByRole('button', { name: 'Files' }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith('Opened CLI script in Files'));
    fireEvent.click(screen.getByRole('tab', { name: 'Custom AI Agent' }));
    expect(screen.getByTestId('agent-cli-script').textContent).toContain('## Option B');
  });
});

describe('extension dialog', () => {
  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'Files'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'Explorer'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'Finder'],
  ])('%s opens in %s', (ua, files) => {
    expect(fileManagerForUserAgent(ua)).toBe(files);
  });

  it('shows the folder the host answers and opens it in the file manager', async () => {
    const h = hostWith({
      get_extension_folder_path: () => '/data/Nuvra-Browser-Extension',
      open_extension_folder: () => '/data/Nuvra-Browser-Extension',
    });
    render(<ExtensionSetupDialog isOpen theme="light" onClose={() => {}} showToast={toast} />);
    await waitFor(() => expect(screen.getByTestId('extension-folder-path').textContent).toBe('/data/Nuvra-Browser-Extension'));
    fireEvent.click(screen.getByRole('button', { name: /^Open in / }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith(expect.stringMatching(/^Opened Nuvra-Browser-Extension in /)));
    expect(h.sent('open_extension_folder')).toHaveLength(1);
    fireEvent.click(screen.getByRole('tab', { name: 'Firefox' }));
    expect(screen.getByRole('img').getAttribute('aria-label')).toBe('Select manifest.json from Nuvra-Browser-Extension in Firefox');
    expect(screen.getByText('Select manifest.json')).toBeTruthy();
  });

  it('Escape and a press on the backdrop close it; a press inside does not', () => {
    const onClose = vi.fn();
    render(<ExtensionSetupDialog isOpen theme="dark" onClose={onClose} showToast={toast} />);
    fireEvent.mouseDown(screen.getByRole('dialog'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByRole('dialog').parentElement!);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
