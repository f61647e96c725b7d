import type { KeyScheme } from "../../bridge";

const BASE58 = /^[1-9A-HJ-NP-Za-km-z]+$/;

/** The scheme of a watch-only public key, or null. */
export function detectAddressScheme(text: string): KeyScheme | null {
  const s = text.trim();
  if (!s) return null;
  if (s.startsWith("0x")) return /^0x[0-9a-fA-F]{40}$/.test(s) ? "evm_secp256k1" : null;
  return BASE58.test(s) && s.length >= 32 && s.length <= 44 ? "solana_ed25519" : null;
}

/** The scheme of an imported secret, or null. */
export function detectSecretScheme(text: string): KeyScheme | null {
  const s = text.trim();
  if (!s) return null;
  if (s.startsWith("0x")) return /^0x[0-9a-fA-F]{64}$/.test(s) ? "evm_secp256k1" : null;
  return BASE58.test(s) && s.length >= 40 ? "solana_ed25519" : null;
}

export const isSolana = (scheme: string) => scheme === "solana_ed25519";
