import { agentReportNotice, runAgentPayloadReport } from './agentCommands';
import { useHostEvents } from './hostEvents';
import { skipBoardWarmUp } from '../board/warmUp';

const AGENT_EVENTS = ['nuvra-agent-command'] as const;

/**
 * Applies every agent payload the host hands over; each payload runs at once
 * (they are not queued) and ends with one notice.
 */
export function useAgentCommands(showToast: (text: string) => void): void {
  useHostEvents(AGENT_EVENTS, (payload) => {
    if (payload == null) return;
    // A batch right after the start draws the board for the first time itself.
    skipBoardWarmUp();
    runAgentPayloadReport(payload).then(
      (report) => {
        for (const f of report.failures) console.error(`[Nuvra] Agent command #${f.index} (${f.action}) failed:`, f.message);
        const notice = agentReportNotice(report);
        if (notice !== null) showToast(notice);
      },
      (error) => console.error('[Nuvra] Agent payload failed:', error),
    );
  });
}
