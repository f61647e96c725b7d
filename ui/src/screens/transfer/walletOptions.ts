import type { WalletWithBox } from "../../bridge";

export type WalletGroup = { group: string; items: Array<{ value: string; label: string }> };

/** One group per box title, in the order the titles first occur; wallets in list order. */
export function walletOptions(list: readonly WalletWithBox[]): WalletGroup[] {
  const groups = new Map<string, WalletGroup>();
  for (const w of list) {
    let g = groups.get(w.box_title);
    if (!g) {
      g = { group: w.box_title, items: [] };
      groups.set(w.box_title, g);
    }
    g.items.push({ value: w.id, label: w.title });
  }
  return [...groups.values()];
}
