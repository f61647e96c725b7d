#pragma once
// Reason phrases of HTTP status codes, from our own table of the registered codes, so that a
// message never depends on what a peer wrote after its status number.
#include <optional>
#include <string>
#include <string_view>

namespace halvek::http {

// The standard phrase of `status` ("Too Many Requests" for 429); none for an unregistered code.
std::optional<std::string_view> reason_phrase(long status);
// "429 Too Many Requests"; "599 <unknown status code>" for a code without a standard phrase.
std::string status_text(long status);

}  // namespace halvek::http
