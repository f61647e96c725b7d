import { describe, expect, it } from "vitest";
import { bounded, showHidden } from "./userText";

describe("showHidden", () => {
  it.each([
    ["Main", "Main"],
    ["Ma\u200Bin", "Ma<U+200B>in"],
    ["Savings \u202Egnp.exe", "Savings <U+202E>gnp.exe"],
    ["\u2066x\u2069", "<U+2066>x<U+2069>"],
    ["\u200Fleft", "<U+200F>left"],
    ["soft\u00ADhyphen", "soft<U+00AD>hyphen"],
    ["\uFEFFbom", "<U+FEFF>bom"],
    ["bell\u0007", "bell<U+0007>"],
    ["tag\u{E0041}", "tag<U+E0041>"],
    ["Ma\u200Cin", "Ma<U+200C>in"], // a non-joiner between Latin letters joins nothing
    ["Ma\u200Din", "Ma<U+200D>in"],
    ["line one\nline two\tend", "line one\nline two\tend"],
    // What scripts and emoji need stays as it is.
    ["\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645", "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"],
    ["\u0915\u094D\u200D\u0937", "\u0915\u094D\u200D\u0937"],
    ["\u{1F468}\u200D\u{1F469}\u200D\u{1F467}", "\u{1F468}\u200D\u{1F469}\u200D\u{1F467}"],
    ["\u2764\uFE0F", "\u2764\uFE0F"],
    ["1\uFE0F\u20E3", "1\uFE0F\u20E3"],
    ["a\uFE0F", "a<U+FE0F>"],
    ["USD\u0421", "USD\u0421"], // a look-alike letter is still a letter: the mint cards mark those
  ])("%j shows as %j", (text, shown) => expect(showHidden(text)).toBe(shown));
});

describe("bounded", () => {
  it.each([
    ["short", 10, "short"],
    ["0123456789", 10, "0123456789"],
    ["0123456789x", 10, "0123456789…"],
    ["\u{1F600}".repeat(3), 2, "\u{1F600}\u{1F600}…"],
  ])("%j at most %d: %j", (text, max, out) => expect(bounded(text, max)).toBe(out));
});
