#pragma once
// BIP-39 mnemonics with the English word list: reading a phrase, its seed, and new phrases.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "platform/util/secret.hpp"

namespace halvek::crypto {

// Reads a phrase: NFKD, words split at any run of white space, then 12, 15, 18, 21 or 24 words,
// each in the list, with a valid checksum (checked in this order). Gives the words joined by
// single spaces, or the reader's text, e.g. "mnemonic contains an unknown word (word 0)".
std::expected<util::SecretString, std::string> read_mnemonic(std::string_view phrase);

// The 64-byte seed of words given by read_mnemonic, with the empty passphrase
// (PBKDF2-HMAC-SHA512, 2048 rounds, salt "mnemonic").
std::expected<util::SecretBytes, std::string> mnemonic_seed(const util::SecretString& words);

// The phrase for 16, 20, 24, 28 or 32 bytes of entropy, words joined by single spaces.
util::SecretString mnemonic_from_entropy(std::span<const std::uint8_t> entropy);

}  // namespace halvek::crypto
