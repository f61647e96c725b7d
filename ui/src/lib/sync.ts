import type { TFunction } from "i18next";
import { invoke } from "../bridge";
import { errorText } from "./errorText";
import { notify, FAILURE, SUCCESS } from "./notify";

export type SyncScope = "wallet" | "account" | "all";
export type SyncResult = { ok: true } | { ok: false; errors: string[] };

type Deps = {
  call: (cmd: "wallet_sync_all_sol_balances" | "sync_all_accounts") => Promise<unknown>;
  success: (message: string) => void;
  failure: (message: string) => void;
};

const defaultDeps: Deps = {
  call: (cmd) => invoke(cmd, {}),
  success: (message) => notify(SUCCESS, message, { withBorder: true }),
  failure: (message) => notify(FAILURE, message, { withBorder: true }),
};

/** Syncs SOL balances and/or token accounts together; never throws, reports through a notification. */
export async function syncAll(
  scope: SyncScope = "all",
  t?: TFunction | ((key: string) => string),
  silent = false,
  deps: Deps = defaultDeps,
): Promise<SyncResult> {
  const calls: Array<Promise<unknown>> = [];
  if (scope === "wallet" || scope === "all") calls.push(deps.call("wallet_sync_all_sol_balances"));
  if (scope === "account" || scope === "all") calls.push(deps.call("sync_all_accounts"));
  const settled = await Promise.allSettled(calls);
  const errors = settled.flatMap((r) => (r.status === "rejected" ? [errorText(r.reason)] : []));
  if (errors.length === 0) {
    if (!silent) deps.success(t ? String(t("notifications.syncOk")) : "Sync completed");
    return { ok: true };
  }
  if (!silent) {
    const joined = errors.join(" | ");
    deps.failure(t ? `${String(t("notifications.syncError"))}: ${joined}` : `Sync failed: ${joined}`);
  }
  return { ok: false, errors };
}
