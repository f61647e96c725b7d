#pragma once
// Reason phrases of HTTP status codes, from our own table of the registered codes, so that a
// message never depends on what a peer wrote after its status number.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace halvek::http {

// The standard phrase of `status` ("Too Many Requests" for 429); none for an unregistered code.
std::optional<std::string_view> reason_phrase(long status);
// "429 Too Many Requests"; "599 <unknown status code>" for a code without a standard phrase.
std::string status_text(long status);

// A text that came from a peer (an error body, an error message), as a message may quote it: at
// most kMaxPeerText bytes, cut at a character boundary, "…" where it was cut.
inline constexpr std::size_t kMaxPeerText = 500;
std::string peer_text(std::string_view text);

}  // namespace halvek::http
