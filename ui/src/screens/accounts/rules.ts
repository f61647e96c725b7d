// What the token-account page shows, as plain functions of its data.
import type { TokenAccount } from "../../bridge";
import { shortenAddress } from "../../lib/format";

export type KindFilter = "all" | "mint" | "ata";
export type KindCounts = { all: number; mint: number; ata: number };

/** The kind buttons: not while one address is singled out; shown until the counts say they would not help. */
export function kindButtonsShown(accountAddress: string, counts: KindCounts | null): boolean {
  if (accountAddress) return false;
  if (counts === null) return true;
  return counts.all > 1 && counts.mint > 0 && counts.ata > 0;
}

/** The account with exactly that address, or the whole list when none has it. */
export function singleOut(list: TokenAccount[], accountAddress: string): TokenAccount[] {
  if (!accountAddress) return list;
  const hit = list.filter((a) => a.address === accountAddress);
  return hit.length > 0 ? hit : list;
}

/** The heading says " – filtered" only when the address singled out its own account. */
export function isFiltered(list: TokenAccount[], accountAddress: string): boolean {
  return accountAddress !== "" && list.length === 1 && list[0].address === accountAddress;
}

/** A card's name: the symbol (or the mint without one), shortened beyond 20 characters. */
export function cardName(account: Pick<TokenAccount, "token_symbol" | "mint">): { text: string; full: string | null } {
  const name = account.token_symbol || account.mint;
  return name.length > 20 ? { text: shortenAddress(name, 6, 6), full: name } : { text: name, full: null };
}

/** The key of the program's name in namespace acc. */
export const programNameKey = (program: string) =>
  String(program ?? "").toLowerCase() === "2022" ? "program2022" : "programClassic";
