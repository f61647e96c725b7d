// The holdings of the topology benchmarks: a box per 5 wallets, 7 token accounts a wallet over 30
// mints; and what changed after a snapshot: a wallet per box and an account per wallet.
export const ACCOUNTS_PER_WALLET = 7;
export const mints = Array.from({ length: 30 }, (_, i) => ({ id: `m${i}`, symbol: `T${i}`, address: `Mint${i}`, decimals: 6, supply: 1 }));

export function holdings(wallets, boxes = Math.max(1, Math.round(wallets / 5))) {
  const boxList = Array.from({ length: boxes }, (_, i) => ({ id: `b${i}`, title: `Box ${i}`, description: "" }));
  const walletList = Array.from({ length: wallets }, (_, i) => ({
    id: `w${i}`,
    box_id: `b${i % boxes}`,
    box_title: `Box ${i % boxes}`,
    title: `Wallet ${i}`,
    public_key: `Pk${i}`,
    key_scheme: "solana_ed25519",
  }));
  const account = (w, k) => ({
    owner: w.public_key,
    address: `A${w.id}x${k}`,
    mint: `Mint${k % 30}`,
    token_symbol: `T${k % 30}`,
    balance: 1,
    raw_balance: 1_000_000,
    decimals: 6,
    is_frozen: false,
    program: "classic",
  });
  const accounts = Object.fromEntries(walletList.map((w) => [w.id, Array.from({ length: ACCOUNTS_PER_WALLET }, (_, k) => account(w, k))]));
  // What changed after the snapshot: a wallet per box and an account per wallet.
  const moreWallets = [...walletList, ...boxList.map((b, i) => ({ ...walletList[0], id: `new${i}`, box_id: b.id, title: `New ${i}` }))];
  const moreAccounts = Object.fromEntries(moreWallets.map((w) => [w.id, [...(accounts[w.id] ?? []), account(w, 99)]]));
  return { boxList, walletList, accounts, moreWallets, moreAccounts };
}
