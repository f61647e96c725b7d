// The core commands the topology view calls.
import { invoke } from "../../bridge";

export const loadSnapshot = () => invoke("load_topology_config");
export const saveSnapshot = (topology: unknown) => invoke("save_topology_config", { topology });
export const listBoxes = () => invoke("wallet_box_list");
export const listWallets = () => invoke("wallet_list_with_box");
export const listMints = () => invoke("mints_load_with_supply");
export const listAccounts = (walletId: string) => invoke("get_accounts", { walletId, filter: "all" });
