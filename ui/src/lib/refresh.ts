import { useEffect, useRef } from "react";
import { matchPath } from "react-router-dom";
import { emit, listen } from "../bridge";
import { paths } from "../routes";

export type RefreshScope = "all" | "mints" | "boxes" | "wallets" | "accounts" | "topology";
export const REFRESH_EVENT = "halvek:refresh";

const shows = (pattern: string, path: string) => matchPath({ path: pattern, caseSensitive: true }, path) !== null;

export function scopeFromPath(path: string): RefreshScope {
  if (path.startsWith(paths.mints)) return "mints";
  if (shows(paths.accounts, path)) return "accounts";
  if (shows(paths.wallets, path)) return "wallets";
  if (path.startsWith(paths.boxes)) return "boxes";
  return "all";
}

/** Tells the shown page(s) to reload; the event comes back through the shell's bridge. */
export function emitRefresh(scope: RefreshScope = "all"): Promise<void> {
  return emit(REFRESH_EVENT, { scope }).catch(() => undefined);
}

/** Runs reload while the calling page is shown and a refresh for "all" or its scope arrives. */
export function useRefresh(scope: RefreshScope, reload: () => void) {
  const latest = useRef(reload);
  latest.current = reload;
  useCoreEvent<{ scope?: unknown } | null>(REFRESH_EVENT, (payload) => {
    const s = payload && typeof payload === "object" ? payload.scope : undefined;
    if (typeof s !== "string") return;
    if (s === "all" || s === scope) latest.current();
  });
}
export const listenRefresh = useRefresh;

/** Listens to a bridge event while the component is shown, also when it goes before registration completes. */
export function useCoreEvent<P = unknown>(event: string, handler: (payload: P) => void, enabled = true) {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    if (!enabled) return;
    let gone = false;
    let unlisten: (() => void) | undefined;
    listen<P>(event, (p) => {
      if (!gone) latest.current(p);
    })
      .then((u) => {
        if (gone) u();
        else unlisten = u;
      })
      .catch(() => undefined);
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [event, enabled]);
}
