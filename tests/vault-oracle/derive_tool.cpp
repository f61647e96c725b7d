// Answers derivation requests for the oracle check, one JSON line per input line:
//   solana <index> <phrase>   evm <index> <phrase>   entropy <hex>   generate <count>
#include <iostream>
#include <sstream>
#include <string>

#include "domains/box/db.hpp"
#include "domains/crypto/derivation.hpp"
#include "domains/crypto/mnemonic.hpp"
#include "platform/json/json.hpp"

namespace {

using halvek::json::Json;

Json derived(const std::expected<halvek::crypto::GeneratedWallet, std::string>& w) {
  // A derivation error becomes {"error": text}; on success the reply reveals the secret key.
  if (!w) return Json{{"error", w.error()}};
  return Json{{"public_key", w->public_key}, {"secret_key", w->secret_key.reveal()}};
}

Json answer(const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  if (verb == "solana" || verb == "evm") {
    std::uint32_t index = 0;
    in >> index;
    std::string phrase;
    std::getline(in, phrase);
    // The getline after the index keeps the separating space, so only that one space is dropped
    // and the spacing inside the phrase stays.
    if (!phrase.empty() && phrase.front() == ' ') phrase.erase(0, 1);
    return derived(verb == "evm" ? halvek::crypto::derive_evm_wallet(phrase, index)
                                 : halvek::crypto::derive_hd_wallet(phrase, index));
  }
  if (verb == "entropy") {
    std::string hex;
    in >> hex;
    std::vector<std::uint8_t> bytes;
    // Reads pairs of hex digits, so "0aff" gives {0x0a, 0xff}; a trailing odd digit is ignored.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return Json{{"phrase", halvek::crypto::mnemonic_from_entropy(bytes).reveal()}};
  }
  if (verb == "generate") {
    int count = 0;
    in >> count;
    Json phrases = Json::array();
    // A count of zero or less gives an empty list; the first generation failure replaces the whole
    // answer with an error.
    for (int i = 0; i < count; ++i) {
      auto p = halvek::box::BoxDb::generate_seed_phrase();
      if (!p) return Json{{"error", p.error().text()}};
      phrases.push_back(p->reveal());
    }
    return Json{{"phrases", phrases}};
  }
  return Json{{"error", "unknown request"}};
}

}  // namespace

int main() {
  // Answers each line as soon as it is read, until standard input ends; an unknown verb still gets
  // a reply line holding an error object.
  std::string line;
  while (std::getline(std::cin, line)) std::cout << halvek::json::dump(answer(line)) << '\n';
  return 0;
}
