import type { WalletWithBox } from "../bridge";

export type WalletOption = { value: string; label: string; description: string };
export type WalletGroup = { group: string; items: WalletOption[] };

/** One group per box title, in the order the titles first occur; every wallet is offered. */
export function walletOptions(wallets: readonly WalletWithBox[]): WalletGroup[] {
  const groups = new Map<string, WalletOption[]>();
  for (const w of wallets) {
    const items = groups.get(w.box_title) ?? [];
    if (!groups.has(w.box_title)) groups.set(w.box_title, items);
    items.push({ value: w.id, label: w.title, description: w.public_key });
  }
  return [...groups].map(([group, items]) => ({ group, items }));
}

/** Wallets that can sign a Solana transaction: a Solana key with its secret in the vault. */
export const solanaSigners = (withSecret: readonly WalletWithBox[]): WalletWithBox[] =>
  withSecret.filter((w) => w.key_scheme === "solana_ed25519");

/** The public key of a wallet of the options, or undefined. */
export function publicKeyOf(groups: readonly WalletGroup[], id: string | null): string | undefined {
  if (!id) return undefined;
  for (const g of groups) for (const item of g.items) if (item.value === id) return item.description;
  return undefined;
}
