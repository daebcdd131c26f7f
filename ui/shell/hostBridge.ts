// The host's bridge object, placed on the window by the desktop host before
// the page's script runs. Without it the page runs in a plain browser.

export interface HostEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export interface NuvraHostBridge {
  invoke<T = unknown>(command: string, args?: Record<string, unknown> | ArrayBuffer | ArrayBufferView): Promise<T>;
  listen<T = unknown>(event: string, handler: (event: HostEvent<T>) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __NUVRA_HOST__?: NuvraHostBridge;
  }
}

export function isDesktopHost(): boolean {
  return typeof window !== 'undefined' && '__NUVRA_HOST__' in window && window.__NUVRA_HOST__ != null;
}

/** Sends one command to the host; rejects with the host's error text. */
export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const host = window.__NUVRA_HOST__;
  if (!host) return Promise.reject('Desktop host is not available');
  return host.invoke<T>(command, args);
}

/** Subscribes to a host event; resolves with the function that ends the subscription. */
export function listen<T = unknown>(event: string, handler: (event: HostEvent<T>) => void): Promise<() => void> {
  const host = window.__NUVRA_HOST__;
  if (!host) return Promise.reject('Desktop host is not available');
  return host.listen<T>(event, handler);
}
