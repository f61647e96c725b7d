import type { TFunction } from "i18next";
import i18n from "i18next";
import { invoke } from "../bridge";
import { errorText } from "./errorText";
import { notify, FAILURE, SUCCESS } from "./notify";
import { rpcStatusMark, rpcStatusSince } from "./rpcStatus";
import { createStore } from "./store";

export type SyncScope = "wallet" | "account" | "all";
export type SyncResult = { ok: true } | { ok: false; errors: string[]; unreachable?: string };

type Reach = { ok: boolean; url: string };

type Deps = {
  call: (cmd: "wallet_sync_all_sol_balances" | "sync_all_accounts") => Promise<unknown>;
  // The endpoint's health after `mark`; the sync commands answer null whether or not they reached it.
  mark: () => number;
  status: (mark: number) => Promise<Reach>;
  unreachable: (url: string) => string;
  success: (message: string) => void;
  failure: (message: string) => void;
};

const defaultDeps: Deps = {
  call: (cmd) => invoke(cmd, {}),
  mark: rpcStatusMark,
  status: rpcStatusSince,
  unreachable: (url) => i18n.t("sync.unreachable", { ns: "err", url }),
  success: (message) => notify(SUCCESS, message, { withBorder: true }),
  failure: (message) => notify(FAILURE, message, { withBorder: true }),
};

/** A text of its own for a caller that gave no translation; English before translations are set up. */
const ownText = (key: string, english: string) => i18n.t(key, { ns: "err", defaultValue: english }) || english;

/** Counts finished syncs; what shows values read from the network reads them again on a change. */
export const syncRounds = createStore(0);

/** Syncs SOL balances and/or token accounts together; never throws, reports through a notification. */
export async function syncAll(
  scope: SyncScope = "all",
  t?: TFunction | ((key: string) => string),
  silent = false,
  deps: Deps = defaultDeps,
): Promise<SyncResult> {
  try {
    return await run(scope, t, silent, deps);
  } finally {
    syncRounds.set((n) => n + 1);
  }
}

async function run(
  scope: SyncScope,
  t: TFunction | ((key: string) => string) | undefined,
  silent: boolean,
  deps: Deps,
): Promise<SyncResult> {
  const mark = deps.mark();
  const calls: Array<Promise<unknown>> = [];
  if (scope === "wallet" || scope === "all") calls.push(deps.call("wallet_sync_all_sol_balances"));
  if (scope === "account" || scope === "all") calls.push(deps.call("sync_all_accounts"));
  const settled = await Promise.allSettled(calls);
  const errors = settled.flatMap((r) => (r.status === "rejected" ? [errorText(r.reason)] : []));
  if (errors.length === 0) {
    // Each wallet the commands could not reach is only a warning line on the core's side.
    const reach = await deps.status(mark).catch(() => null);
    if (reach && reach.ok === false) {
      const url = typeof reach.url === "string" ? reach.url : "";
      const message = deps.unreachable(url);
      if (!silent) deps.failure(message);
      return { ok: false, errors: [message], unreachable: url };
    }
    if (!silent) deps.success(t ? String(t("notifications.syncOk")) : ownText("sync.completed", "Sync completed"));
    return { ok: true };
  }
  if (!silent) {
    const joined = errors.join(" | ");
    deps.failure(`${t ? String(t("notifications.syncError")) : ownText("sync.failed", "Sync failed")}: ${joined}`);
  }
  return { ok: false, errors };
}
