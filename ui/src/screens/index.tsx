import type { ReactElement } from "react";
import { ComingSoonCard } from "../shell/ComingSoonCard";
import { BoxListPage } from "./boxes/BoxListPage";
import { TokenAccountListRoute } from "./accounts/TokenAccountListPage";
import { RecoverSeedPage } from "./recover/RecoverSeedPage";
import { TransferPage } from "./transfer/TransferPage";
import { WalletListPage } from "./wallets/WalletListPage";

/** The screens of the route table. */
export const screens: Array<{ path: string; element: ReactElement }> = [
  { path: "/boxes", element: <BoxListPage /> },
  { path: "/boxes/:boxId/wallets", element: <WalletListPage /> },
  { path: "/boxes/:boxId/wallets/:walletId/accounts", element: <TokenAccountListRoute /> },
  { path: "/mints", element: <ComingSoonCard /> },
  { path: "/recover-seed", element: <RecoverSeedPage /> },
  { path: "/reports/transactions/ag", element: <ComingSoonCard /> },
  { path: "/reports/transactions/perspective", element: <ComingSoonCard /> },
  { path: "/topology", element: <ComingSoonCard /> },
  { path: "/transfer", element: <TransferPage /> },
];
