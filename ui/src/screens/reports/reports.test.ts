import { afterEach, describe, expect, it, vi } from "vitest";
import type { TransactionRow } from "../../bridge";
import {
  ANALYTICS_SCHEMA,
  VIEW_CONFIG,
  amountDepth,
  shareStartUp,
  symbolCount,
  toAnalyticsRows,
  withTimeout,
} from "./analyticsModel";
import { amountText, countText, searchRows, searchScopeText, solText, timeText, wholeAmount } from "./transactionTable";
import { countHistory } from "./api";

const base: TransactionRow = {
  tx_id: "sig1",
  watched_address: "W",
  mint: null,
  symbol: "SOL",
  network: "solana",
  direction: "out",
  status: "confirmed",
  amount: 1_500_000_000,
  network_fee: 5000,
  provider_fee: 150_000,
  native_fee_symbol: "SOL",
  token_decimals: 9,
  from_address: "FromAddr",
  to_address: "ToAddr",
  timestamp: 1_767_000_000,
  created_at: 1_767_000_000,
  slot: null,
  confirmations: null,
  block_height: null,
  internal: false,
  raw_data: null,
  note: null,
  cluster: "devnet",
};
const row = (over: Partial<TransactionRow>): TransactionRow => ({ ...base, ...over });

describe("grid texts", () => {
  it.each([
    [{}, "1.500000 SOL"],
    [{ amount: 3_000_000_000 }, "3.000000 SOL"],
    [{ amount: null }, ""],
    [{ symbol: "USDC", amount: 2_500_000, token_decimals: 6 }, "2.5 USDC"],
    [{ symbol: "USDC", amount: 1_234_567_890, token_decimals: 6 }, "1,234.56789 USDC"],
    [{ symbol: "RAW", amount: 42, token_decimals: null }, "42"],
    [{ symbol: null, amount: 7, token_decimals: 0 }, "7"],
  ] as Array<[Partial<TransactionRow>, string]>)("Amount of %j is %s", (over, text) => {
    expect(amountText(row(over))).toBe(text);
  });

  it("shows fees in SOL with six decimals and nothing for a missing value", () => {
    expect(solText(150_000)).toBe("0.000150 SOL");
    expect(solText(null)).toBe("");
    expect(timeText(null)).toBe("");
    expect(timeText(0)).toBe(new Date(0).toLocaleString());
  });
});

describe("grid search", () => {
  const rows = [
    row({ tx_id: "a", direction: "out" }),
    row({ tx_id: "b", direction: "in", to_address: "Scout" }),
    row({ tx_id: "c", direction: "in", symbol: "BONK", status: null, cluster: "" }),
  ];
  const ids = (q: string) => searchRows(rows, q).map((r) => r.tx_id);

  it.each([
    ["", ["a", "b", "c"]],
    ["   ", ["a", "b", "c"]],
    [" OUT ", ["a", "b"]],
    ["sol out", ["a"]],
    ["c bonk in", ["c"]],
    // missing and empty fields leave no gap behind
    ["in fromaddr", ["c"]],
    ["in devnet", []],
    ["confirmed", ["a", "b"]],
    ["w", []],
  ])("%j keeps %j", (q, expected) => {
    expect(ids(q)).toEqual(expected);
  });
});

describe("analytics rows", () => {
  it("holds exactly the 23 history columns, each of its type or null", () => {
    expect(Object.keys(ANALYTICS_SCHEMA)).toEqual(Object.keys(base));
    const [out] = toAnalyticsRows([
      { ...row({ amount: 3_000_000_000, slot: 123, internal: true }), extra: "x" } as unknown as TransactionRow,
    ]);
    expect(Object.keys(out)).toEqual(Object.keys(base));
    expect(out.amount).toBe(3); // whole SOL
    expect(out.slot).toBe(123);
    expect(out.internal).toBe(true);
    expect(out.mint).toBeNull();
  });

  it.each([
    ["amount", "12", null],
    ["amount", Number.NaN, null],
    ["token_decimals", 2 ** 31, null],
    ["token_decimals", 6, 6],
    ["symbol", 5, "5"],
    ["internal", "true", null],
    ["note", undefined, null],
  ])("%s given %j becomes %j", (key, value, expected) => {
    const [out] = toAnalyticsRows([{ ...base, [key]: value } as unknown as TransactionRow]);
    expect(out[key as keyof typeof out]).toBe(expected);
  });

  it("the analytics view groups by symbol, direction and status, every column in the schema", () => {
    expect(VIEW_CONFIG.group_by).toEqual(["symbol", "direction", "status"]);
    for (const c of [...VIEW_CONFIG.columns, ...VIEW_CONFIG.group_by]) expect(ANALYTICS_SCHEMA).toHaveProperty(c);
  });
});

describe("amount totals", () => {
  it.each([
    [["symbol", "direction", "status"], [], 2, 1],
    [["direction", "status", "symbol"], [], 3, 3],
    [["direction"], [], 2, 1],
    [["symbol", "direction"], [], 1, 0],
    [["direction"], ["symbol"], 2, 0],
    [[], [], 2, 0],
  ])("grouped by %j, split by %j, %i symbols: hidden above depth %i", (group_by, split_by, symbols, depth) => {
    expect(amountDepth({ group_by, split_by }, symbols)).toBe(depth);
  });

  it("counts a missing symbol as one of its own", () => {
    expect(symbolCount([{ symbol: "SOL" }, { symbol: "SOL" }, { symbol: null }])).toBe(2);
    expect(symbolCount([])).toBe(0);
  });
});

describe("withTimeout", () => {
  afterEach(() => vi.useRealTimers());

  it("fails with the label and the limit when the limit passes first", async () => {
    vi.useFakeTimers();
    const p = withTimeout(new Promise(() => undefined), 15_000, "bootstrapViewer");
    const check = expect(p).rejects.toThrow("bootstrapViewer timed out after 15000ms");
    await vi.advanceTimersByTimeAsync(15_000);
    await check;
  });

  it("settles as the promise does and clears its timer", async () => {
    vi.useFakeTimers();
    await expect(withTimeout(Promise.resolve(7), 10, "x")).resolves.toBe(7);
    await expect(withTimeout(Promise.reject(new Error("no")), 10, "x")).rejects.toThrow("no");
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("shared start-up", () => {
  it("reuses a pending or finished start-up and forgets a rejected one", async () => {
    let calls = 0;
    let fail = true;
    const start = shareStartUp(async () => {
      calls += 1;
      if (fail) throw new Error("offline");
    });
    const a = start();
    expect(start()).toBe(a);
    await expect(a).rejects.toThrow("offline");
    fail = false;
    const b = start();
    expect(b).not.toBe(a);
    await b;
    expect(start()).toBe(b);
    expect(calls).toBe(2);
  });
});

describe("history count", () => {
  it.each([0, 1, 199, 200, 201, 399, 400, 401, 4096, 10_000, 12_345])("finds %i rows", async (total) => {
    const probes: number[] = [];
    const exists = async (offset: number) => (probes.push(offset), offset < total);
    expect(await countHistory(Math.min(total, 200), exists)).toBe(total);
    // No probe for a short history; logarithmic reads for a long one.
    if (total < 200) expect(probes).toEqual([]);
    else expect(probes.length).toBeLessThanOrEqual(2 * Math.ceil(Math.log2(total)));
  });

  it.each([
    [0, null, "0 records"],
    [1, 1, "1 record"],
    [60, null, "60 records"],
    [200, null, "latest 200 records"],
    [200, 200, "200 records"],
    [200, 10_000, "latest 200 of 10,000 records"],
    [200, 201, "latest 200 of 201 records"],
  ] as const)("%i loaded of %s reads %s", (loaded, total, text) => {
    expect(countText(loaded, total, 200)).toBe(text);
  });

  it.each([
    [60, null, null],
    [200, 200, null],
    [200, null, "Searching the latest 200 records"],
    [200, 10_000, "Searching the latest 200 of 10,000 records"],
  ] as const)("a search over %i loaded of %s says %s", (loaded, total, text) => {
    expect(searchScopeText(loaded, total, 200)).toBe(text);
  });
});

describe("whole units", () => {
  it("puts SOL and token amounts on one scale for sorting and the pivot", () => {
    const rows = [
      { amount: 1_500_000_000, symbol: "SOL", token_decimals: 9 },
      { amount: 2_500_000, symbol: "USDC", token_decimals: 6 },
      { amount: 7, symbol: "RAW", token_decimals: null },
      { amount: null, symbol: "SOL", token_decimals: 9 },
    ];
    expect(rows.map(wholeAmount)).toEqual([1.5, 2.5, 7, null]);
    const pivot = toAnalyticsRows(rows.map((r) => ({ ...r, network_fee: 5000 }) as unknown as TransactionRow));
    expect(pivot.map((r) => [r.amount, r.network_fee])).toEqual([
      [1.5, 5000],
      [2.5, 5000],
      [7, 5000],
      [null, 5000],
    ]);
  });
});
