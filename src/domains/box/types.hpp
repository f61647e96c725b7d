#pragma once
// The records of the box commands, written to JSON with their keys in this order.
#include <cstdint>
#include <string>

#include "platform/json/json.hpp"
#include "platform/util/secret.hpp"

namespace halvek::box {

struct Box {
  std::string id;
  std::string title;
  std::string description;
};

struct BoxStats {
  std::string box_id;
  std::uint32_t wallet_count = 0;
  std::uint32_t account_count = 0;
  std::uint32_t nonzero_account_count = 0;  // token accounts with a raw balance above 0
};

// The reply of wallet_box_seed_phrase.
struct WalletBoxVault {
  std::string id;      // the vault row's id
  std::string box_id;  // as asked for
  util::SecretString seed_phrase;
};

void to_json(json::Json& j, const Box& b);
void to_json(json::Json& j, const BoxStats& s);
// The one writer that puts a phrase into JSON: only wallet_box_seed_phrase answers it.
void to_json(json::Json& j, const WalletBoxVault& v);

}  // namespace halvek::box
