import type { ReactElement } from "react";
import { ComingSoonCard } from "../shell/ComingSoonCard";
import { BoxListPage } from "./boxes/BoxListPage";
import { MintListPage } from "./mints/MintListPage";
import { RecoverSeedPage } from "./recover/RecoverSeedPage";
import { TransactionAnalyticsPage } from "./reports/TransactionAnalyticsPage";
import { TransactionGridPage } from "./reports/TransactionGridPage";
import { TopologyPage } from "./topology/TopologyPage";
import { WalletListPage } from "./wallets/WalletListPage";

/** The screens of the route table. */
export const screens: Array<{ path: string; element: ReactElement }> = [
  { path: "/boxes", element: <BoxListPage /> },
  { path: "/boxes/:boxId/wallets", element: <WalletListPage /> },
  { path: "/boxes/:boxId/wallets/:walletId/accounts", element: <ComingSoonCard /> },
  { path: "/mints", element: <MintListPage /> },
  { path: "/recover-seed", element: <RecoverSeedPage /> },
  { path: "/reports/transactions/ag", element: <TransactionGridPage /> },
  { path: "/reports/transactions/perspective", element: <TransactionAnalyticsPage /> },
  { path: "/topology", element: <TopologyPage /> },
  { path: "/transfer", element: <ComingSoonCard /> },
];
