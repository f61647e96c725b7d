// The analytics viewer is large (two WebAssembly modules and their code): after sign-in, once the
// page is idle, its code is fetched and its modules compiled, so that a first visit only draws.
import { useEffect } from "react";

/** The viewer's code, fetched once; its start-up (fetch and compile) is shared with the page. */
export const loadViewer = () => import("./viewer");

let started = false;

/** Fetches the analytics page and readies its viewer; once per run, failures left to the page. */
export function preloadAnalytics() {
  if (started) return;
  started = true;
  void import("./TransactionAnalyticsPage").catch(() => undefined);
  void loadViewer()
    .then((viewer) => viewer.bootstrapViewer())
    .catch(() => undefined);
}

/** Starts the preload when the signed-in layout has drawn and the page is idle. */
export function usePreloadAfterSignIn() {
  useEffect(() => {
    const idle = window.requestIdleCallback;
    if (idle) {
      const id = idle(preloadAnalytics, { timeout: 1000 });
      return () => window.cancelIdleCallback(id);
    }
    const id = window.setTimeout(preloadAnalytics, 300);
    return () => window.clearTimeout(id);
  }, []);
}
