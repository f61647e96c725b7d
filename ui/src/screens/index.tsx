import type { ReactElement } from "react";
import { BoxListPage } from "./boxes/BoxListPage";
import { TokenAccountListRoute } from "./accounts/TokenAccountListPage";
import { MintListPage } from "./mints/MintListPage";
import { RecoverSeedPage } from "./recover/RecoverSeedPage";
import { TransactionAnalyticsPage } from "./reports/TransactionAnalyticsPage";
import { TransactionGridPage } from "./reports/TransactionGridPage";
import { TopologyPage } from "./topology/TopologyPage";
import { TransferPage } from "./transfer/TransferPage";
import { WalletListPage } from "./wallets/WalletListPage";

/** The screens of the route table. */
export const screens: Array<{ path: string; element: ReactElement }> = [
  { path: "/boxes", element: <BoxListPage /> },
  { path: "/boxes/:boxId/wallets", element: <WalletListPage /> },
  { path: "/boxes/:boxId/wallets/:walletId/accounts", element: <TokenAccountListRoute /> },
  { path: "/mints", element: <MintListPage /> },
  { path: "/recover-seed", element: <RecoverSeedPage /> },
  { path: "/reports/transactions/ag", element: <TransactionGridPage /> },
  { path: "/reports/transactions/perspective", element: <TransactionAnalyticsPage /> },
  { path: "/topology", element: <TopologyPage /> },
  { path: "/transfer", element: <TransferPage /> },
];
