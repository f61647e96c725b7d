#include "domains/sol/types.hpp"

#include "halvek_fee_receiver.hpp"

namespace halvek::sol {

std::string_view fee_receiver_address() { return HALVEK_FEE_RECEIVER; }

void to_json(json::Json& j, const RpcStatus& v) {
  j = json::Json::object();
  j["url"] = v.url;
  j["cluster"] = v.cluster;
  j["ok"] = v.ok;
  j["latency_ms"] = v.latency_ms ? json::Json(*v.latency_ms) : json::Json(nullptr);
  j["last_error"] = v.last_error ? json::Json(*v.last_error) : json::Json(nullptr);
}

}  // namespace halvek::sol
