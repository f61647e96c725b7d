/*
 * Supplies the build's fee receiver address and the JSON form of RpcStatus.
 */
#include "domains/sol/types.hpp"

#include <type_traits>

#include "halvek_fee_receiver.hpp"
#include "platform/json/record.hpp"

namespace halvek::sol {

std::string_view fee_receiver_address() { return HALVEK_FEE_RECEIVER; }

using json::field;

// Writes the five fields under these keys, in this order.
HALVEK_JSON_RECORD(RpcStatus, "RpcStatus", Keyed, field<&RpcStatus::url>("url"), field<&RpcStatus::cluster>("cluster"),
                   field<&RpcStatus::ok>("ok"), field<&RpcStatus::latency_ms>("latency_ms"),
                   field<&RpcStatus::last_error>("last_error"));

// RpcStatus becomes JSON through the record mapping above.
void to_json(json::Json& j, const RpcStatus& v) { j = json::write_record(v); }

}  // namespace halvek::sol
