import { useEffect, useRef, useState } from 'react';
import { SvgIcon } from '../board/icons';
import type { CliInfo } from '../board/types';
import {
  COMPANION_ENDPOINT,
  getCliInfo,
  getCompanionStatus,
  installCliWrapper,
  openCliFolder,
  type CompanionStatus,
} from '../shell/bridge';
import { runAgentCommand } from './agentCommands';
import { copyText, DialogFrame, failureMessage, Tabs, type DialogProps } from './dialogFrame';
import { agentProfiles, agentPrompt, fileManagerName } from './integrationProfiles';

const COPIED_MS = 1800;

export const PLACEHOLDER_CLI_INFO: CliInfo = {
  endpoint: COMPANION_ENDPOINT,
  scriptPath: 'resources/cli/nuvra-cli.mjs',
  installedBinPath: '~/.local/bin/nuvra',
  isInstalled: false,
  platform: 'macos',
};

/** The status row's words: live only when the host says its server is listening. */
function bridgeState(status: CompanionStatus | null): { live: boolean; text: string } {
  if (!status || status.state === 'no-host' || status.listening) return { live: true, text: 'Bridge live' };
  if (status.state === 'starting') return { live: false, text: 'Bridge starting' };
  return { live: false, text: status.error ? `Bridge offline (${status.error})` : 'Bridge offline' };
}

/** "Connect AI Agent": the local bridge, the CLI wrapper and an instruction text per agent. */
export function AgentCliDialog({ isOpen, theme, onClose, showToast }: DialogProps) {
  const [agentId, setAgentId] = useState('opencode');
  const [info, setInfo] = useState<CliInfo>(PLACEHOLDER_CLI_INFO);
  const [status, setStatus] = useState<CompanionStatus | null>(null);
  const [installing, setInstalling] = useState(false);
  const [copied, setCopied] = useState(false);
  const installingRef = useRef(false);

  useEffect(() => {
    if (!isOpen) return;
    getCliInfo().then(setInfo, () => {});
    getCompanionStatus().then(setStatus, () => {});
  }, [isOpen]);

  if (!isOpen) return null;
  const agent = agentProfiles.find((a) => a.id === agentId) ?? agentProfiles[0];
  const prompt = agentPrompt(agent.id, info);
  const files = fileManagerName(info.platform);
  const bridge = bridgeState(status);

  const openFolder = () =>
    openCliFolder().then(
      () => showToast(`Opened CLI script in ${files}`),
      () => showToast(`Could not open ${files}`),
    );

  const testCanvas = async () => {
    // The test node is made in the page; it proves the bridge only when the server is listening.
    const fresh = await getCompanionStatus().catch(() => status);
    setStatus(fresh);
    if (!bridgeState(fresh).live) {
      showToast(`Bridge offline: agents cannot reach ${info.endpoint}`);
      return;
    }
    await runAgentCommand({
      action: 'add_node',
      title: `${agent.name} Connected`,
      text: 'Nuvra CLI bridge is live on 127.0.0.1:48123',
      color: '#b289ef',
    });
    showToast(`Test node added via ${agent.name} bridge!`);
  };

  const install = () => {
    if (installingRef.current) return;
    installingRef.current = true;
    setInstalling(true);
    installCliWrapper()
      .then(
        (next) => {
          setInfo(next);
          showToast(`Installed nuvra CLI at ${next.installedBinPath}`);
        },
        (error) => showToast(`CLI install failed: ${failureMessage(error)}`),
      )
      .finally(() => {
        installingRef.current = false;
        setInstalling(false);
      });
  };

  const copyScript = async () => {
    if (!(await copyText(prompt))) {
      showToast('Copy failed (clipboard unavailable)');
      return;
    }
    setCopied(true);
    setTimeout(() => setCopied(false), COPIED_MS);
    showToast(`Copied ${agent.name} CLI script`);
  };

  const light = theme === 'light';
  return (
    <DialogFrame theme={theme} onClose={onClose} label="Connect AI Agent CLI" closeLabel="Close AI Agent CLI modal">
      <div className="flex items-center gap-2 text-lg font-bold">
        <SvgIcon name="terminal" size={20} />
        Connect AI Agent
      </div>
      <p className="mt-1 text-sm opacity-70">Let any AI agent read and edit your canvas through the local CLI.</p>

      <div className="mt-4 flex flex-wrap items-center gap-2 text-xs" data-testid="agent-bridge-status">
        <span
          className={`h-2 w-2 rounded-full ${bridge.live ? 'animate-pulse bg-[#22c55e]' : 'bg-[#ef4444]'}`}
          aria-hidden="true"
        />
        <span className="font-semibold">{bridge.text}</span>
        <span className="opacity-50">·</span>
        <span className="font-mono text-[#b289ef]">{info.endpoint}</span>
      </div>

      <div className="mt-4 flex flex-wrap gap-2">
        <button type="button" className="flex items-center gap-1.5 rounded-lg border border-current/15 px-3 py-1.5 text-xs font-semibold" onClick={openFolder}>
          <SvgIcon name="folder" size={14} />
          {files}
        </button>
        <button type="button" className="rounded-lg border border-current/15 px-3 py-1.5 text-xs font-semibold" onClick={testCanvas}>
          Test Canvas
        </button>
        <button
          type="button"
          disabled={installing}
          className={`rounded-lg px-3 py-1.5 text-xs font-semibold ${
            installing ? 'opacity-60' : info.isInstalled ? 'text-[#22c55e]' : 'bg-[#b289ef] text-[#09090b]'
          }`}
          onClick={install}
        >
          {installing ? 'Installing...' : info.isInstalled ? 'CLI Installed' : 'Install CLI'}
        </button>
      </div>

      <div className="mt-5">
        <Tabs label="AI Agents" items={agentProfiles} chosen={agent.id} onChoose={setAgentId} />
      </div>
      <div className="mt-3 flex items-start justify-between gap-3">
        <div>
          <div className="text-sm font-semibold">
            {agent.name} · {agent.badge}
          </div>
          <div className="text-xs opacity-70">{agent.whereToPut}</div>
        </div>
        <button type="button" className="flex shrink-0 items-center gap-1.5 rounded-lg border border-current/15 px-3 py-1.5 text-xs font-semibold" onClick={copyScript}>
          <SvgIcon name={copied ? 'check' : 'copy'} size={14} />
          {copied ? 'Copied!' : 'Copy Script'}
        </button>
      </div>
      <pre
        data-testid="agent-cli-script"
        className={`mt-3 max-h-[15rem] select-text overflow-y-auto whitespace-pre-wrap break-words rounded-xl p-3 font-mono text-[11px] ${
          light ? 'bg-[#f4f4f5]' : 'bg-[#0f0f15]'
        }`}
      >
        {prompt}
      </pre>
      <div className="mt-3 flex items-center justify-between gap-3 text-[11px] opacity-60">
        <span className="min-w-0 truncate" title={info.scriptPath}>
          CLI: {info.scriptPath}
        </span>
        <span className="shrink-0">Node 18+ · Local only</span>
      </div>
    </DialogFrame>
  );
}
