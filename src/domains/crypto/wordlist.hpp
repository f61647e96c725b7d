#pragma once
// The BIP-39 English word list, the only list the system knows.
#include <array>
#include <span>
#include <string_view>

namespace halvek::crypto {

// The 2048 words in list order, which is also byte order.
std::span<const std::string_view, 2048> english_words();

}  // namespace halvek::crypto
