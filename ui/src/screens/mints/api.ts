// The core commands and shell plug-ins the mint screens call.
import { invoke, plugins } from "../../bridge";
import type { CreateMintInput, MintToExistingInput, MintsImportJson, SetMintAuthorityInput } from "../../bridge";

export const loadMints = () => invoke("mints_load_with_supply");
export const createMint = (symbol: string, address: string, decimals: number) =>
  invoke("mint_create", { symbol, address, decimals });
export const updateMint = (id: string, symbol: string, address: string, decimals: number) =>
  invoke("mint_update", { id, symbol, address, decimals });
export const deleteMint = (id: string) => invoke("mint_delete", { id });
export const exportMintsJson = () => invoke("mint_export_json");
export const importMintsJson = (payload: MintsImportJson) => invoke("mint_import_json", { payload });
export const syncAllAccounts = () => invoke("sync_all_accounts");

export const listWalletsWithBox = () => invoke("wallet_list_with_box");
export const listWalletsWithSecret = () => invoke("wallet_list_with_box_and_secret");
export const walletVault = (id: string) => invoke("wallet_get_vault", { id });
export const createMintOnchain = (input: CreateMintInput) => invoke("mint_create_onchain", { input });
export const mintToExisting = (input: MintToExistingInput) => invoke("mint_mint_to_existing", { input });
export const setMintAuthority = (input: SetMintAuthorityInput) => invoke("mint_set_mint_authority", { input });

const JSON_FILTER = [{ name: "JSON", extensions: ["json"] }];

export const chooseExportPath = () =>
  plugins.dialog.save({ title: "Export mints", defaultPath: "halvek.mints.json", filters: JSON_FILTER });
export const chooseImportPath = () => plugins.dialog.open({ title: "Import mints", multiple: false, filters: JSON_FILTER });
export const writeText = (path: string, text: string) => plugins.fs.writeTextFile(path, text);
export const readText = (path: string) => plugins.fs.readTextFile(path);
