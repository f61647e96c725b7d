#pragma once
// The answer of both transfer commands.
#include <string>

#include "platform/json/json.hpp"

namespace halvek::sol {

struct SignatureResponse {
  std::string signature;  // base58
};

void to_json(json::Json& j, const SignatureResponse& v);

}  // namespace halvek::sol
