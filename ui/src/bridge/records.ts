// Records of the core as they cross the bridge (field names as the core writes them).

export type Box = { id: string; title: string; description: string };

export type WalletBoxVault = { id: string; box_id: string; seed_phrase: string };

export type KeyScheme = "solana_ed25519" | "evm_secp256k1";

export type Wallet = {
  id: string;
  box_id: string;
  public_key: string;
  key_scheme: KeyScheme | string;
  title: string;
  description: string;
};

export type WalletWithBox = {
  id: string;
  box_id: string;
  box_title: string;
  title: string;
  public_key: string;
  key_scheme: KeyScheme | string;
};

export type BoxStats = { box_id: string; wallet_count: number; account_count: number; nonzero_account_count: number };

export type WalletVault = { wallet_id: string; derivation_path: string; public_key: string; secret_key: string };

export type SeedRecoverRequest = {
  title: string;
  description: string;
  seedPhrase: string;
  passphrase?: string | null;
  max_accounts?: number | null;
  gap_limit?: number | null;
  addr_index?: number | null;
};
export type SeedImportProgress = { current_acct: number; max_accounts: number; found_wallets: number };
export type SeedImportResult = { box_id: string; wallet_count: number };

export type MintAddress = {
  id: string;
  symbol: string;
  address: string;
  decimals: number;
  supply: number | null;
  /** Another register row's symbol looks the same. */
  lookalike?: boolean;
  /** The endpoint answered that no mint is at the address. */
  not_on_chain?: boolean;
};
export type MintImportRow = { symbol: string; address: string; decimals: number };
export type MintsImportJson = { version: number; cluster: string; mints: MintImportRow[] };
export type MintsImportResult = { inserted: number; skipped: number; errors: string[] };

export type CreateMintInput = {
  base58_secret: string;
  decimals: number;
  initial_supply?: number | null;
  program?: string | null;
  recipient_owner?: string | null;
  freeze_authority?: string | null;
};
export type CreateMintResponse = {
  sig_create: string;
  sig_mint_to: string | null;
  mint: string;
  recipient_ata: string | null;
  program: string;
};
export type MintToExistingInput = {
  base58_secret: string;
  mint: string;
  amount: number;
  program?: string | null;
  recipient_owner?: string | null;
};
export type MintToExistingResponse = { sig_mint_to: string; recipient_ata: string };
export type SetMintAuthorityInput = {
  base58_secret: string;
  mint: string;
  authority_type: "mint" | "freeze" | string;
  new_authority?: string | null;
  program?: string | null;
};
export type MintOnchainInfo = { mint: string; supply_raw: string; decimals: number; ui_amount: number };

export type TokenAccount = {
  owner: string;
  address: string;
  mint: string;
  token_symbol: string;
  balance: number;
  raw_balance: number;
  decimals: number;
  is_frozen: boolean;
  program: "classic" | "2022" | string;
};
export type AccountFilter = "ata" | "mint";
export type CreateAtaFrontendInput = { walletId: string; mint: string; program?: string | null };
export type CreateAtaResponse = { signature: string; ata: string; owner: string; mint: string; program: string };
export type TokenTransferInput = {
  sender_wallet_id: string;
  from_token_account: string;
  mint: string;
  symbol: string;
  program?: string | null;
  recipient_pubkey: string;
  amount_ui: number;
  decimals: number;
};
export type SignatureResponse = { signature: string };

export type RpcStatus = {
  url: string;
  cluster: string;
  ok: boolean;
  latency_ms: number | null;
  last_error: string | null;
};

export type TransactionRow = {
  tx_id: string;
  watched_address: string;
  mint: string | null;
  symbol: string | null;
  network: string | null;
  direction: string | null;
  status: string | null;
  amount: number | null;
  network_fee: number | null;
  provider_fee: number | null;
  native_fee_symbol: string | null;
  token_decimals: number | null;
  from_address: string | null;
  to_address: string | null;
  timestamp: number | null;
  created_at: number | null;
  slot: number | null;
  confirmations: number | null;
  block_height: number | null;
  internal: boolean;
  raw_data: string | null;
  note: string | null;
  cluster: string | null;
};

/** Rows still pending after a settle call, and the rows it changed ("success", "failed", "expired"). */
export type SettlePendingResult = { pending: TransactionRow[]; settled: TransactionRow[] };

/** An accepted recipient: whether it has an account, and with a mint its associated token account. */
export type RecipientCheck = {
  exists: boolean;
  tokenAccountExists: boolean | null;
  tokenAccountRent: number | null;
};
