/*
 * Builds the System and SPL Token instructions that wrap SOL into a token account and close that
 * account again. Every address arrives as text and goes through `parse_pubkey`, which trims it and
 * prefixes any error with the argument's label. `ix_close_wsol_ata` either uses the account given
 * or derives the owner's associated wrapped-SOL account.
 */
#include "domains/pool/providers/wsol.hpp"

#include "domains/mint/instructions.hpp"
#include "platform/json/json.hpp"  // HALVEK_TRY
#include "platform/solana/programs.hpp"
#include "platform/util/text.hpp"
#include "platform/util/try.hpp"

namespace halvek::pool::wsol {
namespace {

using solana::AccountMeta;
using solana::Instruction;
using solana::Pubkey;

// SPL Token instruction tags.
constexpr std::uint8_t kSyncNative = 17;
constexpr std::uint8_t kCloseAccount = 9;

}  // namespace

std::expected<Pubkey, PoolError> parse_pubkey(std::string_view text, std::string_view label) {
  // The trimmed text is both what gets parsed and what an error quotes.
  const std::string_view trimmed = util::trim(text);
  auto key = Pubkey::parse(trimmed);
  if (!key)
    return std::unexpected(PoolError::internal(std::string(label) + ": invalid pubkey `" + std::string(trimmed) +
                                               "`: " + key.error().text()));
  return *key;
}

std::expected<std::vector<Instruction>, PoolError> ix_wrap_sol(std::string_view owner, std::string_view ata,
                                                               std::string_view token_program, std::uint64_t lamports) {
  // This returns before any parsing, so with zero lamports the address texts are not checked.
  if (lamports == 0) return std::vector<Instruction>{};
  HALVEK_TRY(owner_key, parse_pubkey(owner, "wsol.owner"));
  HALVEK_TRY(ata_key, parse_pubkey(ata, "wsol.ata"));
  HALVEK_TRY(program, parse_pubkey(token_program, "wsol.token_program_id"));
  // The transfer comes before SyncNative so that SyncNative sees the new lamports in the account.
  return std::vector<Instruction>{
      mint::ix_system_transfer(owner_key, ata_key, lamports),
      Instruction{program, {AccountMeta::writable(ata_key, false)}, {kSyncNative}},
  };
}

std::expected<Instruction, PoolError> ix_close_wsol_ata(std::string_view owner, std::string_view ata,
                                                        std::string_view token_program) {
  HALVEK_TRY(owner_key, parse_pubkey(owner, "wsol.owner"));
  HALVEK_TRY(program, parse_pubkey(token_program, "wsol.token_program_id"));
  Pubkey account;
  // Text that is empty after trimming selects derivation instead of parsing.
  if (!util::trim(ata).empty()) {
    HALVEK_TRY(given, parse_pubkey(ata, "wsol.ata"));
    account = given;
  } else {
    HALVEK_TRY(wsol_mint, parse_pubkey(solana::kWrappedSolMint, "wsol.mint"));
    // A derivation failure becomes an internal `PoolError`.
    HALVEK_TRY_MAP(derived, mint::derive_ata(owner_key, wsol_mint, program), PoolError::internal);
    account = derived.address;
  }
  // CloseAccount takes the account, the destination and the authority. The owner appears twice:
  // writable as the destination of the lamports, and read-only as the signer.
  return Instruction{program,
                     {AccountMeta::writable(account, false), AccountMeta::writable(owner_key, false),
                      AccountMeta::readonly(owner_key, true)},
                     {kCloseAccount}};
}

}  // namespace halvek::pool::wsol
