#pragma once
// Hand-built SPL Token, Token-2022, Associated Token Account and System instructions, from
// the programs' published wire layouts. Pure functions: no network, no state; any thread.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "platform/solana/instruction.hpp"
#include "platform/solana/pda.hpp"
#include "platform/solana/programs.hpp"

namespace halvek::mint {

using solana::Instruction;
using solana::Pubkey;

using solana::kAssociatedTokenProgramId;
using solana::kSplTokenProgramId;
using solana::kSystemProgramId;
using solana::kToken2022ProgramId;

const Pubkey& spl_token_program_id();
const Pubkey& token_2022_program_id();
const Pubkey& associated_token_program_id();
const Pubkey& system_program_id();

// SetAuthority's authority types.
inline constexpr std::uint8_t kAuthorityMintTokens = 0;
inline constexpr std::uint8_t kAuthorityFreezeAccount = 1;

// The associated token account of `owner` for `mint` under `token_program`, with its bump.
// Fails (internal error text) only when no bump gives an off-curve address.
std::expected<solana::ProgramAddress, std::string> derive_ata(const Pubkey& owner, const Pubkey& mint,
                                                              const Pubkey& token_program);

// Token-2022 for true, the classic SPL Token program for false.
std::expected<Pubkey, std::string> token_program_id(bool is_2022);

Instruction ix_mint_to(const Pubkey& token_program, const Pubkey& mint, const Pubkey& destination,
                       const Pubkey& mint_authority, std::uint64_t amount);
// The plain Transfer (no mint, no decimals check).
Instruction ix_transfer(const Pubkey& token_program, const Pubkey& source, const Pubkey& destination,
                        const Pubkey& source_owner, std::uint64_t amount);
// TransferChecked: the program refuses the transfer when `decimals` is not the mint's.
Instruction ix_transfer_checked(const Pubkey& token_program, const Pubkey& source, const Pubkey& mint,
                                const Pubkey& destination, const Pubkey& source_owner, std::uint64_t amount,
                                std::uint8_t decimals);
// No new authority revokes it.
Instruction ix_set_authority(const Pubkey& token_program, const Pubkey& account, const Pubkey& current_authority,
                             std::uint8_t authority_type, const std::optional<Pubkey>& new_authority);
Instruction ix_initialize_mint2(const Pubkey& token_program, const Pubkey& mint, std::uint8_t decimals,
                                const Pubkey& mint_authority, const std::optional<Pubkey>& freeze_authority);
Instruction ix_freeze_account(const Pubkey& token_program, const Pubkey& account, const Pubkey& mint,
                              const Pubkey& freeze_authority);
Instruction ix_thaw_account(const Pubkey& token_program, const Pubkey& account, const Pubkey& mint,
                            const Pubkey& freeze_authority);
// Creates the account (does not derive or check it; pass the derive_ata result); succeeds
// without change when it exists.
Instruction ix_create_ata_idem(const Pubkey& payer, const Pubkey& ata, const Pubkey& wallet_owner, const Pubkey& mint,
                               const Pubkey& token_program);

// System program.
Instruction ix_create_account(const Pubkey& payer, const Pubkey& new_account, std::uint64_t lamports,
                              std::uint64_t space, const Pubkey& owner_program);
Instruction ix_system_transfer(const Pubkey& from, const Pubkey& to, std::uint64_t lamports);

}  // namespace halvek::mint
