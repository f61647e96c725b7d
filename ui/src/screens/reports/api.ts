// The core command the report pages call.
import { invoke } from "../../bridge";

export const HISTORY_LIMIT = 200;

/** The 200 newest history rows, newest first; neither page asks for more. */
export const loadTransactions = () => invoke("list_transactions", { limit: HISTORY_LIMIT, offset: 0 });

/** Whether the history holds a row at this offset (newest first). */
const rowAt = async (offset: number) => {
  const rows = await invoke("list_transactions", { limit: 1, offset });
  return Array.isArray(rows) && rows.length > 0;
};

/**
 * The number of history rows, given that the first `loaded` were read with the page's limit:
 * the loaded count when the history ended within it, else found by a doubling, then halving
 * search over single-row reads.
 */
export async function countHistory(loaded: number, exists: (offset: number) => Promise<boolean> = rowAt): Promise<number> {
  if (loaded < HISTORY_LIMIT) return loaded;
  let lo = loaded; // rows at offsets below lo exist
  if (!(await exists(lo))) return lo;
  let hi = lo * 2;
  while (await exists(hi - 1)) {
    lo = hi;
    hi *= 2;
  }
  // the count lies in [lo, hi - 1]
  while (lo < hi - 1) {
    const mid = Math.floor((lo + hi) / 2);
    if (await exists(mid - 1)) lo = mid;
    else hi = mid;
  }
  return lo;
}
