/*
 * Refuses a recipient that no key can move funds on from, judging by the owner, data and
 * executable flag of the account it reads. With a token, it also reports the recipient's
 * associated account and, when that account is missing, the rent to create it. A read that fails
 * for any reason other than AccountNotFound ends the check as a refusal saying nothing was sent.
 */
#include "domains/account/recipient.hpp"

#include "domains/mint/instructions.hpp"
#include "platform/util/try.hpp"

namespace halvek::account {
namespace {

// Token account and mint layouts: a classic account is 165 bytes (mint, owner, amount, …), a
// mint 82; Token-2022 accounts with extensions carry their type in byte 165 (1 mint, 2 account).
constexpr std::size_t kTokenAccountLen = 165;
constexpr std::size_t kMintLen = 82;
constexpr std::uint8_t kTypeMint = 1;
constexpr std::uint8_t kTypeAccount = 2;
// The associated account's size: Token-2022 adds its account type and the immutable-owner extension.
constexpr std::uint64_t kAtaLen = 165;
constexpr std::uint64_t kAtaLen2022 = 170;

// Appended to every refusal except the token-account one, which names the owner instead.
constexpr const char* kLost = "; no one can sign for it, so anything sent to it is lost";

// Data of exactly 165 bytes, or longer with type byte 2 at offset 165, is a token account. Data of
// 82 bytes, or longer than 165 with type byte 1, is a mint. Data of any other size, such as 100
// bytes, falls through to the executable check and then to the owner message.
std::string unsignable(const solana::Pubkey& recipient, const solana::Account& account) {
  const bool token_program =
      account.owner == mint::spl_token_program_id() || account.owner == mint::token_2022_program_id();
  if (token_program) {
    const auto& data = account.data;
    const bool is_account =
        data.size() == kTokenAccountLen || (data.size() > kTokenAccountLen && data[kTokenAccountLen] == kTypeAccount);
    if (is_account) {
      // Bytes 32 to 63 of a token account hold its owner.
      const auto owner = solana::Pubkey::from_bytes(std::span(data).subspan(32, 32)).value_or(solana::Pubkey{});
      return "this is a token account; its owner is " + owner.to_base58();
    }
    const bool is_mint =
        data.size() == kMintLen || (data.size() > kTokenAccountLen && data[kTokenAccountLen] == kTypeMint);
    if (is_mint) return std::string("this is a token mint") + kLost;
  }
  if (account.executable) return std::string("this is a program") + kLost;
  return recipient.to_base58() + " belongs to the program " + account.owner.to_base58() + kLost;
}

}  // namespace

void to_json(json::Json& j, const RecipientCheck& check) {
  j = json::Json::object();
  j["exists"] = check.exists;
  j["tokenAccountExists"] = check.token_account_exists ? json::Json(*check.token_account_exists) : json::Json(nullptr);
  j["tokenAccountRent"] = check.token_account_rent ? json::Json(*check.token_account_rent) : json::Json(nullptr);
}

std::expected<RecipientCheck, std::string> check_recipient(const solana::RpcClient& client,
                                                           const solana::Pubkey& recipient,
                                                           const std::optional<TokenDestination>& token) {
  auto could_not = [](const solana::Error& e) {
    return std::unexpected("the recipient could not be checked: " + e.text() + "; nothing was sent");
  };
  RecipientCheck out;
  auto account = client.get_account(recipient);
  if (account) {
    out.exists = true;
    // A wallet is owned by the default Pubkey and is not executable; an executable account with
    // that owner is refused as a program.
    const bool wallet = account->owner == solana::Pubkey{} && !account->executable;
    if (!wallet) return std::unexpected(unsignable(recipient, *account));
  } else if (account.error().kind != solana::ErrorKind::AccountNotFound) {
    return could_not(account.error());
  }
  if (!token) return out;

  HALVEK_TRY(program, mint::token_program_id(token->token_2022));
  HALVEK_TRY(ata, mint::derive_ata(recipient, token->mint, program));
  auto existing = client.get_account(ata.address);
  if (existing) {
    out.token_account_exists = true;
    return out;
  }
  if (existing.error().kind != solana::ErrorKind::AccountNotFound) return could_not(existing.error());
  out.token_account_exists = false;
  // Rent is asked for the size the associated account will have: 170 bytes under Token-2022, 165
  // otherwise.
  auto rent = client.get_minimum_balance_for_rent_exemption(token->token_2022 ? kAtaLen2022 : kAtaLen);
  if (!rent) return could_not(rent.error());
  out.token_account_rent = *rent;
  return out;
}

}  // namespace halvek::account
