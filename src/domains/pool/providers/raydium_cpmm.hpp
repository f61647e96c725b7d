#pragma once
// The Raydium constant-product pool program: its accounts per cluster and how their presence is
// checked, the pool's derived addresses, the token order, the `initialize` instruction, and the
// executor that carries out a plan in one transaction. Every error is PoolError's internal
// variant. No state; the network calls block the calling thread.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "domains/pool/env.hpp"
#include "domains/pool/types.hpp"
#include "error/error.hpp"
#include "platform/invoke/command.hpp"
#include "platform/solana/instruction.hpp"
#include "platform/solana/keypair.hpp"
#include "platform/solana/rpc_client.hpp"

namespace halvek::pool::raydium_cpmm {

using solana::Pubkey;

// "devnet", "testnet", "mainnet-beta" or "custom": the first of "devnet", "testnet", "mainnet"
// the URL contains anywhere, case-sensitively.
std::string_view cluster_of_url(std::string_view url);

// Program id, AMM configuration, create-pool fee receiver.
struct RaydiumIds {
  Pubkey program_id;
  Pubkey amm_config;
  Pubkey fee_receiver;
};

// The ids of the cluster of `rpc_url` (the devnet default when none), each read on chain
// through `client`: the program must exist and be executable, the other two exist. A failed read
// counts as a missing account. Nothing is cached.
std::expected<RaydiumIds, PoolError> raydium_ids_from_rpc(const solana::RpcClient& client,
                                                          const std::optional<std::string>& rpc_url);
// The same for the cluster of `rpc_url`.
std::expected<RaydiumIds, PoolError> raydium_ids_for_url(const solana::RpcClient& client, std::string_view rpc_url);

// The first candidate whose account can be read (and is executable when asked); otherwise
// "<label>: none of the candidate accounts exist on <cluster>: <tried, joined by ', '>".
std::expected<Pubkey, PoolError> pick_existing(const solana::RpcClient& client, std::string_view cluster,
                                               std::string_view label, std::span<const std::string_view> candidates,
                                               bool must_be_executable);

// The program-derived address (bumps 255 down to 1, plain on-curve test); the bump is dropped.
std::expected<Pubkey, PoolError> find_pda(const Pubkey& program_id,
                                          std::span<const std::span<const std::uint8_t>> seeds);
// sha256("global:initialize")[0..8].
std::array<std::uint8_t, 8> anchor_discriminator();
const Pubkey& rent_sysvar_id();
const Pubkey& associated_token_program_id();

// The text parsed as given (callers trim); fails with "<label>: invalid pubkey `<text>`: <cause>".
std::expected<Pubkey, PoolError> parse_pubkey(std::string_view text, std::string_view label);

// One side of a pool: its mint, the mint's token program and the raw amount to deposit.
struct PoolSide {
  Pubkey mint;
  TokenProgramKind program = TokenProgramKind::Classic;
  std::uint64_t raw = 0;
};

// token0 first: by the raw key bytes, side a when a <= b.
std::pair<PoolSide, PoolSide> order_tokens(const PoolSide& a, const PoolSide& b);

struct PoolAddresses {
  Pubkey authority;
  Pubkey pool_state;
  Pubkey lp_mint;
  Pubkey token0_vault;
  Pubkey token1_vault;
  Pubkey observation_state;
};

struct Initialize {
  solana::Instruction instruction;
  PoolAddresses addresses;
};

// The `initialize` instruction that creates the pool of the two sides (in either order) and
// deposits their amounts: 32 data bytes, 20 accounts; `creator` signs and pays, the token
// accounts debited are `owner`'s.
std::expected<Initialize, PoolError> build_initialize(const RaydiumIds& ids, const Pubkey& creator, const Pubkey& owner,
                                                      const PoolSide& a, const PoolSide& b);

// Emits "pool-progress" {"message", "stage"}; a failure to emit is ignored.
void emit_pool(AppHandle* app, std::string_view stage, std::string_view message);

// Carries out the plan in one legacy transaction paid and signed by `signer` (the client and
// the cluster's URL from `env`): the owner's missing token accounts, the wrap, `initialize`, the close of the
// wrapped-SOL account. A plan with an init_pool step is refused before any network call;
// nothing is sent when no instruction results. Blocks for the RPC calls.
std::expected<PoolExecuteResponse, PoolError> execute(AppHandle* app, const Env& env, solana::Keypair signer,
                                                      PoolPlan plan);

}  // namespace halvek::pool::raydium_cpmm
