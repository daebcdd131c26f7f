import { useEffect, useRef } from 'react';
import { isDesktopHost, listen, type HostEvent } from '../shell/hostBridge';

/**
 * Subscribes `handler` to host events while mounted, only when the host is
 * present. A subscription still pending at unmount is ended as it arrives.
 */
export function useHostEvents(events: readonly string[], handler: (payload: unknown) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  const key = events.join('\n');
  useEffect(() => {
    if (!isDesktopHost()) return;
    let active = true;
    const stops: Array<() => void> = [];
    for (const name of key.split('\n')) {
      listen(name, (event: HostEvent) => {
        if (active) latest.current(event.payload);
      }).then(
        (stop) => (active ? stops.push(stop) : stop()),
        (error) => console.error(`[Nuvra] Could not listen to ${name}:`, error),
      );
    }
    return () => {
      active = false;
      for (const stop of stops.splice(0)) stop();
    };
  }, [key]);
}
