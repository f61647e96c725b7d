import { lazy, type ComponentType, type ReactElement } from "react";
import { paths } from "../routes";

// Each screen is a chunk of its own, fetched when its route is first shown (the content area's
// loader stands in meanwhile): the login page loads none of them, nor the grid, analytics and
// graph libraries.
function screen<K extends string>(load: () => Promise<Record<K, ComponentType>>, name: K) {
  const Screen: ComponentType = lazy(() => load().then((m): { default: ComponentType } => ({ default: m[name] })));
  return <Screen />;
}

/** The screens of the route table. */
export const screens: Array<{ path: string; element: ReactElement }> = [
  { path: paths.boxes, element: screen(() => import("./boxes/BoxListPage"), "BoxListPage") },
  { path: paths.wallets, element: screen(() => import("./wallets/WalletListPage"), "WalletListPage") },
  {
    path: paths.accounts,
    element: screen(() => import("./accounts/TokenAccountListPage"), "TokenAccountListRoute"),
  },
  { path: paths.mints, element: screen(() => import("./mints/MintListPage"), "MintListPage") },
  { path: paths.recoverSeed, element: screen(() => import("./recover/RecoverSeedPage"), "RecoverSeedPage") },
  {
    path: paths.transactionsGrid,
    element: screen(() => import("./reports/TransactionGridPage"), "TransactionGridPage"),
  },
  {
    path: paths.transactionsAnalytics,
    element: screen(() => import("./reports/TransactionAnalyticsPage"), "TransactionAnalyticsPage"),
  },
  { path: paths.topology, element: screen(() => import("./topology/TopologyPage"), "TopologyPage") },
  { path: paths.transfer, element: screen(() => import("./transfer/TransferPage"), "TransferPage") },
];
