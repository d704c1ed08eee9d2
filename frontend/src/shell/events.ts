import { useEffect, useRef } from "react";
import { listen } from "./transport";

/**
 * Listens to a program event while the calling component is shown. A
 * subscription that resolves after the component went is dropped at once; one
 * that fails leaves the screen working without the live updates.
 */
export function useShellEvent<T = unknown>(event: string, handler: (payload: T) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    let gone = false;
    let stop: (() => void) | undefined;
    listen<T>(event, (payload) => latest.current(payload)).then(
      (unlisten) => {
        if (gone) unlisten();
        else stop = unlisten;
      },
      () => {},
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, [event]);
}
