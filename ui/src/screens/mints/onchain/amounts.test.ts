import { describe, expect, it } from "vitest";
import { readMintAmount, toBaseUnits, type AmountScale } from "./amounts";

describe("toBaseUnits", () => {
  it.each<[string | number, AmountScale, number, bigint, boolean]>([
    ["2.5", "k", 6, 2_500_000_000n, true],
    // Math.round(1.005 * 100) gives 100.
    ["1.005", "unit", 2, 101n, true],
    ["1.004", "unit", 2, 100n, true],
    ["1,000.5", "unit", 0, 1001n, true],
    ["1,234,567", "unit", 0, 1_234_567n, true],
    ["0", "unit", 9, 0n, true],
    ["0.", "unit", 0, 0n, true],
    [".5", "unit", 0, 1n, true],
    ["0.4999", "unit", 0, 0n, true],
    ["1", "b", 9, 10n ** 18n, true],
    ["1000000000000000000", "unit", 0, 10n ** 18n, true],
    ["9007199254740992", "unit", 0, 2n ** 53n, true],
    // 2^53 + 1 has no double; the float route would send 2^53.
    ["9007199254740993", "unit", 0, 2n ** 53n + 1n, false],
    // The float route sends 12345678123456790.
    ["12345678.123456789", "unit", 9, 12_345_678_123_456_789n, false],
    ["0.0000000015", "unit", 9, 2n, true],
    ["  7 ", "m", 0, 7_000_000n, true],
    [2.5, "k", 6, 2_500_000_000n, true],
    [1e-7, "unit", 9, 100n, true],
    [1e21, "unit", 0, 10n ** 21n, true],
  ])("%s at %s with %d decimals gives %s (sendable %s)", (amount, scale, decimals, raw, sendable) => {
    const units = toBaseUnits(amount, scale, decimals);
    expect(units.kind).toBe(sendable ? "exact" : "inexact");
    if (units.kind === "invalid") return;
    expect(units.raw).toBe(raw);
    if (units.kind === "exact") expect(BigInt(units.value)).toBe(raw);
  });

  it.each<[string | number, number]>([
    ["", 6],
    [".", 6],
    ["-1", 6],
    ["1e3", 0],
    ["0x10", 0],
    ["1.2.3", 0],
    ["abc", 0],
    [-1, 0],
    [Number.NaN, 0],
    ["1", Number.NaN],
    ["1", 19],
    ["1", 2.5],
  ])("%s with %d decimals is no amount", (amount, decimals) => {
    expect(toBaseUnits(amount, "unit", decimals)).toEqual({ kind: "invalid" });
  });
});

describe("readMintAmount", () => {
  it.each<[string, AmountScale, number, string, string | null, bigint | null]>([
    ["1,500", "unit", 0, "en", null, 1500n],
    ["1,500", "unit", 3, "de", null, 1500n],
    ["1.500", "unit", 0, "de", null, 1500n],
    ["1,5", "unit", 0, "en", "unreadable", null],
    ["1.5", "k", 0, "en", null, 1500n],
    ["1.0005", "k", 0, "en", "tooPrecise", null],
    ["0.0000015", "unit", 6, "en", "tooPrecise", null],
    ["0.000001", "unit", 6, "en", null, 1n],
    ["1 000 000", "unit", 0, "fr", null, 1000000n],
    ["", "unit", 6, "en", null, null],
  ])("%j at %s with %i decimals in %s", (text, scale, decimals, language, problem, raw) => {
    const read = readMintAmount(text, scale, decimals, language);
    expect(read.problem).toBe(problem);
    expect(read.units.kind === "invalid" ? null : read.units.raw).toBe(raw);
  });
});
