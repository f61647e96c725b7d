import { describe, expect, it } from "vitest";
import { validateMintImport } from "./importFile";

const A = "So11111111111111111111111111111111111111112";
const B = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
const row = (symbol: unknown, address: unknown = A, decimals: unknown = 6) => ({ symbol, address, decimals });
const file = (mints: unknown, extra: Record<string, unknown> = {}) => ({ version: 1, cluster: "devnet", mints, ...extra });

describe("validateMintImport", () => {
  it.each<[string, unknown, string]>([
    ["null root", null, "root must be an object"],
    ["array root", [file([])], "root must be an object"],
    ["text root", "x", "root must be an object"],
    ["version as text", { version: "1", cluster: "devnet", mints: [] }, "version must be a number"],
    ["version infinite", { version: Infinity, cluster: "devnet", mints: [] }, "version must be a number"],
    ["no version", { cluster: "devnet", mints: [] }, "version must be a number"],
    ["version 2", { version: 2, cluster: "devnet", mints: [] }, "unsupported version 2"],
    ["version 1.5", { version: 1.5, cluster: "devnet", mints: [] }, "unsupported version 1.5"],
    ["blank cluster", { version: 1, cluster: "  ", mints: [] }, "cluster missing"],
    ["cluster as number", { version: 1, cluster: 3, mints: [] }, "cluster missing"],
    ["mints as object", { version: 1, cluster: "devnet", mints: {} }, "mints must be an array"],
    ["null item", file([null]), "mint item must be an object"],
    ["array item", file([[]]), "mint item must be an object"],
    ["blank symbol", file([row(" ")]), "symbol missing"],
    ["symbol as number", file([row(5)]), "symbol missing"],
    ["blank address", file([row(" USDC ", "  ")]), "address missing (symbol= USDC )"],
    ["decimals 19", file([row("X", A, 19)]), "decimals invalid (0..18) for symbol=X"],
    ["decimals -1", file([row("X", A, -1)]), "decimals invalid (0..18) for symbol=X"],
    ["decimals as text", file([row("X", A, "6")]), "decimals invalid (0..18) for symbol=X"],
    ["symbols equal once trimmed", file([row("USDC", A), row(" USDC ", B)]), "duplicate symbol in payload: USDC"],
    ["addresses equal once trimmed", file([row("A", A), row("B", ` ${A}`)]), `duplicate address in payload: ${A}`],
    // The second row's symbol is checked before the first row's duplicate address could matter.
    ["first failure wins", file([row("A", A), row("", A)]), "symbol missing"],
  ])("%s", (_, data, message) => {
    expect(() => validateMintImport(data)).toThrow(new Error(`Invalid import file: ${message}`));
  });

  it("trims the rows and the cluster and drops other keys", () => {
    const payload = validateMintImport({
      version: 1,
      cluster: " devnet ",
      exported_at: 1700000000,
      mints: [
        { symbol: " USDC ", address: ` ${B} `, decimals: 6, note: "x" },
        { symbol: "HALV", address: A, decimals: 6.5 },
      ],
    });
    expect(payload).toEqual({
      version: 1,
      cluster: "devnet",
      mints: [
        { symbol: "USDC", address: B, decimals: 6 },
        // Whole numbers only is the core's check.
        { symbol: "HALV", address: A, decimals: 6.5 },
      ],
    });
  });

  it("passes an empty list on to the core", () => {
    expect(validateMintImport(file([]))).toEqual({ version: 1, cluster: "devnet", mints: [] });
  });
});
