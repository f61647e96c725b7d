import { describe, expect, it } from "vitest";
import { formatAmountText, readAmount, typedAmountText } from "./amountInput";

type Case = [text: string, expected: string | "unreadable" | "tooPrecise" | "empty"];

// Each language's own marks; six decimals allowed.
const CASES: Record<string, Case[]> = {
  en: [
    ["1,500", "1500"],
    ["1.5", "1.5"],
    ["1,500.25", "1500.25"],
    ["1,234,567", "1234567"],
    [".5", "0.5"],
    ["  2  ", "2"],
    ["1,5", "unreadable"],
    ["1,50", "unreadable"],
    ["1.500,5", "unreadable"],
    ["1.2.3", "unreadable"],
    ["1e3", "unreadable"],
    ["0x10", "unreadable"],
    ["-1", "unreadable"],
    ["1 000", "unreadable"],
    ["12,34,567", "unreadable"],
    ["0.0000015", "tooPrecise"],
    ["0.0000010", "0.0000010"],
    ["", "empty"],
  ],
  de: [
    ["1,500", "1.500"],
    ["1,5", "1.5"],
    ["1.500", "1500"],
    ["1.500,25", "1500.25"],
    ["1.5", "unreadable"],
    ["1,500.25", "unreadable"],
    ["0,0000015", "tooPrecise"],
  ],
  fr: [
    ["1,5", "1.5"],
    ["1 500", "1500"],
    ["1\u202f500,25", "1500.25"],
    ["1\u00a0500", "1500"],
    ["1.5", "unreadable"],
    ["1,500.25", "unreadable"],
    ["1 50", "unreadable"],
  ],
  ar: [
    ["1,500", "1500"],
    ["1.5", "1.5"],
    ["١٬٥٠٠", "1500"],
    ["١٫٥", "1.5"],
    ["١٬٥", "unreadable"],
    ["1,5", "unreadable"],
  ],
  hi: [
    ["1,00,000", "100000"],
    ["1,000", "1000"],
    ["1.5", "1.5"],
    ["1,5", "unreadable"],
    ["100,000", "unreadable"],
  ],
};

describe("readAmount", () => {
  for (const [language, cases] of Object.entries(CASES)) {
    it.each(cases)(`${language}: %j`, (text, expected) => {
      const r = readAmount(text, 6, language);
      if (expected === "unreadable" || expected === "tooPrecise" || expected === "empty") expect(r.kind).toBe(expected);
      else expect(r).toEqual({ kind: "ok", text: expected });
    });
  }

  it("refuses any decimal beyond the token's, never rounds", () => {
    expect(readAmount("0.0000015", 6, "en")).toEqual({ kind: "tooPrecise", decimals: 6 });
    expect(readAmount("1.5", 0, "en")).toEqual({ kind: "tooPrecise", decimals: 0 });
    expect(readAmount("2.000", 0, "en")).toEqual({ kind: "ok", text: "2.000" });
    expect(readAmount("0.000000001", 9, "en")).toEqual({ kind: "ok", text: "0.000000001" });
  });
});

describe("formatAmountText", () => {
  it.each([
    ["1500.25", "en", "1,500.25"],
    ["1500.25", "de", "1.500,25"],
    ["1500.25", "fr", "1\u202f500,25"],
    ["100000", "hi", "1,00,000"],
    ["0.000000001", "en", "0.000000001"],
    ["12345678901234567890.5", "en", "12,345,678,901,234,567,890.5"],
  ])("%s in %s", (value, language, text) => {
    expect(formatAmountText(value, language)).toBe(text);
  });

  it("reads back what it wrote", () => {
    for (const language of ["en", "de", "fr", "ar", "hi"]) {
      expect(readAmount(formatAmountText("1234567.125", language), 3, language)).toEqual({ kind: "ok", text: "1234567.125" });
    }
  });

  it("writes a field value with the language's mark", () => {
    expect(typedAmountText("1.6", "de")).toBe("1,6");
    expect(typedAmountText("1.6", "en")).toBe("1.6");
  });
});
