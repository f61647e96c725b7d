// The analytics report's table, view and start-up rules, apart from the viewer library itself.
import type { TransactionRow } from "../../bridge";
import { wholeAmount } from "./transactionTable";

/** Settles as the promise does, unless the limit passes first; the promise itself runs on. */
export function withTimeout<T>(promise: Promise<T>, ms: number, label: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${label} timed out after ${ms}ms`)), ms);
    promise.then(
      (v) => {
        clearTimeout(timer);
        resolve(v);
      },
      (e) => {
        clearTimeout(timer);
        reject(e);
      },
    );
  });
}

/**
 * A start-up shared by every caller of a run: a pending or finished one is reused, a rejected one
 * is forgotten so that the next caller tries again.
 */
export function shareStartUp(start: () => Promise<void>): () => Promise<void> {
  let current: Promise<void> | null = null;
  return () => {
    if (!current) {
      const attempt = Promise.resolve().then(start);
      current = attempt;
      attempt.catch(() => {
        if (current === attempt) current = null;
      });
    }
    return current;
  };
}

export const LABELS = {
  bootstrap: "bootstrapViewer",
  definition: "perspective-viewer definition",
  worker: "perspective worker",
} as const;

export const LIMITS = { bootstrap: 15_000, definition: 5_000, worker: 10_000 } as const;

type ColumnType = "string" | "float" | "integer" | "boolean";

// Every history column, typed up front: an empty history still has all columns, and lamport
// amounts stay exact up to 2^53 (the engine's "integer" is 32 bits wide).
export const ANALYTICS_SCHEMA = {
  tx_id: "string",
  watched_address: "string",
  mint: "string",
  symbol: "string",
  network: "string",
  direction: "string",
  status: "string",
  amount: "float",
  network_fee: "float",
  provider_fee: "float",
  native_fee_symbol: "string",
  token_decimals: "integer",
  from_address: "string",
  to_address: "string",
  timestamp: "float",
  created_at: "float",
  slot: "float",
  confirmations: "float",
  block_height: "float",
  internal: "boolean",
  raw_data: "string",
  note: "string",
  cluster: "string",
} as const satisfies Record<keyof TransactionRow, ColumnType>;

export type AnalyticsRow = { -readonly [K in keyof typeof ANALYTICS_SCHEMA]: string | number | boolean | null };

function cell(type: ColumnType, v: unknown): string | number | boolean | null {
  if (v === null || v === undefined) return null;
  switch (type) {
    case "string":
      return typeof v === "string" ? v : typeof v === "number" || typeof v === "boolean" ? String(v) : JSON.stringify(v);
    case "float":
      return typeof v === "number" && Number.isFinite(v) ? v : null;
    case "integer":
      return typeof v === "number" && Number.isInteger(v) && Math.abs(v) <= 0x7fffffff ? v : null;
    case "boolean":
      return typeof v === "boolean" ? v : null;
  }
}

/**
 * A copy of each row holding exactly the schema's columns, each value of its column's type or null;
 * the amount in whole units (SOL, or tokens by their decimals), so that sums and sorting never
 * add lamports to token base units.
 */
export function toAnalyticsRows(rows: readonly TransactionRow[]): AnalyticsRow[] {
  const keys = Object.keys(ANALYTICS_SCHEMA) as Array<keyof typeof ANALYTICS_SCHEMA>;
  return rows.map((row) => {
    const src = row as unknown as Record<string, unknown>;
    const out = {} as AnalyticsRow;
    for (const k of keys) out[k] = cell(ANALYTICS_SCHEMA[k], src[k]);
    out.amount = cell("float", wholeAmount(row));
    return out;
  });
}

export const VIEWER_THEMES = { light: "Pro Light", dark: "Pro Dark" } as const;

export const VIEW_CONFIG = {
  plugin: "datagrid",
  group_by: ["symbol", "direction", "status"],
  columns: [
    "amount",
    "network_fee",
    "provider_fee",
    "native_fee_symbol",
    "token_decimals",
    "cluster",
    "internal",
    "watched_address",
    "tx_id",
  ],
  // Decimals are shown where the grouped rows agree on them, never summed.
  aggregates: { tx_id: "count", amount: "sum", network_fee: "sum", provider_fee: "sum", token_decimals: "unique" },
  sort: [["amount", "desc"]],
  // Whole units with their decimals, grouped: a small amount does not round to 0.00.
  columns_config: { amount: { number_format: { minimumFractionDigits: 0, maximumFractionDigits: 9 } } },
};

type Grouping = { group_by?: readonly string[] | null; split_by?: readonly string[] | null };

/**
 * How many grouping levels from the top hide their amount total: those whose rows may hold more
 * than one token, as their amounts are in different units. None when the rows hold one symbol or
 * the columns are split by it; above the symbol's level when it is grouped by; else every level
 * above the last.
 */
export function amountDepth({ group_by, split_by }: Grouping, symbols: number): number {
  const groups = group_by ?? [];
  if (symbols <= 1 || (split_by ?? []).includes("symbol")) return 0;
  const at = groups.indexOf("symbol");
  return at >= 0 ? at + 1 : groups.length;
}

/** The amount column's settings for a grouping, with its total hidden where tokens mix. */
export function amountColumn(grouping: Grouping, symbols: number) {
  return { ...VIEW_CONFIG.columns_config.amount, aggregate_depth: amountDepth(grouping, symbols) };
}

/** The number of different symbols in the rows (a missing one counts as one of its own). */
export function symbolCount(rows: readonly { symbol?: string | null }[]): number {
  return new Set(rows.map((r) => r.symbol ?? null)).size;
}
