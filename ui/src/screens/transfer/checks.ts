// The input checks of the two transfer tabs. Each answers the translation key of its message
// (namespace str for SOL, sttc for tokens, pay for the amount reading and the fee) or null. The
// checks while typing and the checks of "Transfer" differ on purpose: an empty amount is
// "required" while typing and "greater than zero" on submit, and the SOL receiver has two texts
// for a malformed address. Amounts are read by the interface language's separators.
import { readAmount } from "../../lib/amountInput";
import { exceedsSol, exceedsUnits, isPositiveAmount, isSolanaAddress, lamportsFloor, LAMPORTS_DECIMALS } from "./amount";

/** What the core adds to every SOL transfer, and what the network takes per signature. */
export const PROVIDER_FEE_LAMPORTS = 150_000n;
export const NETWORK_FEE_LAMPORTS = 5_000n;

export const UNREADABLE = "pay:amount.unreadable";
export const TOO_PRECISE = "pay:amount.tooPrecise";
export const NOTHING_RECEIVED = "pay:amount.nothingReceived";

/** The typed amount as a plain decimal text ("1500.25"), "" when empty, or the key of why not. */
export function plainAmount(text: string, decimals: number, language?: string): { plain: string } | { problem: string } {
  const r = readAmount(text, decimals, language);
  if (r.kind === "empty") return { plain: "" };
  if (r.kind === "unreadable") return { problem: UNREADABLE };
  if (r.kind === "tooPrecise") return { problem: TOO_PRECISE };
  return { plain: r.text };
}

/** Lamports the recipient gets for a plain SOL amount, or null when it is none. */
export function receivedLamports(plain: string): bigint | null {
  if (!isPositiveAmount(plain)) return null;
  const lamports = lamportsFloor(plain);
  return lamports === null ? null : lamports - PROVIDER_FEE_LAMPORTS;
}

export function solReceiverWhileTyping(text: string, payerKey: string | null): string | null {
  const t = text.trim();
  if (!t) return null;
  if (!isSolanaAddress(t)) return "errors.invalidFormat";
  if (payerKey && t === payerKey) return "errors.receiverSame";
  return null;
}

function solAmountProblem(plain: string, balance: number | null): string | null {
  if (!isPositiveAmount(plain)) return "errors.amountGreaterZero";
  const received = receivedLamports(plain);
  if (received !== null && received <= 0n) return NOTHING_RECEIVED;
  if (balance !== null && exceedsSol(plain, balance)) return "errors.amountExceeds";
  return null;
}

export function solAmountWhileTyping(text: string, balance: number | null, language?: string): string | null {
  if (!text.trim()) return "errors.amountRequired";
  const read = plainAmount(text, LAMPORTS_DECIMALS, language);
  if ("problem" in read) return read.problem;
  return solAmountProblem(read.plain, balance);
}

export type SubmitCheck = { modal: string } | { receiver: string } | { amount: string } | null;

export function solSubmitCheck(input: {
  payerKey: string | null;
  receiver: string;
  amount: string;
  balance: number | null;
  language?: string;
}): SubmitCheck {
  if (input.payerKey === null) return { modal: "errors.senderNotFound" };
  const r = input.receiver.trim();
  if (!r) return { receiver: "errors.receiverRequired" };
  if (!isSolanaAddress(r)) return { receiver: "errors.receiverInvalid" };
  if (r === input.payerKey) return { receiver: "errors.receiverSame" };
  const read = plainAmount(input.amount, LAMPORTS_DECIMALS, input.language);
  if ("problem" in read) return { amount: read.problem };
  const problem = solAmountProblem(read.plain, input.balance);
  return problem ? { amount: problem } : null;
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
  language?: string;
}): SubmitCheck {
  if (!input.hasSender || !input.account) return { modal: "errors.senderNotSelected" };
  const r = input.receiver.trim();
  if (!r) return { receiver: "errors.receiverRequired" };
  if (!isSolanaAddress(r)) return { receiver: "errors.receiverInvalid" };
  const read = plainAmount(input.amount, input.account.decimals, input.language);
  if ("problem" in read) return { amount: read.problem };
  if (!isPositiveAmount(read.plain)) return { amount: "errors.amountGreaterZero" };
  if (exceedsUnits(read.plain, input.account.raw_balance, input.account.decimals)) {
    return { amount: "errors.amountExceeds" };
  }
  return null;
}
