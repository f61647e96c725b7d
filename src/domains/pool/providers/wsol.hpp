#pragma once
// Wrapped SOL: moving lamports into the owner's wrapped-SOL token account and closing it again.
// Pure functions: no network, no state; any thread. Addresses come as texts and are parsed here,
// each under its label ("wsol.owner", "wsol.ata", "wsol.mint", "wsol.token_program_id").
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "platform/solana/instruction.hpp"

namespace halvek::pool::wsol {

// The text trimmed and parsed; fails with "<label>: invalid pubkey `<trimmed text>`: <cause>".
std::expected<solana::Pubkey, PoolError> parse_pubkey(std::string_view text, std::string_view label);

// A System transfer of `lamports` from the owner (signer) into the account, then SyncNative on
// it; nothing for 0 lamports. The account itself is not created here.
std::expected<std::vector<solana::Instruction>, PoolError> ix_wrap_sol(std::string_view owner, std::string_view ata,
                                                                       std::string_view token_program,
                                                                       std::uint64_t lamports);

// CloseAccount of the wrapped-SOL account, its lamports to the owner, who signs. An account
// text that is empty after trimming means the owner's associated wrapped-SOL account.
std::expected<solana::Instruction, PoolError> ix_close_wsol_ata(std::string_view owner, std::string_view ata,
                                                                std::string_view token_program);

}  // namespace halvek::pool::wsol
