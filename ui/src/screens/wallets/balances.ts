// The SOL balances of a wallet list, asked for the whole list as soon as it is loaded, not card
// by card as the cards mount (a long list mounts a few cards a frame); each card reads its own
// and re-renders alone when it arrives. Answers that come together are told together, once a frame,
// so a thousand answers are a few renders and layouts, not a thousand.
import { useCallback, useSyncExternalStore } from "react";

export type BalanceStore = {
  /** The balance in SOL, or null while unknown or when the query failed. */
  get: (publicKey: string) => number | null;
  subscribe: (publicKey: string, onChange: () => void) => () => void;
  /** Asks for the balance of each key not asked for before; a reloaded list keeps the ones it has. */
  want: (publicKeys: string[]) => void;
  /** The next `want` asks every key again; the values shown stay until the new ones arrive. */
  again: () => void;
  /** Answers that come after this are dropped. */
  close: () => void;
};

export function createBalanceStore(ask: (publicKey: string) => Promise<unknown>): BalanceStore {
  const values = new Map<string, number>();
  const listeners = new Map<string, Set<() => void>>();
  const asked = new Set<string>();
  const arrived = new Set<string>();
  let flushing = false;
  let closed = false;
  const flush = () => {
    flushing = false;
    if (closed) return;
    const keys = [...arrived];
    arrived.clear();
    for (const key of keys) listeners.get(key)?.forEach((fn) => fn());
  };
  const later = (fn: () => void) =>
    typeof requestAnimationFrame === "function" && !document.hidden
      ? requestAnimationFrame(() => setTimeout(fn, 0))
      : setTimeout(fn, 0);
  return {
    get: (key) => values.get(key) ?? null,
    subscribe: (key, onChange) => {
      let set = listeners.get(key);
      if (!set) listeners.set(key, (set = new Set()));
      set.add(onChange);
      return () => set.delete(onChange);
    },
    want: (keys) => {
      for (const key of keys) {
        if (closed || asked.has(key)) continue;
        asked.add(key);
        ask(key).then(
          (sol) => {
            if (closed || typeof sol !== "number" || !Number.isFinite(sol)) return;
            values.set(key, sol);
            arrived.add(key);
            if (!flushing) {
              flushing = true;
              later(flush);
            }
          },
          () => undefined,
        );
      }
    },
    again: () => asked.clear(),
    close: () => {
      closed = true;
    },
  };
}

export function useBalance(store: BalanceStore, publicKey: string): number | null {
  const subscribe = useCallback((fn: () => void) => store.subscribe(publicKey, fn), [store, publicKey]);
  return useSyncExternalStore(subscribe, () => store.get(publicKey));
}
