// Which integration dialog is open. The frame renders both dialogs and reads
// this; the top bar and the main menu open them with these functions.
import { create } from 'zustand';

export interface IntegrationDialogsState {
  agentCliOpen: boolean;
  extensionSetupOpen: boolean;
}

export const useIntegrationDialogs = create<IntegrationDialogsState>(() => ({
  agentCliOpen: false,
  extensionSetupOpen: false,
}));

export function openAgentCliDialog(): void {
  useIntegrationDialogs.setState({ agentCliOpen: true });
}

export function openExtensionSetupDialog(): void {
  useIntegrationDialogs.setState({ extensionSetupOpen: true });
}

export function closeIntegrationDialogs(): void {
  useIntegrationDialogs.setState({ agentCliOpen: false, extensionSetupOpen: false });
}
