// The input checks of the two transfer tabs. Each answers the translation key of its message
// (namespace str for SOL, sttc for tokens) or null. The checks while typing and the checks of
// "Transfer" differ on purpose: an empty amount is "required" while typing and "greater than
// zero" on submit, and the SOL receiver has two texts for a malformed address.
import { exceedsSol, exceedsUnits, isPositiveAmount, isSolanaAddress } from "./amount";

export function solReceiverWhileTyping(text: string, payerKey: string | null): string | null {
  const t = text.trim();
  if (!t) return null;
  if (!isSolanaAddress(t)) return "errors.invalidFormat";
  if (payerKey && t === payerKey) return "errors.receiverSame";
  return null;
}

export function solAmountWhileTyping(text: string, balance: number | null): string | null {
  if (!text.trim()) return "errors.amountRequired";
  if (!isPositiveAmount(text)) return "errors.amountGreaterZero";
  if (balance !== null && exceedsSol(text, balance)) return "errors.amountExceeds";
  return null;
}

export type SubmitCheck = { modal: string } | { receiver: string } | { amount: string } | null;

export function solSubmitCheck(input: {
  payerKey: string | null;
  receiver: string;
  amount: string;
  balance: number | null;
}): SubmitCheck {
  if (input.payerKey === null) return { modal: "errors.senderNotFound" };
  const r = input.receiver.trim();
  if (!r) return { receiver: "errors.receiverRequired" };
  if (!isSolanaAddress(r)) return { receiver: "errors.receiverInvalid" };
  if (r === input.payerKey) return { receiver: "errors.receiverSame" };
  if (!isPositiveAmount(input.amount)) return { amount: "errors.amountGreaterZero" };
  if (input.balance !== null && exceedsSol(input.amount, input.balance)) return { amount: "errors.amountExceeds" };
  return null;
}

export function tokenReceiverWhileTyping(text: string): string | null {
  const t = text.trim();
  if (!t) return null;
  return isSolanaAddress(t) ? null : "errors.receiverInvalid";
}

export function tokenSubmitCheck(input: {
  hasSender: boolean;
  account: { raw_balance: number; decimals: number } | null;
  receiver: string;
  amount: string;
}): SubmitCheck {
  if (!input.hasSender || !input.account) return { modal: "errors.senderNotSelected" };
  const r = input.receiver.trim();
  if (!r) return { receiver: "errors.receiverRequired" };
  if (!isSolanaAddress(r)) return { receiver: "errors.receiverInvalid" };
  if (!isPositiveAmount(input.amount)) return { amount: "errors.amountGreaterZero" };
  if (exceedsUnits(input.amount, input.account.raw_balance, input.account.decimals)) {
    return { amount: "errors.amountExceeds" };
  }
  return null;
}
