// The AI agents and browsers the integration dialogs offer, and the
// instruction text the user copies into an agent.

import type { CliInfo } from '../board/types';

export interface AgentProfile {
  id: string;
  name: string;
  badge: string;
  whereToPut: string;
}

export const agentProfiles: readonly AgentProfile[] = [
  { id: 'opencode', name: 'OpenCode', badge: 'AGENTS.md', whereToPut: 'Paste in OpenCode chat or AGENTS.md.' },
  { id: 'antigravity', name: 'Antigravity', badge: 'Prompt / Rule', whereToPut: 'Paste in Antigravity chat, rules, or a skill.' },
  { id: 'claude-code', name: 'Claude Code', badge: 'CLAUDE.md', whereToPut: 'Paste in Claude Code chat or CLAUDE.md.' },
  { id: 'codex', name: 'Codex', badge: 'AGENTS.md', whereToPut: 'Paste in Codex CLI or AGENTS.md.' },
  { id: 'cline', name: 'Cline', badge: '.clinerules', whereToPut: 'Paste in Cline chat or .clinerules.' },
  { id: 'custom', name: 'Custom AI Agent', badge: 'CLI / HTTP', whereToPut: 'Give this to any AI agent or local script.' },
];

export interface BrowserProfile {
  id: string;
  name: string;
  extensionsUrl: string;
  needsDevMode: boolean;
  devModeNotice: string;
  dropInstruction: string;
}

const DEV_MODE_NOTICE = 'Turn on Developer mode (top-right) before dropping the folder.';
const DROP_INSTRUCTION = 'Drop Nuvra-Browser-Extension anywhere on the Extensions page.';

export const browserProfiles: readonly BrowserProfile[] = [
  { id: 'chrome', name: 'Google Chrome', extensionsUrl: 'chrome://extensions', needsDevMode: true, devModeNotice: DEV_MODE_NOTICE, dropInstruction: DROP_INSTRUCTION },
  { id: 'brave', name: 'Brave', extensionsUrl: 'brave://extensions', needsDevMode: true, devModeNotice: DEV_MODE_NOTICE, dropInstruction: DROP_INSTRUCTION },
  {
    id: 'firefox',
    name: 'Firefox',
    extensionsUrl: 'about:debugging#/runtime/this-firefox',
    needsDevMode: false,
    devModeNotice: 'Click "Load Temporary Add-on…" and select manifest.json inside the folder.',
    dropInstruction: 'Open Nuvra-Browser-Extension and pick manifest.json.',
  },
];

/** The instruction text for an agent: how to reach the board through the CLI (or HTTP for "custom"). */
export function agentPrompt(agentId: string, info: CliInfo): string {
  const cli = info.isInstalled ? 'nuvra' : `node "${info.scriptPath}"`;
  const endpoint = info.endpoint;
  if (agentId === 'custom') {
    return [
      '# Nuvra Desktop CLI & Local HTTP Bridge',
      `# Endpoint: ${endpoint}`,
      '',
      '## Option A — CLI (Zero-Dependency Node 18+)',
      `${cli} status`,
      `${cli} board`,
      `${cli} node "Main Idea" --text "Key notes" --color "#b289ef"`,
      `${cli} sticky "Quick inspiration" --bg "#fef08a"`,
      `${cli} text "Section Title" --size 28`,
      `${cli} mindmap --json '{"title":"Project","children":[{"title":"Research"},{"title":"Design"},{"title":"Build"}]}'`,
      `${cli} layout`,
      `${cli} center`,
      '',
      `## Option B — Direct HTTP POST (${endpoint}/api/agent/command)`,
      `curl -X POST ${endpoint}/api/agent/command \\`,
      '  -H "Content-Type: application/json" \\',
      `  -d '{"commands":[{"action":"add_node","id":"n1","title":"Concept","text":"Visual direction"},{"action":"add_sticky","text":"Color palette","bg":"#fef08a"},{"action":"auto_layout"}]}'`,
    ].join('\n');
  }
  const name = agentProfiles.find((a) => a.id === agentId)?.name ?? 'AI Agent';
  return [
    `# Nuvra Canvas Tool for ${name}`,
    '',
    'You can directly read and build on my live Nuvra Desktop infinite canvas using the Nuvra CLI:',
    `- CLI command: \`${cli}\``,
    `- Local Bridge URL: \`${endpoint}\``,
    '',
    '## Available Commands',
    `- Check connection: \`${cli} status\``,
    `- Read current board JSON: \`${cli} board\``,
    `- Add Mind Map node: \`${cli} node "Title" --text "Details" --color "#b289ef" [--parent <id>]\``,
    `- Add Sticky Note: \`${cli} sticky "Note text" --bg "#fef08a"\``,
    `- Add Text Box: \`${cli} text "Heading" --size 28\``,
    `- Add Image: \`${cli} image "https://..."\``,
    '- Create full Mind Map tree in one shot:',
    `  \`${cli} mindmap --json '{"title":"Root","children":[{"title":"Branch 1","text":"Notes"},{"title":"Branch 2"}]}'\``,
    '- Run multiple commands in one batch:',
    `  \`${cli} batch --json '[{"action":"add_node","id":"a","title":"Step 1"},{"action":"add_node","id":"b","title":"Step 2","parentId":"a"},{"action":"auto_layout"}]'\``,
    `- Tidy & focus view: \`${cli} layout && ${cli} center\``,
    '',
    `Always run \`${cli} status\` first to verify Nuvra Desktop is running, then apply changes directly to the canvas.`,
  ].join('\n');
}

/** The file manager's name in labels and notices. */
export function fileManagerName(platform: string): string {
  if (platform === 'windows') return 'Explorer';
  if (platform === 'linux') return 'Files';
  return 'Finder';
}

/** The file manager named by the browser's user agent (the extension dialog has no platform answer). */
export function fileManagerForUserAgent(userAgent: string): string {
  if (/win/i.test(userAgent)) return 'Explorer';
  if (/linux|x11/i.test(userAgent) && !/android/i.test(userAgent)) return 'Files';
  return 'Finder';
}
