// The core's command surface, typed by name: arguments as the page sends them, results as the
// core answers. Names and argument keys must equal commands.json (checked below; the core's tests
// hold the file to what each body reads).
import type commandTable from "./commands.json";
import type * as R from "./records";

type Cmd<A, T> = { args: A; result: T };
type None = Record<string, never>;

export interface CoreCommands {
  logout: Cmd<None, null>;
  set_rpc_url_cmd: Cmd<{ url: string }, null>;
  get_sol_balance_cmd: Cmd<{ pubkey: string }, number>;
  unseal_database_with_encryption_key: Cmd<{ encryptionKey: string }, null>;
  db_init_with_encryption_key_cmd: Cmd<{ encryptionKey: string; cluster: string }, null>;
  config_get: Cmd<{ key: string }, unknown>;
  config_set: Cmd<{ key: string; value: unknown }, null>;
  save_topology_config: Cmd<{ topology: unknown }, null>;
  load_topology_config: Cmd<None, unknown>;
  wallet_box_list: Cmd<None, R.Box[]>;
  wallet_box_create: Cmd<{ title: string; description: string }, R.Box>;
  wallet_box_save: Cmd<{ id: string; title: string; description: string }, null>;
  wallet_box_delete: Cmd<{ id: string }, null>;
  wallet_box_stats: Cmd<None, R.BoxStats[]>;
  wallet_box_seed_phrase: Cmd<{ id: string; password: string }, R.WalletBoxVault>;
  wallet_delete: Cmd<{ id: string }, null>;
  wallet_save: Cmd<{ id: string; title: string; description: string }, null>;
  wallet_list_all: Cmd<None, R.Wallet[]>;
  wallet_list_for_box: Cmd<{ boxId: string }, R.Wallet[]>;
  wallet_list_with_box: Cmd<None, R.WalletWithBox[]>;
  wallet_list_with_box_and_secret: Cmd<None, R.WalletWithBox[]>;
  wallet_get_vault: Cmd<{ id: string }, R.WalletVault>;
  wallet_create: Cmd<{ boxId: string; title: string; description: string; keyScheme?: string | null }, R.Wallet>;
  wallet_import_with_secret: Cmd<{ boxId: string; title: string; description: string; base58Secret: string }, R.Wallet>;
  wallet_create_watch_only: Cmd<{ boxId: string; title: string; description: string; publicKey: string }, R.Wallet>;
  import_box_from_seed_cmd: Cmd<{ payload: R.SeedRecoverRequest }, R.SeedImportResult>;
  wallet_box_find_by_seed: Cmd<{ seedPhrase: string }, R.Box | null>;
  wallet_sync_all_sol_balances: Cmd<None, null>;
  mints_load_with_supply: Cmd<None, R.MintAddress[]>;
  mint_create: Cmd<{ symbol: string; address: string; decimals: number }, string>;
  mint_update: Cmd<{ id: string; symbol: string; address: string; decimals: number }, null>;
  mint_delete: Cmd<{ id: string }, null>;
  mint_export_json: Cmd<None, string>;
  mint_import_json: Cmd<{ payload: R.MintsImportJson }, R.MintsImportResult>;
  mint_create_onchain: Cmd<{ input: R.CreateMintInput }, R.CreateMintResponse>;
  mint_mint_to_existing: Cmd<{ input: R.MintToExistingInput }, R.MintToExistingResponse>;
  mint_set_mint_authority: Cmd<{ input: R.SetMintAuthorityInput }, null>;
  mint_get_onchain_info: Cmd<{ mintAddress: string }, R.MintOnchainInfo>;
  get_accounts: Cmd<{ walletId: string; filter?: string | null }, R.TokenAccount[]>;
  sync_all_accounts: Cmd<None, null>;
  create_account: Cmd<{ input: R.CreateAtaFrontendInput }, R.CreateAtaResponse>;
  freeze_account: Cmd<{ walletId: string; tokenAccount: string; mint: string }, string>;
  thaw_account: Cmd<{ walletId: string; tokenAccount: string; mint: string }, string>;
  account_transfer_tokens: Cmd<{ input: R.TokenTransferInput }, R.SignatureResponse>;
  transfer_check_recipient: Cmd<{ recipient: string; mint?: string | null; program?: string | null }, R.RecipientCheck>;
  transfer_sol_to_sol: Cmd<
    { senderWalletId: string; recipientPubkey: string; amountSol: number; note?: string | null },
    R.SignatureResponse
  >;
  rpc_status_cmd: Cmd<None, R.RpcStatus>;
  sol_fee_receiver_status: Cmd<None, { configured: boolean }>;
  list_transactions: Cmd<{ limit?: number | null; offset?: number | null }, R.TransactionRow[]>;
  transaction_settle_pending: Cmd<None, R.SettlePendingResult>;
  pool_prepare: Cmd<{ input: unknown }, unknown>;
  pool_execute: Cmd<{ input: unknown }, unknown>;
  ultra_get_order: Cmd<
    { walletPubkey: string; inputMint: string; outputMint: string; amount: number; slippageBps?: number | null },
    unknown
  >;
  ultra_execute_order: Cmd<{ walletId: string; txBase64: string; requestId: string }, unknown>;
  get_sol_to_usdc_quote_cmd: Cmd<{ amountLamports: number }, number | null>;
}

type Declared = (typeof commandTable)["commands"];
export type CommandName = keyof Declared;
export type CommandArgs<K extends CommandName> = CoreCommands[K]["args"];
export type CommandResult<K extends CommandName> = CoreCommands[K]["result"];
/** Commands without arguments may be called without an argument object. */
export type ArgsParam<K extends CommandName> = None extends CommandArgs<K> ? [args?: CommandArgs<K>] : [args: CommandArgs<K>];

// Fails to compile when the typed map and commands.json name different commands, or a command's
// argument keys differ, or a key is optional on one side only ("key?" in the file).
type Same<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
const sameCommands: Same<keyof CoreCommands, CommandName> = true;
void sameCommands;

type DeclaredKeys<K extends CommandName> = Declared[K] extends { args: infer A } ? keyof A & string : never;
type Bare<D> = D extends `${infer B}?` ? B : D;
type Marked<D> = D extends `${infer B}?` ? B : never;
type Keys<A> = string extends keyof A ? never : keyof A;
type OptionalKeys<A> = { [P in Keys<A>]-?: object extends Pick<A, P> ? P : never }[Keys<A>];
type ArgsMismatch = {
  [K in CommandName]: Same<Keys<CommandArgs<K>>, Bare<DeclaredKeys<K>>> extends true
    ? Same<OptionalKeys<CommandArgs<K>>, Marked<DeclaredKeys<K>>> extends true
      ? never
      : K
    : K;
}[CommandName];
const sameArgs: Same<ArgsMismatch, never> = true;
void sameArgs;
