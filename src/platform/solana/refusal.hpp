#pragma once
// The cause of a transaction error in words, for the text after the node's own: the error
// names of the SPL Token, Token-2022, Associated Token Account and System programs, and the
// runtime's common ones. Pure; any thread.
#include <span>
#include <string>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/solana/message.hpp"
#include "platform/solana/pubkey.hpp"

namespace halvek::solana {

// " — {meaning} ({source} {name})" for a known error, for example
// " — account is frozen (SPL Token AccountFrozen)"; empty for any other. A Custom code is read
// by the program that raised it: the first "Program … failed" line of `logs` (the innermost
// program of a nested call), else the program of the failing instruction in `programs`.
std::string refusal_cause(const json::Json& err, std::span<const Pubkey> programs,
                          std::span<const std::string> logs = {});

// The program id of each instruction of `message`, in order.
std::vector<Pubkey> instruction_programs(const Message& message);

}  // namespace halvek::solana
