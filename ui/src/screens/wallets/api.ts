// The core commands the wallet screens call.
import { invoke } from "../../bridge";

type WalletBase = { boxId: string; title: string; description: string };

export const listWallets = (boxId: string) => invoke("wallet_list_for_box", { boxId });
export const saveWallet = (id: string, title: string, description: string) => invoke("wallet_save", { id, title, description });
export const createWallet = (base: WalletBase, keyScheme: string) => invoke("wallet_create", { ...base, keyScheme });
export const importWallet = (base: WalletBase, base58Secret: string) =>
  invoke("wallet_import_with_secret", { ...base, base58Secret });
export const createWatchOnly = (base: WalletBase, publicKey: string) =>
  invoke("wallet_create_watch_only", { ...base, publicKey });
export const deleteWallet = (id: string) => invoke("wallet_delete", { id });
export const solBalance = (pubkey: string) => invoke("get_sol_balance_cmd", { pubkey });
export const walletVault = (id: string) => invoke("wallet_get_vault", { id });
