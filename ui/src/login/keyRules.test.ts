import { describe, expect, it, vi } from "vitest";
import { checkPasswordPolicy, generateKey, isHexKey, keyKind, longerThanKey, validateKey } from "./keyRules";

const HEX = "a".repeat(32) + "0123456789abcdef0123456789abcdef";

describe("key rules", () => {
  it.each<[string, string | null]>([
    ["", "form.key.required"],
    ["    ", "form.key.required"],
    ["Abc1!xy", "form.key.policy.minLength"],
    ["abc", "form.key.policy.minLength"],
    ["Abc def1!", "form.key.policy.noSpaces"],
    ["abcdefg1!", "form.key.policy.upper"],
    ["ABCDEFG1!", "form.key.policy.lower"],
    ["Abcdefgh!", "form.key.policy.digit"],
    ["Abcdefg1", "form.key.policy.special"],
    ["  Abcdef1!  ", null],
    [HEX, null],
    [HEX.toUpperCase(), null],
    [HEX.slice(0, 63) + "g", "form.key.policy.upper"],
    [HEX.slice(0, 63), "form.key.policy.upper"],
  ])("%j gives %s", (key, message) => expect(validateKey(key)).toBe(message));

  it("recognises hex keys regardless of case and blanks", () => {
    expect(isHexKey(`  ${HEX.toUpperCase()} `)).toBe(true);
    expect(isHexKey(HEX + "0")).toBe(false);
    expect(keyKind(HEX)).toBe("hex64");
    expect(keyKind("Abcdef1!")).toBe("password");
    expect(checkPasswordPolicy("Abcdef1!")).toBeNull();
  });

  it("generates 64 lowercase hex digits from the cryptographic source", () => {
    const spy = vi.spyOn(crypto, "getRandomValues");
    const key = generateKey();
    expect(key).toMatch(/^[0-9a-f]{64}$/);
    expect(spy).toHaveBeenCalled();
    spy.mockRestore();
  });

  it("writes small bytes with a leading zero", () => {
    const spy = vi.spyOn(crypto, "getRandomValues").mockImplementation((a) => {
      (a as Uint8Array).fill(5);
      return a;
    });
    expect(generateKey()).toBe("05".repeat(32));
    spy.mockRestore();
  });

  it.each<[string, boolean]>([
    ["Str0ng!pass", false],
    ["A1!" + "a".repeat(29), false],
    ["A1!" + "a".repeat(30), true],
    ["  " + "A1!" + "a".repeat(29) + "  ", false],
    // Two bytes a letter in UTF-8: 17 letters are 34 bytes.
    ["ä".repeat(16), false],
    ["ä".repeat(17), true],
    [HEX, false],
    [HEX.toUpperCase(), false],
  ])("the 32-byte note for %j: %s", (key, shown) => {
    expect(longerThanKey(key)).toBe(shown);
  });
});
