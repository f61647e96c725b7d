#include "domains/sol/models.hpp"

namespace halvek::sol {

void to_json(json::Json& j, const SignatureResponse& v) {
  j = json::Json::object();
  j["signature"] = v.signature;
}

}  // namespace halvek::sol
