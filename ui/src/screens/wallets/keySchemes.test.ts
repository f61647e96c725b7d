import { describe, expect, it } from "vitest";
import { detectAddressScheme, detectSecretScheme } from "./keySchemes";

const b58 = (n: number) => "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz".repeat(3).slice(0, n);
const hex = (n: number) => "0123456789abcdefABCDEF".repeat(4).slice(0, n);

describe("detectAddressScheme", () => {
  it.each<[string, string | null]>([
    ["", null],
    ["   ", null],
    [b58(31), null],
    [b58(32), "solana_ed25519"],
    [` ${b58(44)} `, "solana_ed25519"],
    [b58(45), null],
    [b58(40).slice(0, 39) + "O", null],
    [b58(40).slice(0, 39) + "I", null],
    [b58(40).slice(0, 39) + "l", null],
    [b58(40).slice(0, 39) + "0", null],
    [`0x${hex(40)}`, "evm_secp256k1"],
    [`0x${hex(39)}`, null],
    [`0x${hex(41)}`, null],
    [`0x${hex(39)}g`, null],
    [`0X${hex(40)}`, null],
  ])("%j gives %s", (text, scheme) => expect(detectAddressScheme(text)).toBe(scheme));
});

describe("detectSecretScheme", () => {
  it.each<[string, string | null]>([
    ["", null],
    [b58(39), null],
    [b58(40), "solana_ed25519"],
    [` ${b58(88)}\n`, "solana_ed25519"],
    [`0x${hex(64)}`, "evm_secp256k1"],
    [`0x${hex(62)}`, null],
    [`0x${hex(66)}`, null],
    [b58(60).slice(0, 59) + "0", null],
  ])("%j gives %s", (text, scheme) => expect(detectSecretScheme(text)).toBe(scheme));
});
