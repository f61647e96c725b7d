/*
 * Turns a pool plan into one signed transaction for the Raydium constant-product program. execute
 * walks the plan's steps in order: token-account and wrap steps become instructions at once, with
 * the token-account check reading the chain, while create, seed and cleanup steps are only
 * recorded. It then resolves the program's accounts for the cluster named by the RPC URL, derives
 * the pool's addresses from fixed seeds and the sorted mints, and appends the initialize
 * instruction and the wrapped-SOL close. Everything is sent together. Progress is reported through
 * emit_pool at each stage, and the only state kept is two parsed constants.
 */
#include "domains/pool/providers/raydium_cpmm.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "domains/mint/instructions.hpp"
#include "domains/pool/providers/wsol.hpp"
#include "platform/invoke/operation.hpp"
#include "platform/solana/pda.hpp"
#include "platform/solana/programs.hpp"
#include "platform/solana/send.hpp"
#include "platform/util/text.hpp"
#include "platform/util/try.hpp"

namespace halvek::pool::raydium_cpmm {
namespace {

using solana::AccountMeta;
using solana::Instruction;
using Seed = std::span<const std::uint8_t>;

// One address per list; each cluster that has the program has all three roles.
struct Candidates {
  std::array<std::string_view, 1> program;
  std::array<std::string_view, 1> amm_config;
  std::array<std::string_view, 1> fee_receiver;
};
// Each list holds one address, so pick_existing reads one account per role; devnet and
// mainnet-beta are the only clusters with entries.
constexpr Candidates kDevnet{{solana::kCpmmProgramIdDevnet},
                             {"9zSzfkYy6awexsHvmggeH36pfVUdDGyCcwmjT3AQPBj6"},
                             {"3oE58BKVt8KuYkGxx8zBojugnymWmBiyafWgMrnb6eYy"}};
constexpr Candidates kMainnet{{solana::kCpmmProgramIdMainnet},
                              {"D4FPEruKEHrG5TenZ2mpDGEfu1iUvTiqBxvpU8HLBvC2"},
                              {"DNXgeM9EiiaAbaWvwjHj9fQQLAX5ZsfHyvmYUNRAdNC8"}};

// Seed texts for the program-derived addresses in build_initialize; changing any text derives
// different addresses.
constexpr std::string_view kAuthSeed = "vault_and_lp_mint_auth_seed";
constexpr std::string_view kPoolSeed = "pool";
constexpr std::string_view kLpMintSeed = "pool_lp_mint";
constexpr std::string_view kVaultSeed = "pool_vault";
constexpr std::string_view kObservationSeed = "observation";

// Views the text's bytes without copying, so the text must outlive the seed; every caller passes a
// constant.
Seed text_seed(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// Published constants; a failed parse is a build defect, caught by the tests.
Pubkey constant(const char* text) {
  auto key = Pubkey::parse(text);
  if (!key) std::abort();
  return *key;
}

// Every error this file raises goes through here, as the internal variant.
PoolError internal(std::string text) { return PoolError::internal(text); }

// Token2022 maps to that program's id; every other kind maps to the classic token program.
std::expected<Pubkey, PoolError> program_of(TokenProgramKind kind) {
  HALVEK_TRY_MAP(id, mint::token_program_id(kind == TokenProgramKind::Token2022), internal);
  return id;
}

// Keeps only the derived associated-token-account address; a failed derivation becomes an internal
// error.
std::expected<Pubkey, PoolError> ata_of(const Pubkey& owner, const Pubkey& mint, const Pubkey& program) {
  HALVEK_TRY_MAP(ata, mint::derive_ata(owner, mint, program), internal);
  return ata.address;
}

// Appends v little-endian, low byte first: 5000000 (0x4C4B40) gives 40 4B 4C 00 00 00 00 00.
void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Names the step kinds execute cannot carry out, here only init_pool, sorted, deduplicated and
// joined by ", ". Two init_pool steps give "init_pool"; an empty result means nothing is blocked.
std::string blocked_kinds(const std::vector<PoolStep>& steps) {
  std::vector<std::string_view> kinds;
  for (const auto& step : steps)
    if (std::holds_alternative<InitPoolStep>(step)) kinds.push_back(kind_of(step));
  std::sort(kinds.begin(), kinds.end());
  kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
  std::string joined;
  for (const auto& k : kinds) {
    if (!joined.empty()) joined += ", ";
    joined += k;
  }
  return joined;
}

// The steps' instructions in plan order, and the last create_pool, seed_liquidity and
// cleanup_wsol steps seen.
struct Collected {
  std::vector<Instruction> instructions;
  std::optional<CreatePoolStep> create;
  std::optional<SeedLiquidityStep> seed;
  std::optional<CleanupWsolStep> cleanup;
};

// Progress is emitted before parsing, so a bad key still shows the stage. exists == true skips the
// RPC read. False or unset both read the account, and only when that read fails is an idempotent
// create, paid by payer, appended.
std::expected<void, PoolError> collect_ensure_ata(AppHandle* app, const solana::RpcClient& client, const Pubkey& payer,
                                                  const EnsureAtaStep& step, Collected& out) {
  emit_pool(app, "ensure_ata", "Ensuring ATA");
  HALVEK_TRY(owner, parse_pubkey(util::trim(step.owner), "ensure_ata.owner"));
  HALVEK_TRY(mint, parse_pubkey(util::trim(step.token.mint), "ensure_ata.mint"));
  HALVEK_TRY(program, program_of(step.token.program));
  HALVEK_TRY(ata, ata_of(owner, mint, program));
  if (step.exists == true) return {};
  // A failed read (missing account or failed request) asks for the idempotent create.
  if (!client.get_account(ata)) out.instructions.push_back(mint::ix_create_ata_idem(payer, ata, owner, mint, program));
  return {};
}

// A zero amount adds nothing once the stage is emitted. The wrapped-SOL account is derived from
// the owner under the classic program, and every instruction ix_wrap_sol returns is appended in
// its order.
std::expected<void, PoolError> collect_wrap_sol(AppHandle* app, const WrapSolStep& step, Collected& out) {
  emit_pool(app, "wrap_sol", "Preparing WSOL wrap");
  if (step.lamports == 0) return {};
  HALVEK_TRY(owner, parse_pubkey(util::trim(step.owner), "wrap_sol.owner"));
  HALVEK_TRY(program, program_of(TokenProgramKind::Classic));
  HALVEK_TRY(wsol_mint, parse_pubkey(solana::kWrappedSolMint, "wrap_sol.wsol_mint"));
  HALVEK_TRY(ata, ata_of(owner, wsol_mint, program));
  const std::string ata_text = ata.to_base58();
  emit_pool(app, "wrap_sol", "Wrapping " + std::to_string(step.lamports) + " lamports into " + ata_text);
  HALVEK_TRY(wrap, wsol::ix_wrap_sol(owner.to_base58(), ata_text, program.to_base58(), step.lamports));
  out.instructions.insert(out.instructions.end(), wrap.begin(), wrap.end());
  return {};
}

// Walks the steps in plan order, so ensure_ata and wrap_sol instructions keep that order. Create,
// seed and cleanup steps are only stored, a later one replacing an earlier, and execute appends
// their instructions after all the others. The first failing step ends the walk.
std::expected<Collected, PoolError> collect(AppHandle* app, const solana::RpcClient& client, const Pubkey& payer,
                                            const std::vector<PoolStep>& steps) {
  Collected out;
  for (const auto& step : steps) {
    // Default-constructed, this holds success, so the branches that only record a step pass the
    // check below.
    std::expected<void, PoolError> done;
    if (const auto* s = std::get_if<EnsureAtaStep>(&step)) {
      done = collect_ensure_ata(app, client, payer, *s, out);
    } else if (const auto* s = std::get_if<WrapSolStep>(&step)) {
      done = collect_wrap_sol(app, *s, out);
    } else if (const auto* s = std::get_if<CreatePoolStep>(&step)) {
      emit_pool(app, "create_pool", "Preparing Raydium CPMM initialize (create+seed)");
      out.create = *s;
    } else if (const auto* s = std::get_if<SeedLiquidityStep>(&step)) {
      out.seed = *s;
    } else if (const auto* s = std::get_if<CleanupWsolStep>(&step)) {
      out.cleanup = *s;
    }  // init_pool steps are refused before the walk.
    if (!done) return std::unexpected(std::move(done).error());
  }
  return out;
}

// A non-blank wsol_ata on the step is used as given, after trimming; a blank one is derived from
// the owner and the wrapped-SOL mint under the classic program.
std::expected<Instruction, PoolError> close_instruction(AppHandle* app, const CleanupWsolStep& step) {
  emit_pool(app, "cleanup_wsol", "Closing WSOL ATA");
  HALVEK_TRY(owner, parse_pubkey(util::trim(step.owner), "cleanup_wsol.owner"));
  HALVEK_TRY(program, program_of(TokenProgramKind::Classic));
  Pubkey ata;
  if (const auto given = util::trim(step.wsol_ata); !given.empty()) {
    HALVEK_TRY(parsed, parse_pubkey(given, "cleanup_wsol.wsol_ata"));
    ata = parsed;
  } else {
    HALVEK_TRY(wsol_mint, parse_pubkey(solana::kWrappedSolMint, "cleanup_wsol.wsol_mint"));
    HALVEK_TRY(derived, ata_of(owner, wsol_mint, program));
    ata = derived;
  }
  return wsol::ix_close_wsol_ata(owner.to_base58(), ata.to_base58(), program.to_base58());
}

}  // namespace

// The checks run in order and the first match wins: a URL containing both "devnet" and "mainnet"
// is devnet, and one containing only "Devnet" is custom.
std::string_view cluster_of_url(std::string_view url) {
  if (url.find("devnet") != std::string_view::npos) return "devnet";
  if (url.find("testnet") != std::string_view::npos) return "testnet";
  if (url.find("mainnet") != std::string_view::npos) return "mainnet-beta";
  return "custom";
}

// Every candidate is named in the error text, unparsable ones too, though those are skipped
// without a read; with no candidates the error ends in an empty list.
std::expected<Pubkey, PoolError> pick_existing(const solana::RpcClient& client, std::string_view cluster,
                                               std::string_view label, std::span<const std::string_view> candidates,
                                               bool must_be_executable) {
  std::string tried;
  for (const auto& candidate : candidates) {
    if (!tried.empty()) tried += ", ";
    tried += candidate;
    auto key = Pubkey::parse(candidate);
    if (!key) continue;
    // The read's own error is dropped: a failed request counts as a missing account.
    auto account = client.get_account(*key);
    if (!account) continue;
    if (must_be_executable && !account->executable) continue;
    return *key;
  }
  return std::unexpected(internal(std::string(label) + ": none of the candidate accounts exist on " +
                                  std::string(cluster) + ": " + tried));
}

// Testnet and custom URLs are refused before any RPC call, and every cluster other than devnet
// uses the mainnet list. The three reads run in order and the first failure ends the call, so a
// missing program leaves the other two unread.
std::expected<RaydiumIds, PoolError> raydium_ids_for_url(const solana::RpcClient& client, std::string_view rpc_url) {
  const std::string_view cluster = cluster_of_url(rpc_url);
  if (cluster == "testnet") return std::unexpected(internal("Raydium CPMM is not deployed on testnet"));
  if (cluster == "custom") return std::unexpected(internal("Raydium CPMM not supported on custom RPC"));
  const Candidates& c = cluster == "devnet" ? kDevnet : kMainnet;
  RaydiumIds ids;
  HALVEK_TRY(program, pick_existing(client, cluster, "cpmm program id", c.program, true));
  ids.program_id = program;
  HALVEK_TRY(config, pick_existing(client, cluster, "amm_config", c.amm_config, false));
  ids.amm_config = config;
  HALVEK_TRY(fee, pick_existing(client, cluster, "fee_receiver", c.fee_receiver, false));
  ids.fee_receiver = fee;
  return ids;
}

std::expected<RaydiumIds, PoolError> raydium_ids_from_rpc(const solana::RpcClient& client,
                                                          const std::optional<std::string>& rpc_url) {
  return raydium_ids_for_url(client, rpc_url.value_or(solana::kDevnetUrl));
}

// Fails only when find_program_address finds no usable bump.
std::expected<Pubkey, PoolError> find_pda(const Pubkey& program_id, std::span<const Seed> seeds) {
  auto found = solana::find_program_address(seeds, program_id);
  if (!found) return std::unexpected(internal("Unable to find a viable program address bump seed"));
  return found->address;
}

// Recomputed on every call from the two text pieces; only the first 8 of the 32 digest bytes are
// kept.
std::array<std::uint8_t, 8> anchor_discriminator() {
  const auto digest = solana::sha256({text_seed("global:"), text_seed("initialize")});
  std::array<std::uint8_t, 8> out;
  std::copy_n(digest.bytes().begin(), out.size(), out.begin());
  return out;
}

// Parsed once, on first use, and then held; a bad constant aborts at that first use.
const Pubkey& rent_sysvar_id() {
  static const Pubkey id = constant(solana::kRentSysvarId);
  return id;
}

// Same pattern as rent_sysvar_id.
const Pubkey& associated_token_program_id() {
  static const Pubkey id = constant(solana::kAssociatedTokenProgramId);
  return id;
}

std::expected<Pubkey, PoolError> parse_pubkey(std::string_view text, std::string_view label) {
  auto key = Pubkey::parse(text);
  if (!key)
    return std::unexpected(
        internal(std::string(label) + ": invalid pubkey `" + std::string(text) + "`: " + key.error().text()));
  return *key;
}

// Equal mints return a first. Because the pool address is seeded by the ordered mints, swapping a
// and b gives the same pool and the same accounts.
std::pair<PoolSide, PoolSide> order_tokens(const PoolSide& a, const PoolSide& b) {
  // Pubkey compares its 32 bytes as unsigned bytes, lexicographically.
  if (a.mint <= b.mint) return {a, b};
  return {b, a};
}

// Derives pool_state from the AMM configuration and both ordered mints, then the LP mint, vaults
// and observation account from pool_state, so pool_state must be derived first. The amounts follow
// the same order: when b's mint sorts lower, b.raw is written first.
std::expected<Initialize, PoolError> build_initialize(const RaydiumIds& ids, const Pubkey& creator, const Pubkey& owner,
                                                      const PoolSide& a, const PoolSide& b) {
  const auto [token0, token1] = order_tokens(a, b);
  HALVEK_TRY(program0, program_of(token0.program));
  HALVEK_TRY(program1, program_of(token1.program));
  HALVEK_TRY(classic, program_of(TokenProgramKind::Classic));

  const Pubkey& program = ids.program_id;
  PoolAddresses at;
  {
    // The authority has no pool-specific seed, so it is the same for every pool of this program.
    const Seed seeds[] = {text_seed(kAuthSeed)};
    HALVEK_TRY(key, find_pda(program, seeds));
    at.authority = key;
  }
  {
    const Seed seeds[] = {text_seed(kPoolSeed), ids.amm_config.span(), token0.mint.span(), token1.mint.span()};
    HALVEK_TRY(key, find_pda(program, seeds));
    at.pool_state = key;
  }
  {
    const Seed seeds[] = {text_seed(kLpMintSeed), at.pool_state.span()};
    HALVEK_TRY(key, find_pda(program, seeds));
    at.lp_mint = key;
  }
  {
    // The two vaults differ only by their mint seed.
    const Seed seeds[] = {text_seed(kVaultSeed), at.pool_state.span(), token0.mint.span()};
    HALVEK_TRY(key, find_pda(program, seeds));
    at.token0_vault = key;
  }
  {
    const Seed seeds[] = {text_seed(kVaultSeed), at.pool_state.span(), token1.mint.span()};
    HALVEK_TRY(key, find_pda(program, seeds));
    at.token1_vault = key;
  }
  {
    const Seed seeds[] = {text_seed(kObservationSeed), at.pool_state.span()};
    HALVEK_TRY(key, find_pda(program, seeds));
    at.observation_state = key;
  }
  // The owner's accounts use each mint's own token program, while the LP account always uses the
  // classic program.
  HALVEK_TRY(owner_token0, ata_of(owner, token0.mint, program0));
  HALVEK_TRY(owner_token1, ata_of(owner, token1.mint, program1));
  HALVEK_TRY(owner_lp, ata_of(owner, at.lp_mint, classic));

  // The 8 discriminator bytes plus three u64 values make up the 32 bytes reserved.
  std::vector<std::uint8_t> data;
  data.reserve(32);
  const auto discriminator = anchor_discriminator();
  data.insert(data.end(), discriminator.begin(), discriminator.end());
  put_u64(data, token0.raw);
  put_u64(data, token1.raw);
  put_u64(data, 0);  // opening time: at once

  // Neither helper marks a signer; only creator, first in the list, signs. The list is positional,
  // so moving an entry changes which account the program sees in each slot.
  auto w = [](const Pubkey& k) { return AccountMeta::writable(k, false); };
  auto r = [](const Pubkey& k) { return AccountMeta::readonly(k, false); };
  Initialize out;
  out.instruction.program_id = program;
  // Slots 1 to 13 all writable, the configuration, authority and mints included.
  out.instruction.accounts = {
      AccountMeta::writable(creator, true),
      w(ids.amm_config),
      w(at.authority),
      w(at.pool_state),
      w(token0.mint),
      w(token1.mint),
      w(at.lp_mint),
      w(owner_token0),
      w(owner_token1),
      w(owner_lp),
      w(at.token0_vault),
      w(at.token1_vault),
      w(ids.fee_receiver),
      w(at.observation_state),
      r(classic),
      r(program0),
      r(program1),
      r(associated_token_program_id()),
      r(mint::system_program_id()),
      r(rent_sysvar_id()),
  };
  out.instruction.data = std::move(data);
  // The addresses are returned so execute can report the pool and the LP mint.
  out.addresses = at;
  return out;
}

void emit_pool(AppHandle* app, std::string_view stage, std::string_view message) {
  Json payload = Json::object();  // keys in sorted order
  payload["message"] = std::string(message);
  payload["stage"] = std::string(stage);
  OperationFrame(app, "pool-progress").send(payload);
}

// Provider, owner key and blocked steps are all refused before the RPC client is made. The final
// instruction order is the ensure_ata and wrap_sol instructions in plan order, then initialize,
// then the close, all sent in one transaction.
std::expected<PoolExecuteResponse, PoolError> execute(AppHandle* app, const Env& env, solana::Keypair signer,
                                                      PoolPlan plan) {
  if (plan.intent.provider != PoolProvider::RaydiumCpmm)
    return std::unexpected(
        internal("raydium_cpmm executor called with provider " + std::string(display_name(plan.intent.provider))));
  emit_pool(app, "start", "Raydium CPMM execute started");
  // The owner's token accounts are the ones debited, while signer pays and signs; the two keys may
  // differ.
  HALVEK_TRY(owner, parse_pubkey(util::trim(plan.intent.owner.pubkey), "intent.owner.pubkey"));
  if (const std::string blocked = blocked_kinds(plan.steps); !blocked.empty())
    return std::unexpected(
        internal("raydium_cpmm execute blocked: plan contains steps not implemented yet: " + blocked));

  const solana::RpcClient client = env.rpc_client();
  emit_pool(app, "collect", "Collecting steps and building instructions");
  HALVEK_TRY(collected, collect(app, client, signer.pubkey(), plan.steps));

  PoolExecuteResponse response;
  // Example: plan id "RaydiumCpmm:cpmm:K:1700000000" gives op id
  // "raydium_cpmm:RaydiumCpmm:cpmm:K:1700000000".
  response.op_id = "raydium_cpmm:" + plan.plan_id;
  // create_pool and seed_liquidity together become one initialize, so both must be present. With
  // neither, no program ids are read and no pool address is reported.
  if (collected.create || collected.seed) {
    if (!collected.create) return std::unexpected(internal("raydium_cpmm: missing create_pool step for initialize"));
    if (!collected.seed) return std::unexpected(internal("raydium_cpmm: missing seed_liquidity step for initialize"));
    HALVEK_TRY(ids, raydium_ids_from_rpc(client, env.rpc_url()));
    emit_pool(app, "derive", "Deriving Raydium CPMM PDAs and accounts");
    const PoolPair& pair = collected.create->pair;
    HALVEK_TRY(mint_a, parse_pubkey(util::trim(pair.a.mint), "pair.a.mint"));
    HALVEK_TRY(mint_b, parse_pubkey(util::trim(pair.b.mint), "pair.b.mint"));
    // The mints come from the create step's pair and the amounts from the seed step;
    // build_initialize puts the sides in order.
    HALVEK_TRY(init,
               build_initialize(ids, signer.pubkey(), owner, {mint_a, pair.a.program, collected.seed->amount_a.raw},
                                {mint_b, pair.b.program, collected.seed->amount_b.raw}));
    emit_pool(app, "build_ix", "Building Raydium CPMM initialize instruction");
    collected.instructions.push_back(std::move(init.instruction));
    response.pool_address = init.addresses.pool_state.to_base58();
    response.lp_mint = init.addresses.lp_mint.to_base58();
  }
  // Appended after initialize, so within the transaction the close runs only after the deposit has
  // drawn on the wrapped account.
  if (collected.cleanup) {
    HALVEK_TRY(close, close_instruction(app, *collected.cleanup));
    collected.instructions.push_back(std::move(close));
  }

  // With no instructions nothing is sent and no signature is returned, but the response still ends
  // with the done event.
  if (!collected.instructions.empty()) {
    const solana::Keypair* signers[] = {&signer};
    auto signature =
        solana::send_signed(client, collected.instructions, signer.pubkey(), signers, [app](solana::SendStage stage) {
          if (stage == solana::SendStage::Send) emit_pool(app, "send", "Sending transaction");
        });
    // describe prefixes the error text by the stage that failed: blockhash fetch, signing or
    // sending.
    if (!signature)
      return std::unexpected(internal(
          solana::describe(signature.error(), {.blockhash = "blockhash: ", .sign = "sign tx: ", .send = "send: "})));
    response.signatures.push_back(signature->to_base58());
    emit_pool(app, "confirmed", "Transaction confirmed");
  }
  emit_pool(app, "done", "Pool execute finished");
  return response;
}

}  // namespace halvek::pool::raydium_cpmm
