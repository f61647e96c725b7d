// Token-account sync: read an owner's accounts from the node, then upsert them.
#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "domains/account/manager.hpp"
#include "domains/mint/db.hpp"
#include "domains/mint/instructions.hpp"
#include "domains/mint/manager.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "platform/util/text.hpp"
#include "platform/util/try.hpp"
#include "session/session.hpp"

namespace halvek::account {
namespace {

using MintIndex = std::unordered_map<std::string, mint::MintAddress>;

// A decimal u64 with an optional leading '+'; anything else, or overflow, is 0.
std::uint64_t parse_raw_amount(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t value = 0;
  if (text.empty() || text.front() == '+' || text.front() == '-') return 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return 0;
  return value;
}

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  return util::to_lower_ascii(a) == util::to_lower_ascii(b);
}

// One keyed account in "jsonParsed" form; none for an account in another data form.
std::expected<std::optional<TokenAccount>, AccountError> map_keyed_account(const solana::KeyedAccount& keyed,
                                                                           const MintIndex& mints) {
  const Json* data = member(keyed.account, "data");
  if (data == nullptr || !data->is_object() || member(*data, "parsed") == nullptr) return std::nullopt;
  const Json* info = member(*member(*data, "parsed"), "info");
  if (info == nullptr || !info->is_object())
    return std::unexpected(AccountError::internal("missing info in parsed token account"));
  const Json* mint = member(*info, "mint");
  if (mint == nullptr || !mint->is_string())
    return std::unexpected(AccountError::internal("missing mint in token account"));
  const Json* amount = member(*info, "tokenAmount");
  if (amount == nullptr || !amount->is_object()) return std::unexpected(AccountError::internal("missing tokenAmount"));

  TokenAccount a;
  a.address = keyed.pubkey;
  a.mint = mint->get<std::string>();
  if (const Json* owner = member(*info, "owner"); owner != nullptr && owner->is_string())
    a.owner = owner->get<std::string>();
  if (const Json* ui = member(*amount, "uiAmount"); ui != nullptr && ui->is_number()) a.balance = ui->get<double>();
  if (const Json* raw = member(*amount, "amount"); raw != nullptr && raw->is_string())
    a.raw_balance = parse_raw_amount(raw->get_ref<const std::string&>());
  std::uint8_t chain_decimals = 0;
  if (const Json* d = member(*amount, "decimals"); d != nullptr && d->is_number_integer()) {
    if (d->is_number_unsigned())
      chain_decimals = static_cast<std::uint8_t>(d->get<std::uint64_t>());
    else if (d->get<std::int64_t>() >= 0)
      chain_decimals = static_cast<std::uint8_t>(d->get<std::int64_t>());
  }
  if (const Json* state = member(*info, "state"); state != nullptr && state->is_string())
    a.is_frozen = ascii_iequals(state->get_ref<const std::string&>(), "frozen");
  const Json* program = member(keyed.account, "owner");
  a.program =
      program != nullptr && program->is_string() && program->get_ref<const std::string&>() == mint::kToken2022ProgramId
          ? "2022"
          : "classic";
  if (auto hit = mints.find(util::to_lower_ascii(a.mint)); hit != mints.end()) {
    a.token_symbol = hit->second.symbol;
    a.decimals = hit->second.decimals;
  } else {
    a.token_symbol = a.mint;
    a.decimals = chain_decimals;
  }
  return a;
}

// The register with its supplies, as the listing shows it.
std::expected<std::vector<mint::MintAddress>, WalletError> registered_mints(const session::DbConn& conn,
                                                                          const solana::RpcClient& client) {
  HALVEK_TRY(mints, mint::MintDb::load(*conn));
  mint::MintManager::read_supplies(client, mints);
  return mints;
}

// The session's connection for the forms without one, failing as the register read does.
std::expected<session::DbConn, AccountError> register_connection() {
  auto conn = session::connection<WalletError>();
  if (!conn) return std::unexpected(AccountError::internal("load mints failed: " + conn.error().text()));
  return std::move(*conn);
}

}  // namespace

std::expected<std::vector<TokenAccount>, AccountError> AccountManager::get_accounts_net(const std::string& owner) {
  const std::string trimmed(util::trim(owner));
  auto owner_key = parse_pubkey(trimmed, "owner");
  if (!owner_key) return std::unexpected(owner_key.error());
  HALVEK_TRY(conn, register_connection());
  return get_accounts_net(conn, owner);
}

std::expected<std::vector<TokenAccount>, AccountError> AccountManager::get_accounts_net(const session::DbConn& conn,
                                                                                        const std::string& owner) {
  const std::string trimmed(util::trim(owner));
  auto owner_key = parse_pubkey(trimmed, "owner");
  if (!owner_key) return std::unexpected(owner_key.error());
  const auto client = session::rpc_client();
  auto registered = registered_mints(conn, client);
  if (!registered) return std::unexpected(AccountError::internal("load mints failed: " + registered.error().text()));
  MintIndex index;
  for (auto& m : *registered) index.insert_or_assign(util::to_lower_ascii(m.address), std::move(m));

  std::vector<solana::KeyedAccount> keyed;
  for (const auto* program : {&mint::spl_token_program_id(), &mint::token_2022_program_id()}) {
    auto part = fetch_token_accounts_for_program(client, *owner_key, *program);
    if (!part) return std::unexpected(part.error());
    std::move(part->begin(), part->end(), std::back_inserter(keyed));
  }
  std::vector<TokenAccount> accounts;
  for (const auto& k : keyed) {
    auto mapped = map_keyed_account(k, index);
    if (!mapped) return std::unexpected(mapped.error());
    if (*mapped) accounts.push_back(std::move(**mapped));
  }
  // Symbols fold ASCII letters only: the order decides nothing but the order of the writes.
  std::stable_sort(accounts.begin(), accounts.end(), [](const TokenAccount& a, const TokenAccount& b) {
    return util::to_lower_ascii(a.token_symbol) < util::to_lower_ascii(b.token_symbol);
  });
  return accounts;
}

std::expected<void, AccountError> AccountManager::sync_wallet_accounts_to_db(const std::string& owner) {
  auto owner_key = parse_pubkey(util::trim(owner), "owner");
  if (!owner_key) return std::unexpected(owner_key.error());
  HALVEK_TRY(conn, register_connection());
  return sync_wallet_accounts_to_db(conn, owner);
}

std::expected<void, AccountError> AccountManager::sync_wallet_accounts_to_db(const session::DbConn& conn,
                                                                            const std::string& owner) {
  auto accounts = get_accounts_net(conn, owner);
  if (!accounts) return std::unexpected(accounts.error());
  for (const auto& a : *accounts) {
    auto r = upsert_account_for_owner_pubkey(conn, owner, a.address, a.mint, a.program, a.raw_balance, a.decimals,
                                             a.is_frozen, kOriginSync);
    if (!r) return r;
  }
  return {};
}

std::expected<void, AccountError> AccountManager::sync_all_wallet_accounts_to_db() {
  HALVEK_TRY(conn, session::connection<AccountError>());
  auto rows = conn->query("SELECT id, public_key FROM wallets;");
  if (!rows) return std::unexpected(AccountError(rows.error()));
  for (;;) {
    auto row = rows->next();
    if (!row) return std::unexpected(AccountError(row.error()));
    if (!*row) break;
    auto public_key = (*row)->get_text(1);
    if (!public_key) return std::unexpected(AccountError(public_key.error()));
    if (auto r = sync_wallet_accounts_to_db(conn, *public_key); !r)
      util::warn("sync_wallet_accounts_to_db(wallet " + *public_key + ") failed: " + r.error().text());
  }
  return {};
}

}  // namespace halvek::account
