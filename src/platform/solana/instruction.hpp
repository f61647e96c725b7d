#pragma once
// One instruction as a program receives it: the program, its accounts with their signer and
// writable flags, and the data bytes.
#include <cstdint>
#include <vector>

#include "platform/solana/pubkey.hpp"

namespace halvek::solana {

struct AccountMeta {
  Pubkey pubkey;
  bool is_signer = false;
  bool is_writable = false;

  static AccountMeta writable(const Pubkey& key, bool signer) { return {key, signer, true}; }
  static AccountMeta readonly(const Pubkey& key, bool signer) { return {key, signer, false}; }
  friend bool operator==(const AccountMeta&, const AccountMeta&) = default;
};

struct Instruction {
  Pubkey program_id;
  std::vector<AccountMeta> accounts;
  std::vector<std::uint8_t> data;
  friend bool operator==(const Instruction&, const Instruction&) = default;
};

}  // namespace halvek::solana
