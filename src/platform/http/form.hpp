#pragma once
// The application/x-www-form-urlencoded serialisation of query pairs: ASCII letters, digits
// and "*-._" stay, a space becomes "+", every other byte "%XX" (upper-case hexadecimal). Unlike
// the percent-encoding of `Request::query`, "~" is escaped and a space is not "%20".
#include <string>
#include <string_view>

#include "platform/http/client.hpp"

namespace halvek::http {

std::string form_urlencode(std::string_view text);
// "k1=v1&k2=v2", each key and value encoded as above, in the given order.
std::string form_urlencode(const Query& pairs);

}  // namespace halvek::http
