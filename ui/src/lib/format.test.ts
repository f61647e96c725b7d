import { describe, expect, it } from "vitest";
import { formatAmountText, readAmount } from "./amountInput";
import { formatAmountCompact, formatAmountFull, formatNumber, numberLocale, shortenAddress } from "./format";

describe("numberLocale", () => {
  it.each([
    ["de", "de-DE"],
    ["de-AT", "de-DE"],
    ["en", "en-US"],
    ["fr", "fr-u-nu-latn"],
    ["ar", "ar-u-nu-latn"],
    ["zh-TW", "zh-TW-u-nu-latn"],
    [undefined, "en-US"],
  ])("%s gives %s", (lng, expected) => expect(numberLocale(lng as string | undefined)).toBe(expected));

  // One format per language: what the cards show is what the amount fields read and write.
  it.each([
    ["en", "1,234,567.5", "1k234"],
    ["de", "1.234.567,5", "1k234"],
    ["ja", "1,234,567.5", "1k234"],
    ["fr", "1\u202f234\u202f567,5", "1k234"],
    ["hi", "12,34,567.5", "1k234"],
    ["ar", "1,234,567.5", "1k234"],
  ])("%s writes %s like its amount fields", (lng, full, compact) => {
    const locale = numberLocale(lng);
    expect(formatNumber(1234567.5, 1, 1, false, locale)).toBe(full);
    expect(formatAmountText("1234567.5", lng)).toBe(full);
    expect(formatAmountCompact(1234, 0, locale)).toBe(compact);
    expect(readAmount(formatAmountFull(1234567500, 3, locale), 3, lng)).toEqual({ kind: "ok", text: "1234567.500" });
  });
});

describe("formatNumber", () => {
  it.each<[number, number, number, boolean, string, string]>([
    [1234.5, 3, 3, false, "en-US", "1,234.500"],
    [1234.5, 3, 3, true, "en-US", "1,234.5"],
    [1230, 0, 0, false, "en-US", "1,230"],
    [1230, 0, 0, true, "en-US", "1,230"],
    [1230, 3, 3, true, "de-DE", "1.230"],
    [1230.5, 3, 3, true, "de-DE", "1.230,5"],
    [1234567.25, 2, 2, false, "de-DE", "1.234.567,25"],
    [2.5, 0, 0, true, "en-US", "3"],
    [-2.5, 0, 0, true, "en-US", "-3"],
    [0.125, 2, 0, true, "en-US", "0.13"],
    [1.000000001, 9, 0, true, "en-US", "1.000000001"],
    [100, 9, 0, true, "en-US", "100"],
  ])("%d max %d min %d trim %s in %s gives %s", (n, max, min, trim, locale, expected) => {
    expect(formatNumber(n, max, min, trim, locale)).toBe(expected);
  });
});

describe("formatAmountCompact", () => {
  it.each<[number | null | undefined, number, string, string]>([
    [1234, 0, "en-US", "1k234"],
    [2500000, 0, "en-US", "2M500k"],
    [1000000, 0, "en-US", "1M"],
    [10005, 1, "en-US", "1k0.5"],
    [1500000000, 9, "en-US", "1.500000000"],
    [-12345678, 3, "en-US", "-12k345.678"],
    [1234567890123, 0, "en-US", "1,234B567M890k123"],
    [1230000000000, 0, "en-US", "1,230B"],
    [1230000000000, 0, "de-DE", "1.230B"],
    [999999, 3, "en-US", "999.999"],
    [1000000, 3, "en-US", "1k"],
    [null, 6, "en-US", "0"],
    [undefined, 6, "en-US", "0"],
    [Number.NaN, 6, "en-US", "0"],
    [Number.POSITIVE_INFINITY, 6, "en-US", "0"],
    [5, 25, "en-US", "0.000000000000000000"],
    [1500, 3, "de-DE", "1,500"],
  ])("%s with %d decimals in %s gives %s", (raw, decimals, locale, expected) => {
    expect(formatAmountCompact(raw, decimals, locale)).toBe(expected);
  });

  it("shows the full value for the tooltip untrimmed", () => {
    expect(formatAmountFull(1234567, 3, "en-US")).toBe("1,234.567");
    expect(formatAmountFull(1500000000, 9, "en-US")).toBe("1.500000000");
    expect(formatAmountFull(Number.NaN, 2, "en-US")).toBe("0.00");
  });
});

describe("shortenAddress", () => {
  const addr = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
  it.each<[string | null | undefined, number | undefined, number | undefined, string]>([
    ["", undefined, undefined, ""],
    [null, undefined, undefined, ""],
    [undefined, undefined, undefined, ""],
    ["123456789012345", undefined, undefined, "123456789012345"],
    ["1234567890123456", undefined, undefined, "123456…123456"],
    [addr, undefined, undefined, "9xQeWv…usVFin"],
    [addr, 4, 0, "9xQe…"],
  ])("%s (%s, %s) gives %s", (text, head, tail, expected) => {
    expect(shortenAddress(text, head, tail)).toBe(expected);
  });

  it("shortens a 44-character address to 13 characters", () => {
    expect([...shortenAddress(addr)].length).toBe(13);
  });
});
