// Every path of the interface: the route table's patterns and the links that lead to them.

const enc = encodeURIComponent;

/** Route patterns, as the route table matches them. */
export const paths = {
  home: "/",
  login: "/login",
  boxes: "/boxes",
  wallets: "/boxes/:boxId/wallets",
  accounts: "/boxes/:boxId/wallets/:walletId/accounts",
  mints: "/mints",
  recoverSeed: "/recover-seed",
  transactionsGrid: "/reports/transactions/ag",
  transactionsAnalytics: "/reports/transactions/perspective",
  topology: "/topology",
  transfer: "/transfer",
  pool: "/pool/cpmm",
  swap: "/swap/:walletId",
} as const;

/** Links with their parameters filled in; every part is URI-encoded. */
export const links = {
  /** A box's wallets, titled with the box; with a wallet id, that wallet only. */
  wallets: (boxId: string, boxTitle: string, walletId?: string) =>
    `/boxes/${enc(boxId)}/wallets?title=${enc(boxTitle)}` + (walletId === undefined ? "" : `&walletId=${enc(walletId)}`),
  /** A wallet's token accounts, titled with the wallet. */
  accounts: (boxId: string, walletId: string, walletTitle: string) =>
    `/boxes/${enc(boxId)}/wallets/${enc(walletId)}/accounts?title=${enc(walletTitle)}`,
  /** One token account in its wallet's list, titled with the wallet when it has a title. */
  account: (boxId: string, walletId: string, accountAddress: string, walletTitle: string) =>
    `/boxes/${enc(boxId)}/wallets/${enc(walletId)}/accounts?accountAddress=${enc(accountAddress)}` +
    (walletTitle ? `&title=${enc(walletTitle)}` : ""),
  /** The transfer page with the sender chosen, and the token account to send from when given. */
  transfer: (senderWalletId: string, accountAddress?: string) =>
    accountAddress === undefined
      ? `/transfer?senderWalletId=${enc(senderWalletId)}`
      : `/transfer?senderWalletId=${enc(senderWalletId)}&accountAddress=${enc(accountAddress)}`,
  swap: (walletId: string) => `/swap/${enc(walletId)}`,
};
