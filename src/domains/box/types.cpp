#include "domains/box/types.hpp"

namespace halvek::box {

void to_json(json::Json& j, const Box& b) {
  j = json::Json::object();
  j["id"] = b.id;
  j["title"] = b.title;
  j["description"] = b.description;
}

void to_json(json::Json& j, const BoxStats& s) {
  j = json::Json::object();
  j["box_id"] = s.box_id;
  j["wallet_count"] = s.wallet_count;
  j["account_count"] = s.account_count;
  j["nonzero_account_count"] = s.nonzero_account_count;
}

void to_json(json::Json& j, const WalletBoxVault& v) {
  j = json::Json::object();
  j["id"] = v.id;
  j["box_id"] = v.box_id;
  j["seed_phrase"] = v.seed_phrase.reveal();
}

}  // namespace halvek::box
