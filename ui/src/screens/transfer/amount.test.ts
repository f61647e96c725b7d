import { describe, expect, it } from "vitest";
import {
  decimalNumber,
  exceedsSol,
  exceedsUnits,
  formatSol,
  isSolanaAddress,
  lamportsFloor,
  quoteLamports,
  stepAmount,
} from "./amount";
import {
  solAmountWhileTyping,
  solReceiverWhileTyping,
  solSubmitCheck,
  tokenReceiverWhileTyping,
  tokenSubmitCheck,
} from "./checks";

describe("amount texts", () => {
  it.each<[string, bigint | null]>([
    ["8.2", 8_200_000_000n],
    ["0.1", 100_000_000n],
    ["1.005", 1_005_000_000n],
    ["0.3", 300_000_000n],
    [" 2 ", 2_000_000_000n],
    ["1.", 1_000_000_000n],
    [".5", 500_000_000n],
    ["0.0000000019", 1n],
    ["12345678.123456789", 12_345_678_123_456_789n],
    ["-1", -1_000_000_000n],
    ["0", 0n],
    ["", null],
    [".", null],
    ["1,5", 1_500_000_000n],
    [" 0,25 ", 250_000_000n],
    ["1,000.5", null],
    ["1,2,3", null],
    ["0x10", null],
    ["1abc", null],
    ["1e3", null],
    ["1.2.3", null],
    ["Infinity", null],
    ["1 000", null],
  ])("%j gives %s lamports", (text, lamports) => {
    expect(lamportsFloor(text)).toBe(lamports);
  });

  it.each<[string, number | null]>([
    ["1,5", 1.5],
    ["1,5.1", null],
    ["0x10", null],
    ["1abc", null],
    ["", null],
    ["2.50", 2.5],
    ["-0.5", -0.5],
  ])("%j reads as %s", (text, n) => expect(decimalNumber(text)).toBe(n));

  it.each<[string, number | null]>([
    ["0.1", 100_000_000],
    ["8.2", 8_200_000_000],
    ["0", null],
    ["", null],
    ["-1", null],
    ["abc", null],
    ["0.0000000001", 0],
    ["9007199.254740991", 9_007_199_254_740_991],
    ["9007199.254740992", null],
  ])("the quote for %j asks %s lamports", (text, lamports) => expect(quoteLamports(text)).toBe(lamports));

  it("compares with balances exactly; equal passes", () => {
    expect(exceedsSol("1.5", 1.5)).toBe(false);
    expect(exceedsSol("1.5000000001", 1.5)).toBe(true);
    expect(exceedsSol("0.3", 0.3)).toBe(false);
    expect(exceedsSol("8.2", 8.2)).toBe(false);
    expect(exceedsUnits("2.5", 2_500_000, 6)).toBe(false);
    expect(exceedsUnits("2.6", 2_500_000, 6)).toBe(true);
    expect(exceedsUnits("2.5000001", 2_500_000, 6)).toBe(true);
    expect(exceedsUnits("3", 3, 0)).toBe(false);
    expect(exceedsUnits("0.1", 0, 0)).toBe(true);
  });

  it("steps the spinner in exact decimals without going below the minimum", () => {
    expect(stepAmount("0.1", "0.1", 1, "0.1")).toBe("0.2");
    expect(stepAmount("0.2", "0.1", 1, "0.1")).toBe("0.3");
    expect(stepAmount("0.2", "0.1", -1, "0.1")).toBe("0.1");
    expect(stepAmount("0.1", "0.1", -1, "0.1")).toBe("0.1");
    expect(stepAmount("", "0.1", 1, "0.1")).toBe("0.1");
    expect(stepAmount("1,5", "0.1", 1, "0.1")).toBe("1.6");
    expect(stepAmount("1", "1", -1, "0")).toBe("0");
    expect(stepAmount("0", "1", -1, "0")).toBe("0");
    expect(stepAmount("2.5", "1", 1, "0")).toBe("3");
  });

  it("formats SOL balances with six decimals in the language's number format", () => {
    expect(formatSol(1.5)).toBe("1.500000 SOL");
    expect(formatSol(0)).toBe("0.000000 SOL");
    expect(formatSol(null)).toBe("–");
    expect(formatSol(1234.5, "de-DE")).toBe("1.234,500000 SOL");
    expect(formatSol(1234.5, "en-US")).toBe("1,234.500000 SOL");
  });
});

describe("isSolanaAddress", () => {
  const valid = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
  it.each<[string, boolean]>([
    ["1".repeat(31), false],
    ["1".repeat(32), true],
    ["z".repeat(44), true],
    ["z".repeat(45), false],
    [valid, true],
    [`  ${valid}\n`, true],
    [valid.slice(0, 20) + "0" + valid.slice(21), false],
    [valid.slice(0, 20) + "O" + valid.slice(21), false],
    [valid.slice(0, 20) + "I" + valid.slice(21), false],
    [valid.slice(0, 20) + "l" + valid.slice(21), false],
    [valid.slice(0, 20) + " " + valid.slice(21), false],
    ["", false],
  ])("%j is %s", (text, ok) => expect(isSolanaAddress(text)).toBe(ok));
});

describe("SOL tab checks", () => {
  const payer = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
  const other = "4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T";

  it.each<[string, string | null, string | null]>([
    ["", payer, null],
    ["   ", payer, null],
    ["abc", payer, "errors.invalidFormat"],
    [` ${payer} `, payer, "errors.receiverSame"],
    [payer, null, null],
    [other, payer, null],
  ])("receiver %j while typing (payer %s) gives %s", (text, key, expected) => {
    expect(solReceiverWhileTyping(text, key)).toBe(expected);
  });

  it.each<[string, number | null, string | null]>([
    ["", 1, "errors.amountRequired"],
    ["  ", null, "errors.amountRequired"],
    ["0", 1, "errors.amountGreaterZero"],
    ["-1", 1, "pay:amount.unreadable"],
    ["1,5", 1.5, "pay:amount.unreadable"],
    ["0x10", 100, "pay:amount.unreadable"],
    ["1abc", 100, "pay:amount.unreadable"],
    ["1.5", 1.5, null],
    ["1.6", 1.5, "errors.amountExceeds"],
    ["1000", null, null],
    ["1,000", null, null],
    ["1,000", 999, "errors.amountExceeds"],
    ["0.0000000001", null, "pay:amount.tooPrecise"],
    ["0.00015", null, "pay:amount.nothingReceived"],
    ["0.000150001", null, null],
  ])("amount %j while typing (balance %s) gives %s", (text, balance, expected) => {
    expect(solAmountWhileTyping(text, balance, "en")).toBe(expected);
  });

  it.each<[string, number | null, string | null]>([
    ["1,5", 1, "errors.amountExceeds"],
    ["1,5", 1.5, null],
    ["1.500", 1499, "errors.amountExceeds"],
    ["1.5", 2, "pay:amount.unreadable"],
  ])("German amount %j while typing (balance %s) gives %s", (text, balance, expected) => {
    expect(solAmountWhileTyping(text, balance, "de")).toBe(expected);
  });

  it.each<[string, { payerKey: string | null; receiver: string; amount: string; balance: number | null }, unknown]>([
    ["no payer", { payerKey: null, receiver: "", amount: "", balance: null }, { modal: "errors.senderNotFound" }],
    ["empty receiver", { payerKey: payer, receiver: "  ", amount: "", balance: null }, { receiver: "errors.receiverRequired" }],
    [
      "malformed receiver",
      { payerKey: payer, receiver: "abc", amount: "", balance: null },
      { receiver: "errors.receiverInvalid" },
    ],
    ["same receiver", { payerKey: payer, receiver: payer, amount: "1", balance: null }, { receiver: "errors.receiverSame" }],
    ["empty amount", { payerKey: payer, receiver: other, amount: "", balance: 1 }, { amount: "errors.amountGreaterZero" }],
    ["over balance", { payerKey: payer, receiver: other, amount: "2", balance: 1 }, { amount: "errors.amountExceeds" }],
    ["equal to balance", { payerKey: payer, receiver: ` ${other} `, amount: "1", balance: 1 }, null],
    ["unknown balance", { payerKey: payer, receiver: other, amount: "99", balance: null }, null],
    [
      "below the fee: the recipient would get nothing",
      { payerKey: payer, receiver: other, amount: "0.0001", balance: 1 },
      { amount: "pay:amount.nothingReceived" },
    ],
    [
      "the unrounded amount just above the fee has too many decimals",
      { payerKey: payer, receiver: other, amount: "0.0001500001", balance: 1 },
      { amount: "pay:amount.tooPrecise" },
    ],
  ])("on Transfer: %s", (_, input, expected) => {
    expect(solSubmitCheck(input)).toEqual(expected);
  });
});

describe("token tab checks", () => {
  const receiver = "4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T";
  const account = { raw_balance: 2_500_000, decimals: 6 };

  it.each<[string, string | null]>([
    ["", null],
    ["abc", "errors.receiverInvalid"],
    [` ${receiver}`, null],
  ])("receiver %j while typing gives %s", (text, expected) => expect(tokenReceiverWhileTyping(text)).toBe(expected));

  it.each<[string, Parameters<typeof tokenSubmitCheck>[0], unknown]>([
    ["no sender", { hasSender: false, account, receiver, amount: "1" }, { modal: "errors.senderNotSelected" }],
    ["no account", { hasSender: true, account: null, receiver, amount: "1" }, { modal: "errors.senderNotSelected" }],
    ["empty receiver", { hasSender: true, account, receiver: "", amount: "1" }, { receiver: "errors.receiverRequired" }],
    ["malformed receiver", { hasSender: true, account, receiver: "x", amount: "1" }, { receiver: "errors.receiverInvalid" }],
    ["zero", { hasSender: true, account, receiver, amount: "0" }, { amount: "errors.amountGreaterZero" }],
    ["German comma as the point", { hasSender: true, account, receiver, amount: "2,5", language: "de" }, null],
    [
      "German comma as the point, over balance",
      { hasSender: true, account, receiver, amount: "2,6", language: "de" },
      { amount: "errors.amountExceeds" },
    ],
    ["English comma groups", { hasSender: true, account, receiver, amount: "2,5" }, { amount: "pay:amount.unreadable" }],
    [
      "more decimals than the token has",
      { hasSender: true, account, receiver, amount: "0.0000015" },
      { amount: "pay:amount.tooPrecise" },
    ],
    ["2.6 of 2.5", { hasSender: true, account, receiver, amount: "2.6" }, { amount: "errors.amountExceeds" }],
    ["2.5 of 2.5", { hasSender: true, account, receiver, amount: "2.5" }, null],
  ])("on Transfer: %s", (_, input, expected) => expect(tokenSubmitCheck(input)).toEqual(expected));
});
