#pragma once
// Whether anyone can sign for an address that is to receive SOL or tokens, from one account
// read (two with a mint): a token account, a mint, a program or an account a program owns is
// refused, since whatever is sent there cannot be moved on by a key; an address with no account
// yet is a new wallet and fine. Blocks the calling thread for the reads.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "platform/solana/pubkey.hpp"
#include "platform/solana/rpc_client.hpp"

namespace halvek::account {

// The token a transfer sends, to look up the recipient's associated account for it.
struct TokenDestination {
  solana::Pubkey mint;
  bool token_2022 = false;
};

struct RecipientCheck {
  bool exists = false;                              // the address has an account on chain
  std::optional<bool> token_account_exists;         // with a token: its associated account
  std::optional<std::uint64_t> token_account_rent;  // lamports the sender pays to create it
};

void to_json(json::Json& j, const RecipientCheck& check);

// The refusal's text, or what the transfer will meet. A read that fails is a refusal too: an
// unchecked recipient is never sent to.
std::expected<RecipientCheck, std::string> check_recipient(const solana::RpcClient& client,
                                                           const solana::Pubkey& recipient,
                                                           const std::optional<TokenDestination>& token = std::nullopt);

}  // namespace halvek::account
