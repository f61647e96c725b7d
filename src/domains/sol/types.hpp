#pragma once
// Records and constants of the SOL transfer and the RPC status.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"

namespace halvek::sol {

inline constexpr std::uint64_t PROVIDER_FEE_LAMPORTS = 150000;
inline constexpr std::uint64_t LAMPORTS_PER_SOL = 1000000000;
// Set per build (CMake cache variable HALVEK_FEE_RECEIVER). Left empty, every transfer fails
// with "fee receiver pubkey invalid: …" rather than paying an address nobody controls.
std::string_view fee_receiver_address();

inline constexpr std::string_view kSolTransferProgress = "sol-transfer-progress";

struct RpcStatus {
  std::string url;
  std::string cluster;
  bool ok = false;
  std::optional<std::uint64_t> latency_ms;
  std::optional<std::string> last_error;
};

void to_json(json::Json& j, const RpcStatus& v);

struct SolTransferNetResult {
  std::string signature;
  std::string sender;
  std::string recipient;
  std::string cluster;
  std::uint64_t gross_lamports = 0;
  std::uint64_t provider_fee_lamports = PROVIDER_FEE_LAMPORTS;
};

}  // namespace halvek::sol
