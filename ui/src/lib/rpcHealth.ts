import { createStore } from "./store";

/**
 * Whether the session's endpoint answered the status footer's last health poll; null until the
 * first poll of a sign-in has answered, and again after logout.
 */
export const rpcReachable = createStore<boolean | null>(null);

/** The answer of this sign-in's first health poll, or of the last one when it has come already. */
export function endpointReached(): Promise<boolean> {
  const now = rpcReachable.get();
  if (now !== null) return Promise.resolve(now);
  return new Promise((done) => {
    const stop = rpcReachable.subscribe(() => {
      const v = rpcReachable.get();
      if (v === null) return;
      stop();
      done(v);
    });
  });
}
