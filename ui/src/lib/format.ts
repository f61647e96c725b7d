import i18n from "i18next";

/**
 * The number format of the interface language, the one its amounts are typed in too: "de-DE" for
 * German, "en-US" for English (and none), the language's own for the others, always in Latin digits.
 */
export function numberLocale(language: string | undefined = i18n.language): string {
  const base = (language ?? "").split("-")[0].toLowerCase();
  if (!base || base === "en" || base === "cimode") return "en-US";
  if (base === "de") return "de-DE";
  return `${language}-u-nu-latn`;
}

// A formatter takes a while to build and a long list formats thousands of amounts: one per locale
// and digit range, kept.
const formatters = new Map<string, Intl.NumberFormat>();

function formatter(locale: string, min: number, max: number): Intl.NumberFormat {
  const key = `${locale} ${min} ${max}`;
  let fmt = formatters.get(key);
  if (!fmt) {
    fmt = new Intl.NumberFormat(locale, {
      minimumFractionDigits: min,
      maximumFractionDigits: max,
      useGrouping: true,
      roundingMode: "halfExpand",
    } as Intl.NumberFormatOptions);
    formatters.set(key, fmt);
  }
  return fmt;
}

/** Grouped decimal text with minFrac..maxFrac fraction digits, rounded half away from zero. */
export function formatNumber(value: number, maxFrac = 9, minFrac = 0, trim = true, locale: string = numberLocale()): string {
  const max = Math.max(0, Math.min(100, Math.trunc(maxFrac)));
  const min = Math.max(0, Math.min(max, Math.trunc(minFrac)));
  const fmt = formatter(locale, min, max);
  if (!trim) return fmt.format(value);
  // Trim on the parts, not the string: in de-DE "." is the grouping separator.
  const parts = fmt.formatToParts(value);
  const fracIndex = parts.findIndex((p) => p.type === "fraction");
  if (fracIndex < 0) return parts.map((p) => p.value).join("");
  const fraction = parts[fracIndex].value.replace(/0+$/, "");
  const out: string[] = [];
  parts.forEach((p, i) => {
    if (i === fracIndex) {
      if (fraction) out.push(fraction);
    } else if (p.type === "decimal") {
      if (fraction) out.push(p.value);
    } else {
      out.push(p.value);
    }
  });
  return out.join("");
}

const clampDecimals = (d: number) => Math.max(0, Math.min(18, Math.trunc(Number.isFinite(d) ? d : 0)));

/** Compact amount: below 1000 in full, otherwise as billions "B", millions "M", thousands "k" and the rest. */
export function formatAmountCompact(raw: number | null | undefined, decimals: number, locale: string = numberLocale()): string {
  if (raw === null || raw === undefined || typeof raw !== "number" || !Number.isFinite(raw)) return "0";
  const value = raw / Math.pow(10, decimals);
  const d = clampDecimals(decimals);
  if (Math.abs(value) < 1000) return formatNumber(value, d, d, false, locale);
  let out = value < 0 ? "-" : "";
  let v = Math.abs(value);
  const units: Array<[number, string]> = [
    [1e9, "B"],
    [1e6, "M"],
    [1e3, "k"],
  ];
  for (const [size, suffix] of units) {
    if (v >= size) {
      const whole = Math.floor(v / size);
      out += formatNumber(whole, 0, 0, true, locale) + suffix;
      v -= whole * size;
    }
  }
  if (v > 0) out += formatNumber(v, Math.min(d, 9), 0, true, locale);
  return out;
}

/** The full value shown in the tooltip of an amount. */
export function formatAmountFull(raw: number | null | undefined, decimals: number, locale: string = numberLocale()): string {
  const r = typeof raw === "number" && Number.isFinite(raw) ? raw : 0;
  const d = clampDecimals(decimals);
  return formatNumber(r / Math.pow(10, decimals), d, d, false, locale);
}

/** Head and tail of a long text with "…" between them. */
export function shortenAddress(text: string | null | undefined, head = 6, tail = 6): string {
  if (!text) return "";
  if (text.length <= head + tail + 3) return text;
  return text.slice(0, head) + "\u2026" + text.slice(text.length - tail);
}
