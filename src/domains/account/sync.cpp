// Token-account sync: read an owner's accounts from the node, then upsert them.
#include <algorithm>
#include <charconv>
#include <optional>
#include <span>
#include <unordered_map>

#include "domains/account/db.hpp"
#include "domains/account/manager.hpp"
#include "domains/mint/db.hpp"
#include "domains/mint/instructions.hpp"
#include "domains/mint/manager.hpp"
#include "domains/wallet/db.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/solana/pubkey.hpp"
#include "platform/sqlite/group_commit.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "platform/util/text.hpp"
#include "platform/util/try.hpp"
#include "platform/util/unicode.hpp"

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

// The base58 text of a 32-byte key, and no other spelling of it.
bool is_key_text(const std::string& text) {
  auto key = solana::Pubkey::parse(text);
  return key && key->to_base58() == text;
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

  // Both are stored, shown and copied as they come: only the exact text of a key passes.
  if (!is_key_text(keyed.pubkey))
    return std::unexpected(
        AccountError::internal("token account address is not a Solana address: " + util::show_hidden(keyed.pubkey)));
  if (!is_key_text(mint->get_ref<const std::string&>()))
    return std::unexpected(AccountError::internal("token account mint is not a Solana address: " +
                                                  util::show_hidden(mint->get_ref<const std::string&>())));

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
  // Addresses are case-sensitive: a mint that differs in letter case is another mint.
  if (auto hit = mints.find(a.mint); hit != mints.end()) {
    a.token_symbol = hit->second.symbol;
    a.decimals = hit->second.decimals;
  } else {
    a.token_symbol = a.mint;
    a.decimals = chain_decimals;
  }
  return a;
}

MintIndex mint_index(std::vector<mint::MintAddress> registered) {
  MintIndex index;
  for (auto& m : registered) index.insert_or_assign(m.address, std::move(m));
  return index;
}

// The register as an index by address. The sync takes only symbols and decimals from
// it, so no supply is asked for.
std::expected<MintIndex, AccountError> registered_mints(sqlite::Connection& conn) {
  auto mints = mint::MintDb::load(conn);
  if (!mints) return std::unexpected(AccountError::internal("load mints failed: " + mints.error().text()));
  return mint_index(std::move(*mints));
}

// Both programs' lists, Token's first, mapped and sorted.
std::expected<std::vector<TokenAccount>, AccountError> mapped_accounts(const std::vector<solana::KeyedAccount>& keyed,
                                                                       const MintIndex& index) {
  std::vector<TokenAccount> accounts;
  for (const auto& k : keyed) {
    HALVEK_TRY(mapped, map_keyed_account(k, index));
    if (mapped) accounts.push_back(std::move(*mapped));
  }
  // Symbols fold ASCII letters only: the order decides nothing but the order of the writes.
  std::stable_sort(accounts.begin(), accounts.end(), [](const TokenAccount& a, const TokenAccount& b) {
    return util::to_lower_ascii(a.token_symbol) < util::to_lower_ascii(b.token_symbol);
  });
  return accounts;
}

// get_accounts_net's steps after the mints: both programs' lists, mapped and sorted.
std::expected<std::vector<TokenAccount>, AccountError> owner_accounts(const solana::RpcClient& client,
                                                                      const solana::Pubkey& owner_key,
                                                                      const MintIndex& index) {
  std::vector<solana::KeyedAccount> keyed;
  for (const auto* program : {&mint::spl_token_program_id(), &mint::token_2022_program_id()}) {
    HALVEK_TRY(part, fetch_token_accounts_for_program(client, owner_key, *program));
    std::move(part.begin(), part.end(), std::back_inserter(keyed));
  }
  return mapped_accounts(keyed, index);
}

AccountError fetch_error(const solana::Error& error) {
  return AccountError::internal("get_token_accounts_by_owner: " + error.text());
}

// Wallets whose accounts one JSON-RPC batch asks for (two calls each, one per token program),
// and batches at once: 160 wallets a round trip, 1,000 in seven. A batch of 40 calls stays
// within what public endpoints take in one request, and 8 requests at once within the
// connections they allow one address (40).
constexpr std::size_t kWalletsPerBatch = 20;
constexpr std::size_t kBatchesInFlight = 8;
// A node that takes no batches: the wallets of a batch are read one by one, this many at once.
constexpr std::size_t kWalletsInFlight = 16;

// owner_accounts of each key, one outcome per key: one batch, or each wallet's own calls when
// the node turns the batch down.
std::vector<std::expected<std::vector<TokenAccount>, AccountError>> batch_accounts(
    const solana::RpcClient& client, std::span<const solana::Pubkey> owners, const MintIndex& index) {
  std::vector<std::expected<std::vector<TokenAccount>, AccountError>> out(owners.size());
  std::vector<solana::TokenAccountsQuery> queries;
  for (const auto& owner : owners)
    for (const auto* program : {&mint::spl_token_program_id(), &mint::token_2022_program_id()})
      queries.push_back({owner, solana::TokenAccountsFilter::program_id(*program)});
  auto answers = client.get_token_accounts_by_owner_batch(queries);
  if (!answers && solana::refused_request(answers.error())) {
    runtime::for_each_index(owners.size(), kWalletsInFlight,
                            [&](std::size_t i) { out[i] = owner_accounts(client, owners[i], index); });
    return out;
  }
  for (std::size_t i = 0; i < owners.size(); ++i) {
    if (!answers) {
      out[i] = std::unexpected(fetch_error(answers.error()));
      continue;
    }
    // As owner_accounts: the first failing call, Token's before Token-2022's, is the wallet's error.
    auto& token = (*answers)[2 * i];
    auto& token_2022 = (*answers)[2 * i + 1];
    if (!token || !token_2022) {
      out[i] = std::unexpected(fetch_error(!token ? token.error() : token_2022.error()));
      continue;
    }
    std::move(token_2022->begin(), token_2022->end(), std::back_inserter(*token));
    out[i] = mapped_accounts(*token, index);
  }
  return out;
}

// The owner's rows in sorted order; the first failing upsert ends it, the rows before stay.
std::expected<void, AccountError> write_accounts(sqlite::Connection& conn, const std::string& owner,
                                                 const std::vector<TokenAccount>& accounts) {
  for (const auto& a : accounts) {
    auto r = AccountDb::upsert_for_owner_pubkey(conn, owner, a.address, a.mint, a.program, a.raw_balance, a.decimals,
                                                a.is_frozen, kOriginSync);
    if (!r) return r;
  }
  return {};
}

// get_accounts_net on `conn`, or on `env`'s connection (kept in `held`) when none is given;
// that one is taken where the register is read, so a sealed database fails as the load does.
std::expected<std::vector<TokenAccount>, AccountError> read_owner(const Env& env, sqlite::Connection* conn,
                                                                  DbConn& held, const std::string& owner) {
  const std::string trimmed(util::trim(owner));
  HALVEK_TRY(owner_key, parse_pubkey(trimmed, "owner"));
  const auto client = env.rpc_client();
  if (conn == nullptr) {
    auto taken = env.connection();
    if (!taken) return std::unexpected(AccountError::internal("load mints failed: " + taken.error().text()));
    held = std::move(*taken);
    conn = held.get();
  }
  HALVEK_TRY(index, registered_mints(*conn));
  return owner_accounts(client, owner_key, index);
}

// The owner's rows in one transaction (see GroupCommit).
std::expected<void, AccountError> write_owner(sqlite::Connection& conn, const std::string& owner,
                                              const std::vector<TokenAccount>& accounts) {
  std::expected<void, AccountError> written;
  sqlite::GroupCommit writes(conn);
  writes.submit([&] {
    written = write_accounts(conn, owner, accounts);
    return written.has_value();
  });
  return written;
}

}  // namespace

std::expected<std::vector<TokenAccount>, AccountError> AccountManager::get_accounts_net(const Env& env,
                                                                                        const std::string& owner) {
  DbConn held;
  return read_owner(env, nullptr, held, owner);
}

std::expected<std::vector<TokenAccount>, AccountError> AccountManager::get_accounts_net(const Env& env,
                                                                                        sqlite::Connection& conn,
                                                                                        const std::string& owner) {
  DbConn held;
  return read_owner(env, &conn, held, owner);
}

std::expected<void, AccountError> AccountManager::sync_wallet_accounts_to_db(const Env& env, const std::string& owner) {
  DbConn held;
  HALVEK_TRY(accounts, read_owner(env, nullptr, held, owner));
  return write_owner(*held, owner, accounts);
}

std::expected<void, AccountError> AccountManager::sync_wallet_accounts_to_db(const Env& env, sqlite::Connection& conn,
                                                                             const std::string& owner) {
  DbConn held;
  HALVEK_TRY(accounts, read_owner(env, &conn, held, owner));
  return write_owner(conn, owner, accounts);
}

std::expected<void, AccountError> AccountManager::sync_all_wallet_accounts_to_db(const Env& env) {
  HALVEK_TRY(conn, env.connection());
  return sync_all_wallet_accounts_to_db(env, *conn);
}

std::expected<void, AccountError> AccountManager::sync_all_wallet_accounts_to_db(const Env& env,
                                                                                 sqlite::Connection& conn) {
  // The keys first; a listing that fails part way still syncs the wallets listed before it.
  std::vector<std::string> owners;
  std::optional<AccountError> listing_error;
  if (auto listed = wallet::WalletDb::list_public_keys(conn, owners); !listed)
    listing_error = AccountError(std::move(listed.error()));

  // Step 1 of each wallet's sync; a wallet that fails it asks the node nothing.
  std::vector<std::expected<solana::Pubkey, AccountError>> owner_keys;
  bool any_key = false;
  for (const auto& owner : owners) {
    owner_keys.push_back(parse_pubkey(std::string(util::trim(owner)), "owner"));
    any_key = any_key || owner_keys.back().has_value();
  }

  // What every wallet's sync would read alike is read once: the client and the register.
  const auto client = env.rpc_client();
  MintIndex index;
  std::optional<AccountError> mints_error;
  if (any_key) {
    if (auto mints = registered_mints(conn))
      index = std::move(*mints);
    else
      mints_error = std::move(mints.error());
  }

  // Each wallet as sync_wallet_accounts_to_db does it, many a batch and several batches at once;
  // each wallet's rows are written in one transaction, shared with the wallets that finish at
  // the same time.
  std::vector<std::expected<void, AccountError>> outcomes(owners.size());
  std::vector<std::size_t> asked;  // wallets with an address, in listing order
  std::vector<solana::Pubkey> keys;
  for (std::size_t i = 0; i < owners.size(); ++i) {
    if (!owner_keys[i])
      outcomes[i] = std::unexpected(owner_keys[i].error());
    else if (mints_error)
      outcomes[i] = std::unexpected(*mints_error);
    else {
      asked.push_back(i);
      keys.push_back(*owner_keys[i]);
    }
  }
  const std::size_t batches = (asked.size() + kWalletsPerBatch - 1) / kWalletsPerBatch;
  sqlite::GroupCommit writes(conn);
  runtime::for_each_index(batches, kBatchesInFlight, [&](std::size_t batch) {
    const std::size_t from = batch * kWalletsPerBatch;
    const std::size_t count = std::min(kWalletsPerBatch, asked.size() - from);
    auto accounts = batch_accounts(client, std::span(keys).subspan(from, count), index);
    for (std::size_t k = 0; k < count; ++k)
      if (!accounts[k]) outcomes[asked[from + k]] = std::unexpected(accounts[k].error());
    writes.submit([&, from, count, rows = std::move(accounts)] {
      bool all = true;
      for (std::size_t k = 0; k < count; ++k) {
        if (!rows[k]) continue;
        const std::size_t i = asked[from + k];
        outcomes[i] = write_accounts(conn, owners[i], *rows[k]);
        all = all && outcomes[i].has_value();
      }
      return all;
    });
  });

  for (std::size_t i = 0; i < owners.size(); ++i)
    if (!outcomes[i])
      util::warn("sync_wallet_accounts_to_db(wallet " + owners[i] + ") failed: " + outcomes[i].error().text());
  if (listing_error) return std::unexpected(std::move(*listing_error));
  return {};
}

}  // namespace halvek::account
