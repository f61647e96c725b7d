// Amount texts and addresses of the transfer screens. Amounts are read strictly ("0x10", "1e3",
// "1 000" and "1abc" are no numbers; a comma is read as the decimal point, as in the mint drawers)
// and converted to base units from the digits, never through a floating-point product.

import { formatNumber, numberLocale } from "../../lib/format";

const DECIMAL = /^([+-]?)(\d*)(?:[.,](\d*))?$/;
const BASE58 = /^[1-9A-HJ-NP-Za-km-z]{32,44}$/;

export const LAMPORTS_DECIMALS = 9;

export type Decimal = { negative: boolean; whole: string; fraction: string };

/** The digits of a plain decimal text (optional sign, digits, optional point or comma and digits), or null. */
export function parseDecimal(text: string): Decimal | null {
  const m = DECIMAL.exec(text.trim());
  if (!m) return null;
  const [, sign, whole, fraction = ""] = m;
  if (!whole && !fraction) return null;
  return { negative: sign === "-", whole: whole || "0", fraction };
}

/** The text read as a decimal number, or null when it is none. */
export function decimalNumber(text: string): number | null {
  return parseDecimal(text) ? Number(text.trim().replace(",", ".")) : null;
}

/** The number is finite and above zero. */
export function isPositiveAmount(text: string): boolean {
  const n = decimalNumber(text);
  return n !== null && Number.isFinite(n) && n > 0;
}

const pow10 = (k: number) => 10n ** BigInt(k);

/** Whole base units at `decimals` places; further fraction digits are dropped (rounded towards zero). */
export function toUnitsFloor(d: Decimal, decimals: number): bigint {
  const fraction = d.fraction.padEnd(decimals, "0").slice(0, decimals);
  const units = BigInt(d.whole) * pow10(decimals) + BigInt(fraction || "0");
  return d.negative ? -units : units;
}

/** Compares the exact value of `d` with `units` base units at `decimals` places: -1, 0 or 1. */
export function compareToUnits(d: Decimal, units: bigint, decimals: number): number {
  const scale = Math.max(decimals, d.fraction.length);
  let left = BigInt(d.whole) * pow10(scale) + BigInt(d.fraction.padEnd(scale, "0") || "0");
  if (d.negative) left = -left;
  const right = units * pow10(scale - decimals);
  return left === right ? 0 : left > right ? 1 : -1;
}

/** Lamports of a SOL amount text, rounded down; null for a text that is no decimal number. */
export function lamportsFloor(text: string): bigint | null {
  const d = parseDecimal(text);
  return d ? toUnitsFloor(d, LAMPORTS_DECIMALS) : null;
}

/**
 * The `amountLamports` to quote for an amount text, or null when nothing is asked: no finite
 * amount above zero, or more lamports than a JSON number holds exactly.
 */
export function quoteLamports(text: string): number | null {
  if (!isPositiveAmount(text)) return null;
  const lamports = lamportsFloor(text);
  if (lamports === null || lamports > BigInt(Number.MAX_SAFE_INTEGER)) return null;
  return Number(lamports);
}

/** The amount exceeds a balance given in SOL (as the core answers it). */
export function exceedsSol(text: string, balanceSol: number): boolean {
  const d = parseDecimal(text);
  if (!d || !Number.isFinite(balanceSol)) return false;
  return compareToUnits(d, BigInt(Math.round(balanceSol * 1e9)), LAMPORTS_DECIMALS) > 0;
}

/** The amount exceeds `raw` base units at `decimals` places. */
export function exceedsUnits(text: string, raw: number, decimals: number): boolean {
  const d = parseDecimal(text);
  if (!d) return false;
  const units = Number.isFinite(raw) ? BigInt(Math.round(raw)) : 0n;
  return compareToUnits(d, units, Math.max(0, Math.trunc(decimals))) > 0;
}

/** 32 to 44 characters of the base58 alphabet after trimming; the text is not decoded. */
export function isSolanaAddress(text: string): boolean {
  return BASE58.test(text.trim());
}

/** A SOL balance with six decimals in the interface language's number format, or "–". */
export function formatSol(balance: number | null, locale: string = numberLocale()): string {
  return balance === null ? "–" : `${formatNumber(balance, 6, 6, false, locale)} SOL`;
}

/** One step of a spinner from the current text: exact in decimal digits, never below `min`. */
export function stepAmount(text: string, step: string, direction: 1 | -1, min: string): string {
  const places = Math.max(fractionDigits(step), fractionDigits(min));
  const current = parseDecimal(text);
  const minUnits = toUnitsFloor(parseDecimal(min)!, places);
  let next: bigint;
  if (!current) {
    next = minUnits;
  } else {
    next = toUnitsFloor(current, places) + BigInt(direction) * toUnitsFloor(parseDecimal(step)!, places);
    if (next < minUnits) next = minUnits;
  }
  return unitsText(next, places);
}

const fractionDigits = (text: string) => parseDecimal(text)?.fraction.length ?? 0;

function unitsText(units: bigint, places: number): string {
  const negative = units < 0n;
  const digits = (negative ? -units : units).toString().padStart(places + 1, "0");
  const whole = digits.slice(0, digits.length - places);
  const fraction = places ? digits.slice(digits.length - places).replace(/0+$/, "") : "";
  return (negative ? "-" : "") + whole + (fraction ? `.${fraction}` : "");
}
