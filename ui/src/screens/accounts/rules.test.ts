import { describe, expect, it } from "vitest";
import type { TokenAccount } from "../../bridge";
import { cardName, isFiltered, kindButtonsShown, programNameKey, singleOut } from "./rules";

const account = (address: string, extra: Partial<TokenAccount> = {}): TokenAccount => ({
  owner: "o",
  address,
  mint: "m",
  token_symbol: "T",
  balance: 0,
  raw_balance: 0,
  decimals: 0,
  is_frozen: false,
  program: "classic",
  ...extra,
});

describe("kind buttons", () => {
  it.each<[string, { all: number; mint: number; ata: number } | null, boolean]>([
    ["", null, true],
    ["", { all: 3, mint: 1, ata: 2 }, true],
    ["", { all: 2, mint: 1, ata: 1 }, true],
    ["", { all: 1, mint: 1, ata: 0 }, false],
    ["", { all: 1, mint: 0, ata: 1 }, false],
    ["", { all: 3, mint: 3, ata: 0 }, false],
    ["", { all: 3, mint: 0, ata: 3 }, false],
    ["", { all: 0, mint: 0, ata: 0 }, false],
    ["A", null, false],
    ["A", { all: 3, mint: 1, ata: 2 }, false],
  ])("address %j with counts %j: %s", (address, counts, shown) => {
    expect(kindButtonsShown(address, counts)).toBe(shown);
  });
});

describe("singling out an address", () => {
  const list = [account("A"), account("B")];
  it("keeps the exact match, or everything when nothing matches", () => {
    expect(singleOut(list, "B")).toEqual([list[1]]);
    expect(singleOut(list, "b")).toEqual(list);
    expect(singleOut(list, "")).toEqual(list);
    expect(isFiltered(singleOut(list, "B"), "B")).toBe(true);
    expect(isFiltered(singleOut(list, "C"), "C")).toBe(false);
    expect(isFiltered(singleOut([account("A")], "C"), "C")).toBe(false);
    expect(isFiltered(list, "")).toBe(false);
  });
});

describe("card name", () => {
  it.each<[string, string, string, string | null]>([
    ["a".repeat(20), "m", "a".repeat(20), null],
    ["abcdef" + "x".repeat(9) + "uvwxyz", "m", "abcdef…uvwxyz", "abcdef" + "x".repeat(9) + "uvwxyz"],
    ["", "So11111111111111111111111111111111111111112", "So1111…111112", "So11111111111111111111111111111111111111112"],
    ["", "short", "short", null],
    ["USDC", "m", "USDC", null],
  ])("symbol %j, mint %j shows %j", (symbol, mint, text, full) => {
    expect(cardName({ token_symbol: symbol, mint })).toEqual({ text, full });
  });
});

describe("program name", () => {
  it.each([
    ["2022", "program2022"],
    ["classic", "programClassic"],
    ["Token2022", "programClassic"],
    ["", "programClassic"],
  ])("%j gives %s", (program, key) => expect(programNameKey(program)).toBe(key));
});
