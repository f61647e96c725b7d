/*
 * Gives the box records their JSON writers. Box and BoxStats declare their field lists once with
 * HALVEK_JSON_RECORD and are written by write_record. WalletBoxVault is built key by key, so its
 * seed phrase leaves its secret wrapper only in that writer.
 */
#include "domains/box/types.hpp"

#include <type_traits>

#include "platform/json/record.hpp"

namespace halvek::box {

using json::field;

HALVEK_JSON_RECORD(Box, "Box", Keyed, field<&Box::id>("id"), field<&Box::title>("title"),
                   field<&Box::description>("description"));
HALVEK_JSON_RECORD(BoxStats, "BoxStats", Keyed, field<&BoxStats::box_id>("box_id"),
                   field<&BoxStats::wallet_count>("wallet_count"), field<&BoxStats::account_count>("account_count"),
                   field<&BoxStats::nonzero_account_count>("nonzero_account_count"));

void to_json(json::Json& j, const Box& b) { j = json::write_record(b); }

void to_json(json::Json& j, const BoxStats& s) { j = json::write_record(s); }

// Written by hand: a field list never writes a secret.
void to_json(json::Json& j, const WalletBoxVault& v) {
  j = json::Json::object();
  j["id"] = v.id;
  j["box_id"] = v.box_id;
  // reveal() is the one place the phrase's text is taken out of the SecretString into the reply.
  j["seed_phrase"] = v.seed_phrase.reveal();
}

}  // namespace halvek::box
