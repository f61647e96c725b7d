// The core commands the token-account screens call.
import { invoke } from "../../bridge";
import type { KindFilter } from "./rules";

export const listAccounts = (walletId: string, filter: KindFilter) => invoke("get_accounts", { walletId, filter });
export const loadMints = () => invoke("mints_load_with_supply");
export const createAccount = (walletId: string, mint: string) => invoke("create_account", { input: { walletId, mint } });
export const freezeAccount = (walletId: string, tokenAccount: string, mint: string) =>
  invoke("freeze_account", { walletId, tokenAccount, mint });
export const thawAccount = (walletId: string, tokenAccount: string, mint: string) =>
  invoke("thaw_account", { walletId, tokenAccount, mint });
