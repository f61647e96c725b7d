// Whole-token amounts typed in the mint drawers, turned into the base units the core expects.
import { readAmount } from "../../../lib/amountInput";

export type AmountScale = "unit" | "k" | "m" | "b";

export const AMOUNT_SCALES: readonly AmountScale[] = ["unit", "k", "m", "b"];

/** The power of ten of each scale's factor (1, 1 000, 1 000 000, 1 000 000 000). */
const SCALE_DIGITS: Record<AmountScale, number> = { unit: 0, k: 3, m: 6, b: 9 };

export const isAmountScale = (value: unknown): value is AmountScale => typeof value === "string" && value in SCALE_DIGITS;

export type BaseUnits =
  /** The text is no amount (empty, a sign, letters, a bad decimals count). */
  | { kind: "invalid" }
  /** Exact, and a JSON number carries it unchanged. */
  | { kind: "exact"; raw: bigint; value: number }
  /** Exact as an integer, but no double holds it: sending it would mint a different amount. */
  | { kind: "inexact"; raw: bigint };

// Digits with an optional fraction; "," groups thousands.
const DECIMAL = /^(\d*)(?:\.(\d*))?$/;

/** The decimal digits of a typed number value, without an exponent. */
function numberText(n: number): string | null {
  if (!Number.isFinite(n) || n < 0) return null;
  const text = String(n);
  const m = /^(\d+)(?:\.(\d+))?e([+-]\d+)$/.exec(text);
  if (!m) return text;
  const [, int, frac = "", exp] = m;
  const digits = int + frac;
  const point = int.length + Number(exp);
  if (point <= 0) return `0.${"0".repeat(-point)}${digits}`;
  if (point >= digits.length) return digits + "0".repeat(point - digits.length);
  return `${digits.slice(0, point)}.${digits.slice(point)}`;
}

/**
 * amount × scale factor × 10^decimals as an exact integer, rounding half up on the first dropped
 * digit. Works on the decimal text, so no digit is lost on the way.
 */
export function toBaseUnits(amount: string | number, scale: AmountScale, decimals: number): BaseUnits {
  if (!Number.isInteger(decimals) || decimals < 0 || decimals > 18) return { kind: "invalid" };
  const text = typeof amount === "number" ? numberText(amount) : amount.replace(/,/g, "").trim();
  if (text === null) return { kind: "invalid" };
  const m = DECIMAL.exec(text);
  if (!m) return { kind: "invalid" };
  const [, int, frac = ""] = m;
  if (int === "" && frac === "") return { kind: "invalid" };
  const shift = SCALE_DIGITS[scale] + decimals;
  const kept = frac.slice(0, shift).padEnd(shift, "0");
  let raw = BigInt((int || "0") + kept);
  if (frac.length > shift && frac.charCodeAt(shift) >= 53 /* '5' */) raw += 1n;
  const value = Number(raw);
  return BigInt(value) === raw ? { kind: "exact", raw, value } : { kind: "inexact", raw };
}

/** The base units as a number for the previews; 0 for no amount. */
export const previewUnits = (units: BaseUnits): number => (units.kind === "invalid" ? 0 : Number(units.raw));

export type MintAmount = {
  units: BaseUnits;
  /** The value read, plain ("1500.5"); "" when nothing was read. */
  plain: string;
  /** Why the text was not read, or null. */
  problem: "unreadable" | "tooPrecise" | null;
  /** The decimals the typed value may have at this scale. */
  allowed: number;
};

/**
 * A typed amount read by the interface language's separators, then scaled. More decimals than the
 * token has at this scale are refused, not rounded.
 */
export function readMintAmount(text: string, scale: AmountScale, decimals: number, language?: string): MintAmount {
  const allowed = SCALE_DIGITS[scale] + (Number.isInteger(decimals) && decimals >= 0 ? decimals : 0);
  const r = readAmount(text, allowed, language);
  if (r.kind === "ok") return { units: toBaseUnits(r.text, scale, decimals), plain: r.text, problem: null, allowed };
  return { units: { kind: "invalid" }, plain: "", problem: r.kind === "empty" ? null : r.kind, allowed };
}
