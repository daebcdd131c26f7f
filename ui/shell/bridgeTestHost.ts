// A stand-in for the desktop host's bridge object in unit tests: it records
// every command the page sends and answers through a handler the test gives.

import type { NuvraHostBridge } from './hostBridge';

export interface HostCall {
  command: string;
  args: Record<string, unknown>;
}

export type HostHandler = (command: string, args: Record<string, unknown>) => unknown;

export interface FakeHost {
  calls: HostCall[];
  /** Commands sent so far with this name, in order. */
  sent(command: string): HostCall[];
  remove(): void;
}

export function installFakeHost(handler: HostHandler = () => null): FakeHost {
  const calls: HostCall[] = [];
  const bridge: NuvraHostBridge = {
    invoke<T>(command: string, args?: unknown): Promise<T> {
      const record = (args ?? {}) as Record<string, unknown>;
      calls.push({ command, args: record });
      // A rejected command rejects with the host's error text, like the real bridge.
      return Promise.resolve().then(() => handler(command, record)) as Promise<T>;
    },
    listen: async () => () => {},
  };
  window.__NUVRA_HOST__ = bridge;
  return {
    calls,
    sent: (command) => calls.filter((call) => call.command === command),
    remove: () => {
      delete window.__NUVRA_HOST__;
    },
  };
}

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
