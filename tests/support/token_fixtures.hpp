#pragma once
// Token state made directly on the local VM, read back from its raw account bytes, and vault
// wallets that sign. Helpers record a test failure when the peer refuses.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/solana/instruction.hpp"
#include "platform/solana/keypair.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "support/litesvm_peer.hpp"

namespace halvek::testing {

const solana::Pubkey& token_program(bool is_2022);

// One transaction of `instructions`, fee payer `payer`, also signed by `others`; its signature.
solana::Signature send_instructions(const LiteSvmPeer& peer, const std::vector<solana::Instruction>& instructions,
                                    const solana::Keypair& payer,
                                    const std::vector<const solana::Keypair*>& others = {});

// A new mint whose mint authority (and payer) is `authority`.
solana::Pubkey create_test_mint(const LiteSvmPeer& peer, const solana::Keypair& authority, std::uint8_t decimals,
                                const std::optional<solana::Pubkey>& freeze_authority, bool is_2022);
// The owner's associated token account, created and given `amount` by the mint authority.
solana::Pubkey create_funded_ata(const LiteSvmPeer& peer, const solana::Keypair& authority, const solana::Pubkey& owner,
                                 const solana::Pubkey& mint, bool is_2022, std::uint64_t amount);
solana::Pubkey ata_of(const solana::Pubkey& owner, const solana::Pubkey& mint, bool is_2022);

struct ChainTokenAccount {
  solana::Pubkey mint;
  solana::Pubkey owner;
  std::uint64_t amount = 0;
  bool frozen = false;
  solana::Pubkey program;
};
std::optional<ChainTokenAccount> read_token_account(const LiteSvmPeer& peer, const solana::Pubkey& account);

struct ChainMint {
  std::optional<solana::Pubkey> mint_authority;
  std::uint64_t supply = 0;
  std::uint8_t decimals = 0;
  std::optional<solana::Pubkey> freeze_authority;
  solana::Pubkey program;
};
std::optional<ChainMint> read_mint(const LiteSvmPeer& peer, const solana::Pubkey& mint);

// A wallet row with its vault row holding the keypair's base58 text; the wallet id.
std::string insert_signing_wallet(sqlite::Connection& conn, const std::string& box_id, const std::string& title,
                                  const solana::Keypair& keypair);

}  // namespace halvek::testing
