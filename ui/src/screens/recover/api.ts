// The core commands the seed-recovery screen calls.
import { invoke, type SeedRecoverRequest } from "../../bridge";

export const importBoxFromSeed = (payload: SeedRecoverRequest) => invoke("import_box_from_seed_cmd", { payload });
export const clearTopology = () => invoke("save_topology_config", { topology: null });
export const boxWithPhrase = (seedPhrase: string) => invoke("wallet_box_find_by_seed", { seedPhrase });
