// Payments that may still move money: the history's pending rows, as the core reports them, and
// the transfers this window has started whose command has not answered yet. Both live outside any
// page, so leaving a page, signing out and in, or a restart keeps them in view.
import { invoke, type TransactionRow } from "../bridge";
import { formatAmountText } from "./amountInput";

export const PENDING_POLL_MS = 4000;

export type TransferKind = "sol" | "token";

/** A transfer whose command is still running. */
/** `amount` is the plain value and its unit ("1.5 SOL"), written in the interface language when shown. */
export type InFlight = { id: number; kind: TransferKind; from: string; amount: string; recipient: string };

export type PaymentsState = { pending: TransactionRow[]; inFlight: InFlight[] };

/** What a new transfer from a wallet should ask about: the amount (with its unit) and the recipient. */
export type Blocking = { amount: string; recipient: string };

let state: PaymentsState = { pending: [], inFlight: [] };
const watchers = new Set<() => void>();
let active = false;
let running: Promise<void> | null = null;
let again = false;
let timer: ReturnType<typeof setTimeout> | null = null;
let nextId = 1;
let onSettled: (row: TransactionRow) => void = () => undefined;
// Signatures whose outcome the sending page has shown already.
const reported = new Set<string>();

function set(next: Partial<PaymentsState>) {
  state = { ...state, ...next };
  for (const w of watchers) w();
}

export const payments = {
  subscribe(watcher: () => void) {
    watchers.add(watcher);
    return () => void watchers.delete(watcher);
  },
  snapshot: (): PaymentsState => state,
};

function schedule() {
  if (timer) clearTimeout(timer);
  timer = null;
  if (active && (state.pending.length > 0 || state.inFlight.length > 0)) {
    timer = setTimeout(() => void settlePending(), PENDING_POLL_MS);
  }
}

/** Signed in: reads the pending payments now; each settled row goes to `notice`. */
export function startPayments(notice: (row: TransactionRow) => void) {
  active = true;
  onSettled = notice;
  void settlePending();
}

/** Signed out: no more polling; the list is read again at the next sign-in. */
export function stopPayments() {
  active = false;
  if (timer) clearTimeout(timer);
  timer = null;
  set({ pending: [] });
}

/**
 * Asks the core to settle the pending rows and takes its answer. Calls that come while one runs
 * are folded into one more call after it.
 */
export function settlePending(): Promise<void> {
  if (!active) return Promise.resolve();
  if (running) {
    again = true;
    return running;
  }
  running = (async () => {
    try {
      do {
        again = false;
        const answer = await invoke("transaction_settle_pending");
        if (!active) return;
        const pending = Array.isArray(answer?.pending) ? answer.pending : [];
        const settled = Array.isArray(answer?.settled) ? answer.settled : [];
        set({ pending });
        for (const row of settled) {
          if (row.status === "success" && reported.delete(row.tx_id)) continue;
          onSettled(row);
        }
      } while (again && active);
    } catch {
      // The list shown stays; the next poll asks again.
    } finally {
      running = null;
      schedule();
    }
  })();
  return running;
}

/** The sending page showed this signature's success itself. */
export function markReported(signature: string) {
  if (signature) reported.add(signature);
}

/** Records a transfer whose command runs now; the answer calls `end`. */
export function beginTransfer(entry: Omit<InFlight, "id">): () => void {
  const item = { ...entry, id: nextId++ };
  set({ inFlight: [...state.inFlight, item] });
  schedule();
  return () => {
    set({ inFlight: state.inFlight.filter((x) => x.id !== item.id) });
    void settlePending();
  };
}

export const shortAddress = (address: string) => (address.length > 3 ? `${address.slice(0, 3)}…` : address);

/** A history row's amount in its unit, written in the interface language ("0.4 SOL"). */
export function rowAmount(row: TransactionRow): string {
  const unit = row.symbol || (row.mint ? row.mint.slice(0, 6) : "");
  const amount = typeof row.amount === "number" && Number.isFinite(row.amount) ? row.amount : null;
  if (amount === null) return unit;
  const decimals = Number.isInteger(row.token_decimals) ? Math.max(0, Math.min(18, row.token_decimals!)) : 0;
  const digits = BigInt(Math.round(Math.abs(amount)))
    .toString()
    .padStart(decimals + 1, "0");
  const value = decimals ? `${digits.slice(0, -decimals)}.${digits.slice(-decimals)}` : digits;
  return `${formatAmountText(value)}${unit ? ` ${unit}` : ""}`;
}

/** A plain value and its unit ("1500.5 SOL") in the current language's number format. */
function plainAmountText(amount: string): string {
  const [value, ...unit] = amount.split(" ");
  if (!/^\d+(\.\d+)?$/.test(value)) return amount;
  return [formatAmountText(value), ...unit].join(" ");
}

/** The payment from wallet `from` that is running or pending, or null. */
export function blockingPayment(from: string, now: PaymentsState = state): Blocking | null {
  const running = now.inFlight.find((x) => x.from === from);
  if (running) return { amount: plainAmountText(running.amount), recipient: running.recipient };
  const row = now.pending.find((r) => r.from_address === from || r.watched_address === from);
  if (row) return { amount: rowAmount(row), recipient: row.to_address ?? "" };
  return null;
}

/** Transfers of a tab whose command is still running. */
export const runningOf = (kind: TransferKind, now: PaymentsState = state) => now.inFlight.filter((x) => x.kind === kind);
