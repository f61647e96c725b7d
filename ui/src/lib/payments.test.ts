import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { TransactionRow } from "../bridge";

const invoke = vi.fn();
vi.mock("../bridge", () => ({ invoke: (...args: unknown[]) => invoke(...args) }));

const { PENDING_POLL_MS, beginTransfer, blockingPayment, markReported, payments, rowAmount, startPayments, stopPayments } =
  await import("./payments");

const WALLET = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
const OTHER = "4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T";
const TO = "7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU";

const row = (over: Partial<TransactionRow>): TransactionRow => ({
  tx_id: "SIG",
  watched_address: WALLET,
  mint: "SOL",
  symbol: "SOL",
  network: "solana",
  direction: "out",
  status: "pending",
  amount: 400_000_000,
  network_fee: 0,
  provider_fee: 150000,
  native_fee_symbol: "SOL",
  token_decimals: 9,
  from_address: WALLET,
  to_address: TO,
  timestamp: 1,
  created_at: 1,
  slot: null,
  confirmations: null,
  block_height: null,
  internal: false,
  raw_data: null,
  note: null,
  cluster: "devnet",
  ...over,
});

const answer = (pending: TransactionRow[], settled: TransactionRow[] = []) => ({ pending, settled });
const settleCalls = () => invoke.mock.calls.filter((c) => c[0] === "transaction_settle_pending").length;

beforeEach(() => {
  vi.useFakeTimers();
  invoke.mockReset();
});
afterEach(() => {
  stopPayments();
  vi.useRealTimers();
});

describe("pending payments", () => {
  it("polls while a payment is pending, turns each settled row into a notice, and stops when none is left", async () => {
    const notices: TransactionRow[] = [];
    const pending = row({});
    invoke
      .mockResolvedValueOnce(answer([pending]))
      .mockResolvedValueOnce(answer([pending]))
      .mockResolvedValueOnce(answer([], [{ ...pending, status: "success" }]));
    startPayments((r) => notices.push(r));
    await vi.advanceTimersByTimeAsync(0);
    expect(payments.snapshot().pending).toHaveLength(1);
    expect(blockingPayment(WALLET)).toEqual({ amount: "0.4 SOL", recipient: TO });
    expect(blockingPayment(OTHER)).toBeNull();
    await vi.advanceTimersByTimeAsync(PENDING_POLL_MS);
    expect(settleCalls()).toBe(2);
    expect(notices).toEqual([]);
    await vi.advanceTimersByTimeAsync(PENDING_POLL_MS);
    expect(notices.map((r) => r.status)).toEqual(["success"]);
    expect(blockingPayment(WALLET)).toBeNull();
    await vi.advanceTimersByTimeAsync(PENDING_POLL_MS * 3);
    expect(settleCalls()).toBe(3);
  });

  it("keeps the list when a call fails, and asks again", async () => {
    invoke.mockResolvedValueOnce(answer([row({})])).mockRejectedValueOnce("RPC unreachable");
    invoke.mockResolvedValue(answer([row({})]));
    startPayments(() => undefined);
    await vi.advanceTimersByTimeAsync(PENDING_POLL_MS);
    expect(payments.snapshot().pending).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(PENDING_POLL_MS);
    expect(settleCalls()).toBe(3);
  });

  it("signing out forgets the list and stops; a late answer is dropped", async () => {
    let late: (v: unknown) => void = () => undefined;
    invoke.mockReturnValueOnce(new Promise((r) => (late = r)));
    startPayments(() => undefined);
    stopPayments();
    late(answer([row({})]));
    await vi.advanceTimersByTimeAsync(PENDING_POLL_MS * 2);
    expect(payments.snapshot().pending).toEqual([]);
    expect(settleCalls()).toBe(1);
  });

  it("a running transfer blocks its wallet until its command answers, then the core is asked", async () => {
    invoke.mockResolvedValue(answer([]));
    startPayments(() => undefined);
    await vi.advanceTimersByTimeAsync(0);
    const end = beginTransfer({ kind: "sol", from: WALLET, amount: "1.5 SOL", recipient: TO });
    expect(blockingPayment(WALLET)).toEqual({ amount: "1.5 SOL", recipient: TO });
    const before = settleCalls();
    end();
    await vi.advanceTimersByTimeAsync(0);
    expect(blockingPayment(WALLET)).toBeNull();
    expect(settleCalls()).toBe(before + 1);
  });

  it("a running transfer's amount is written in the language of the moment it is asked about", async () => {
    const i18n = (await import("i18next")).default;
    const before = i18n.language;
    const end = beginTransfer({ kind: "token", from: WALLET, amount: "1500.25 USDC (Devnet)", recipient: TO });
    try {
      for (const [lang, shown] of [
        ["en", "1,500.25 USDC (Devnet)"],
        ["de", "1.500,25 USDC (Devnet)"],
        ["fr", "1\u202f500,25 USDC (Devnet)"],
      ]) {
        i18n.language = lang;
        expect(blockingPayment(WALLET)).toEqual({ amount: shown, recipient: TO });
      }
    } finally {
      end();
      i18n.language = before;
    }
  });

  it("a success the sending page showed is not shown again; other outcomes are", async () => {
    const notices: string[] = [];
    markReported("A");
    invoke.mockResolvedValue(
      answer(
        [],
        [
          row({ tx_id: "A", status: "success" }),
          row({ tx_id: "B", status: "success" }),
          row({ tx_id: "C", status: "failed", raw_data: '{"error":"insufficient funds"}' }),
          row({ tx_id: "D", status: "expired" }),
        ],
      ),
    );
    startPayments((r) => notices.push(`${r.tx_id} ${r.status}`));
    await vi.advanceTimersByTimeAsync(0);
    expect(notices).toEqual(["B success", "C failed", "D expired"]);
  });

  it.each<[Partial<TransactionRow>, string]>([
    [{}, "0.4 SOL"],
    [{ amount: 1_500_000, token_decimals: 6, symbol: "USDC", mint: "EPjF" }, "1.5 USDC"],
    [{ amount: 1_234_567_000_000, token_decimals: 6, symbol: "", mint: "Zb3yXkLy7Mb" }, "1,234,567 Zb3yXk"],
    [{ amount: 7, token_decimals: 0, symbol: "NFT" }, "7 NFT"],
  ])("writes a row's amount %j as %s", (over, text) => {
    expect(rowAmount(row(over))).toBe(text);
  });
});
