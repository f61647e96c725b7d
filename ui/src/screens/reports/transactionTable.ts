// What the history grid shows: its columns, their texts, and the page's free-text search.
import type { TransactionRow } from "../../bridge";
import { formatNumber } from "../../lib/format";

const LAMPORTS_PER_SOL = 1e9;

/** Lamports as SOL with exactly six decimals; empty when there is no value. */
export function solText(lamports: number | null | undefined): string {
  if (typeof lamports !== "number" || !Number.isFinite(lamports)) return "";
  return `${(lamports / LAMPORTS_PER_SOL).toFixed(6)} SOL`;
}

/** The "Amount" cell: SOL rows in SOL, token rows in whole tokens with their symbol when the decimals are known. */
export function amountText(row: Pick<TransactionRow, "amount" | "symbol" | "token_decimals">): string {
  const { amount, symbol, token_decimals: decimals } = row;
  if (typeof amount !== "number" || !Number.isFinite(amount)) return "";
  if (symbol === "SOL") return solText(amount);
  if (typeof decimals !== "number" || !Number.isInteger(decimals) || decimals < 0 || decimals > 18) return String(amount);
  const whole = formatNumber(amount / Math.pow(10, decimals), decimals, 0, true, "en-US");
  return symbol ? `${whole} ${symbol}` : whole;
}

/** The amount in whole units: SOL rows from lamports, token rows by their decimals; null when unknown. */
export function wholeAmount(row: Pick<TransactionRow, "amount" | "symbol" | "token_decimals">): number | null {
  const { amount, symbol, token_decimals: decimals } = row;
  if (typeof amount !== "number" || !Number.isFinite(amount)) return null;
  if (symbol === "SOL") return amount / LAMPORTS_PER_SOL;
  if (typeof decimals !== "number" || !Number.isInteger(decimals) || decimals < 0 || decimals > 18) return amount;
  return amount / Math.pow(10, decimals);
}

const grouped = (n: number) => n.toLocaleString("en-US");
const records = (n: number) => `${grouped(n)} ${n === 1 ? "record" : "records"}`;

/**
 * The count line of a report: the loaded rows, and when they are not the whole history, how many
 * of how many ("latest 200 of 10,000 records"); while the total is unknown, "latest 200 records".
 */
export function countText(loaded: number, total: number | null, limit: number): string {
  if (loaded < limit || (total !== null && total <= loaded)) return records(loaded);
  return total === null ? `latest ${records(loaded)}` : `latest ${grouped(loaded)} of ${records(total)}`;
}

/**
 * Under the search field, while a search is typed over a partial load: the search looks only in the
 * loaded rows ("Searching the latest 200 of 10,000 records"); null when they are the whole history.
 */
export function searchScopeText(loaded: number, total: number | null, limit: number): string | null {
  if (loaded < limit || (total !== null && total <= loaded)) return null;
  return `Searching the ${countText(loaded, total, limit)}`;
}

/** The web engine's local date and time of a Unix time in seconds; empty when there is none. */
export function timeText(seconds: number | null | undefined): string {
  if (typeof seconds !== "number" || !Number.isFinite(seconds)) return "";
  return new Date(seconds * 1000).toLocaleString();
}

export type GridColumn = {
  header: string;
  field: keyof TransactionRow;
  minWidth: number;
  /** Shown text; the grid sorts by the stored value, or by `sortValue` when given. */
  format?: (row: TransactionRow) => string;
  sortValue?: (row: TransactionRow) => number | null;
};

export const GRID_COLUMNS: readonly GridColumn[] = [
  { header: "Time", field: "timestamp", minWidth: 180, format: (r) => timeText(r.timestamp) },
  { header: "Symbol", field: "symbol", minWidth: 100 },
  { header: "Direction", field: "direction", minWidth: 110 },
  { header: "Status", field: "status", minWidth: 110 },
  // Lamports and token base units compare in whole units.
  { header: "Amount", field: "amount", minWidth: 160, format: amountText, sortValue: wholeAmount },
  { header: "Provider Fee", field: "provider_fee", minWidth: 140, format: (r) => solText(r.provider_fee) },
  { header: "From", field: "from_address", minWidth: 220 },
  { header: "To", field: "to_address", minWidth: 220 },
  { header: "Cluster", field: "cluster", minWidth: 110 },
  { header: "Watched", field: "watched_address", minWidth: 220 },
];

const SEARCHED: ReadonlyArray<keyof TransactionRow> = [
  "tx_id",
  "symbol",
  "direction",
  "status",
  "from_address",
  "to_address",
  "cluster",
];

const searchedText = (row: TransactionRow) =>
  SEARCHED.map((k) => row[k])
    .filter((v): v is string => typeof v === "string" && v !== "")
    .join(" ")
    .toLowerCase();

export type SearchIndex = { rows: readonly TransactionRow[]; texts: string[] };

/** The searched texts of every row, joined and lower-cased once per load rather than per keystroke. */
export const searchIndex = (rows: readonly TransactionRow[]): SearchIndex => ({ rows, texts: rows.map(searchedText) });

/** The rows whose searched texts, joined by single spaces, contain the trimmed, lower-cased query. */
export function searchRows(rows: readonly TransactionRow[] | SearchIndex, query: string): TransactionRow[] {
  const index = Array.isArray(rows) ? searchIndex(rows as readonly TransactionRow[]) : (rows as SearchIndex);
  const q = query.trim().toLowerCase();
  if (!q) return index.rows.slice();
  const out: TransactionRow[] = [];
  for (let i = 0; i < index.texts.length; i++) if (index.texts[i].includes(q)) out.push(index.rows[i]);
  return out;
}
