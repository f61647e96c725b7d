import type { ReactElement } from "react";
import { BoxListPage } from "./boxes/BoxListPage";
import { RecoverSeedPage } from "./recover/RecoverSeedPage";
import { WalletListPage } from "./wallets/WalletListPage";

/** Screens registered in the route table as they are built. */
export const screens: Array<{ path: string; element: ReactElement }> = [
  { path: "/boxes", element: <BoxListPage /> },
  { path: "/boxes/:boxId/wallets", element: <WalletListPage /> },
  { path: "/recover-seed", element: <RecoverSeedPage /> },
];
