#pragma once
// The common course of the account commands that sign with a vault key: "starting", the
// session, the vault read, the operation on the blocking pool, then "error" or the caller's
// final stages. Session, vault and join failures end the command without another stage.
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "domains/wallet/types.hpp"
#include "error/error.hpp"
#include "platform/invoke/command.hpp"
#include "platform/runtime/runtime.hpp"

namespace halvek::account {

class OperationFrame {
 public:
  OperationFrame(AppHandle* app, std::string_view event) : app_(app), event_(event) {}

  // A failure to emit is ignored.
  void emit(std::string_view stage) const;
  // Emits "starting", then reads the vault entry of `wallet_id` exactly as received.
  std::expected<wallet::WalletVault, std::string> start(const std::string& wallet_id) const;
  // Emits "error" and hands back the text.
  std::string fail(std::string text) const;

  // Runs `op` as one blocking task and waits for it. Its error emits "error".
  template <class Op>
  auto run(Op op) const -> std::expected<typename std::invoke_result_t<Op>::value_type, std::string> {
    auto joined = runtime::spawn_blocking(std::move(op)).join();
    if (!joined) return std::unexpected(joined.error().text);
    if (!*joined) return std::unexpected(fail(joined->error().text()));
    return std::move(**joined);
  }

 private:
  AppHandle* app_;
  std::string_view event_;
};

}  // namespace halvek::account
