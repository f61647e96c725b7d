// The core commands the transfer screens call.
import { invoke, type TokenTransferInput } from "../../bridge";

export const listPayers = () => invoke("wallet_list_with_box_and_secret");
export const listReceivers = () => invoke("wallet_list_with_box");
export const solBalance = (pubkey: string) => invoke("get_sol_balance_cmd", { pubkey });
export const usdcQuote = (amountLamports: number) => invoke("get_sol_to_usdc_quote_cmd", { amountLamports });
export const feeReceiverStatus = () => invoke("sol_fee_receiver_status");
export const listAccounts = (walletId: string) => invoke("get_accounts", { walletId, filter: "all" });

export function sendSol(senderWalletId: string, recipientPubkey: string, amountSol: number, note: string) {
  // An empty note is sent without its key.
  return invoke(
    "transfer_sol_to_sol",
    note === "" ? { senderWalletId, recipientPubkey, amountSol } : { senderWalletId, recipientPubkey, amountSol, note },
  );
}

export const sendTokens = (input: TokenTransferInput) => invoke("account_transfer_tokens", { input });

export const checkRecipient = (recipient: string, mint: string | null, program: string | null) =>
  invoke("transfer_check_recipient", mint === null ? { recipient } : { recipient, mint, program });
