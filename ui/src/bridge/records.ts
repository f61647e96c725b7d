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

export type WalletVault = { wallet_id: string; derivation_path: string; public_key: string; secret_key: string };

export type SeedRecoverRequest = { title: string; description: string; seedPhrase: string };
export type SeedImportProgress = { current_acct: number; max_accounts: number; found_wallets: number };
export type SeedImportResult = { box_id: string; wallet_count: number };
