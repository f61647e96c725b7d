import type { ReactElement } from "react";
import { ComingSoonCard } from "../shell/ComingSoonCard";
import { BoxListPage } from "./boxes/BoxListPage";
import { MintListPage } from "./mints/MintListPage";
import { RecoverSeedPage } from "./recover/RecoverSeedPage";
import { WalletListPage } from "./wallets/WalletListPage";

/** The screens of the route table. */
export const screens: Array<{ path: string; element: ReactElement }> = [
  { path: "/boxes", element: <BoxListPage /> },
  { path: "/boxes/:boxId/wallets", element: <WalletListPage /> },
  { path: "/boxes/:boxId/wallets/:walletId/accounts", element: <ComingSoonCard /> },
  { path: "/mints", element: <MintListPage /> },
  { path: "/recover-seed", element: <RecoverSeedPage /> },
  { path: "/reports/transactions/ag", element: <ComingSoonCard /> },
  { path: "/reports/transactions/perspective", element: <ComingSoonCard /> },
  { path: "/topology", element: <ComingSoonCard /> },
  { path: "/transfer", element: <ComingSoonCard /> },
];
