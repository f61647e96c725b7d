// Amounts typed by the user, read by the interface language's own separators: one rule for every
// amount field. "1,500" is fifteen hundred in English and one and a half in German; a text that
// does not read cleanly is refused, and more decimals than allowed are refused, never rounded.
import i18n from "i18next";
import { numberLocale } from "./format";

export type AmountReading =
  | { kind: "empty" }
  /** Not a number in this language's way of writing one. */
  | { kind: "unreadable" }
  /** More decimals than allowed; nothing is rounded. */
  | { kind: "tooPrecise"; decimals: number }
  /** The value as plain ASCII digits with "." as the point ("1500", "0.25"). */
  | { kind: "ok"; text: string };

type Separators = { decimal: string; group: string; digits: string[]; indian: boolean };

const cache = new Map<string, Separators[]>();

function separatorsOf(locale: string): Separators {
  const fmt = new Intl.NumberFormat(locale, { useGrouping: true });
  const parts = fmt.formatToParts(10000000.5);
  const decimal = parts.find((p) => p.type === "decimal")?.value ?? ".";
  const group = parts.find((p) => p.type === "group")?.value ?? ",";
  const ints = parts.filter((p) => p.type === "integer").map((p) => p.value);
  const digits = Array.from({ length: 10 }, (_, d) => new Intl.NumberFormat(locale, { useGrouping: false }).format(d));
  // Lakh grouping (1,00,00,000): the inner groups hold two digits.
  const indian = ints.length > 2 && ints[1].length === 2;
  return { decimal, group, digits, indian };
}

// Languages written with Arabic-Indic digits as well as Latin ones, whichever the platform prefers.
const ARABIC_DIGITS = new Set(["ar"]);

/** The ways of writing a number in `language`: its own digits, and Latin digits when they differ. */
function writings(language: string): Separators[] {
  let list = cache.get(language);
  if (!list) {
    list = [];
    const base = language.split("-")[0];
    const locales = [language, `${language}-u-nu-latn`, ...(ARABIC_DIGITS.has(base) ? [`${language}-u-nu-arab`] : [])];
    for (const locale of locales) {
      try {
        const w = separatorsOf(locale);
        if (!list.some((x) => x.digits[1] === w.digits[1])) list.push(w);
      } catch {
        // A tag the platform cannot build: its other writings stay.
      }
    }
    if (!list.length) list.push(separatorsOf("en"));
    cache.set(language, list);
  }
  return list;
}

const SPACES = /[\s\u00a0\u202f\u2009]/g;

function readWith(text: string, w: Separators): string | null {
  let s = text;
  for (let d = 0; d < 10; d++) if (w.digits[d] !== String(d)) s = s.split(w.digits[d]).join(String(d));
  // A space-grouping language takes any kind of space as its group mark.
  const spaceGroup = w.group.replace(SPACES, "") === "";
  if (spaceGroup) s = s.replace(SPACES, " ");
  const group = spaceGroup ? " " : w.group;
  const pieces = s.split(w.decimal);
  if (pieces.length > 2) return null;
  const [whole, fraction = ""] = pieces;
  if (pieces.length === 2 && !/^\d*$/.test(fraction)) return null;
  if (!whole && !fraction) return null;
  if (pieces.length === 2 && !fraction && !whole) return null;
  let digits = whole;
  if (whole.includes(group)) {
    const groups = whole.split(group);
    const [first, ...rest] = groups;
    if (!/^\d{1,3}$/.test(first)) return null;
    const last = rest[rest.length - 1];
    if (!/^\d{3}$/.test(last)) return null;
    const inner = rest.slice(0, -1);
    const size = w.indian ? 2 : 3;
    if (w.indian && !/^\d{1,2}$/.test(first)) return null;
    if (!inner.every((g) => g.length === size && /^\d+$/.test(g))) return null;
    digits = groups.join("");
  } else if (!/^\d*$/.test(whole)) {
    return null;
  }
  const int = digits.replace(/^0+(?=\d)/, "") || "0";
  return fraction ? `${int}.${fraction}` : int;
}

/**
 * Reads a typed amount in `language` (the interface language by default). `maxDecimals` is how
 * many decimals the value may have; more are refused.
 */
export function readAmount(text: string, maxDecimals: number, language: string = i18n.language || "en"): AmountReading {
  const trimmed = text.trim();
  if (!trimmed) return { kind: "empty" };
  for (const w of writings(language)) {
    const value = readWith(trimmed, w);
    if (value === null) continue;
    const fraction = value.split(".")[1] ?? "";
    if (fraction.replace(/0+$/, "").length > maxDecimals) return { kind: "tooPrecise", decimals: maxDecimals };
    return { kind: "ok", text: value };
  }
  return { kind: "unreadable" };
}

/** A plain value ("1500.25") in the interface's number format for `language`, grouped, every digit kept. */
export function formatAmountText(value: string, language: string = i18n.language || "en"): string {
  const [whole, fraction = ""] = value.split(".");
  const locale = numberLocale(language);
  const fmt = new Intl.NumberFormat(locale, { useGrouping: true, maximumFractionDigits: 0 });
  // Whole digits through BigInt keep every digit; the fraction is written digit by digit.
  const int = fmt.format(BigInt(whole || "0"));
  const frac = fraction.replace(/0+$/, "");
  if (!frac) return int;
  return int + decimalMark(locale) + frac;
}

const marks = new Map<string, string>();

function decimalMark(locale: string): string {
  let mark = marks.get(locale);
  if (mark === undefined) {
    mark = separatorsOf(locale).decimal;
    marks.set(locale, mark);
  }
  return mark;
}

/** A plain value written for the field in `language`: its decimal mark, Latin digits, no groups. */
export function typedAmountText(value: string, language: string = i18n.language || "en"): string {
  const latin = writings(language).find((w) => w.digits[1] === "1") ?? writings(language)[0];
  return value.replace(".", latin.decimal);
}

/** An amount with its unit kept left to right inside a right-to-left sentence ("0.5 SOL"). */
export function isolated(text: string, language: string = i18n.language || "en"): string {
  return i18n.dir(language) === "rtl" ? `\u2066${text}\u2069` : text;
}
