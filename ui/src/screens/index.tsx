import { lazy, type ComponentType, type ReactElement } from "react";

// Each screen is a chunk of its own, fetched when its route is first shown (the content area's
// loader stands in meanwhile): the login page loads none of them, nor the grid, analytics and
// graph libraries.
function screen<K extends string>(load: () => Promise<Record<K, ComponentType>>, name: K) {
  const Screen: ComponentType = lazy(() => load().then((m): { default: ComponentType } => ({ default: m[name] })));
  return <Screen />;
}

/** The screens of the route table. */
export const screens: Array<{ path: string; element: ReactElement }> = [
  { path: "/boxes", element: screen(() => import("./boxes/BoxListPage"), "BoxListPage") },
  { path: "/boxes/:boxId/wallets", element: screen(() => import("./wallets/WalletListPage"), "WalletListPage") },
  {
    path: "/boxes/:boxId/wallets/:walletId/accounts",
    element: screen(() => import("./accounts/TokenAccountListPage"), "TokenAccountListRoute"),
  },
  { path: "/mints", element: screen(() => import("./mints/MintListPage"), "MintListPage") },
  { path: "/recover-seed", element: screen(() => import("./recover/RecoverSeedPage"), "RecoverSeedPage") },
  {
    path: "/reports/transactions/ag",
    element: screen(() => import("./reports/TransactionGridPage"), "TransactionGridPage"),
  },
  {
    path: "/reports/transactions/perspective",
    element: screen(() => import("./reports/TransactionAnalyticsPage"), "TransactionAnalyticsPage"),
  },
  { path: "/topology", element: screen(() => import("./topology/TopologyPage"), "TopologyPage") },
  { path: "/transfer", element: screen(() => import("./transfer/TransferPage"), "TransferPage") },
];
