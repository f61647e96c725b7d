// Signed operations on token accounts: creation, freeze and thaw, and the token transfer.
#include <cmath>

#include "domains/account/manager.hpp"
#include "domains/mint/instructions.hpp"
#include "domains/transaction/payment.hpp"
#include "domains/wallet/db.hpp"
#include "platform/solana/send.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "platform/util/text.hpp"
#include "platform/util/try.hpp"

namespace halvek::account {
namespace {

// 2^64 as a double, one past the largest std::uint64_t. raw_token_amount compares the scaled
// amount against it before the cast, because converting a double at or above it to std::uint64_t
// is undefined.
constexpr double kTwoPow64 = 18446744073709551616.0;

// One legacy transaction signed by `signer` alone as fee payer, sent and confirmed. With a
// `history` row (its signature left empty), the history holds the payment from its signing on.
std::expected<std::string, AccountError> send_signed_by(const solana::RpcClient& client,
                                                        std::span<const solana::Instruction> instructions,
                                                        const solana::Keypair& signer, const DbConn& conn = nullptr,
                                                        const transaction::OutgoingTransfer* history = nullptr) {
  // The keypair is both fee payer and only signer, so the signer list holds just this one entry.
  const solana::Keypair* signers[] = {&signer};
  std::string signed_as;
  // The hook stays empty without a history row, so send_signed then logs nothing.
  solana::SignedHook on_signed;
  if (history != nullptr)
    on_signed = [&](const solana::Transaction& tx, const solana::LatestBlockhash& blockhash) {
      // Kept outside the hook so the failure branch below can still name the signature. It stays
      // empty if the hook never ran.
      signed_as = tx.signature().to_base58();
      // The row is copied so the caller's history row keeps its empty signature.
      transaction::OutgoingTransfer row = *history;
      row.signature = signed_as;
      // Written before the send result is known. A transfer whose answer is lost still leaves a
      // history row, which the lost-send test relies on.
      transaction::log_pending("account_transfer_tokens", row, blockhash, conn);
    };
  auto signature = solana::send_signed(client, instructions, signer.pubkey(), signers, {}, on_signed);
  if (!signature) {
    // The failure is logged only with a history row, using the signature captured by the hook, or
    // an empty one.
    if (history != nullptr)
      transaction::log_send_failure("account_transfer_tokens", signed_as, history->sender, signature.error(), conn);
    // Each failing stage gets its own prefix, which gives texts such as "Internal error: send:
    // ..." that the tests match on.
    return std::unexpected(AccountError::internal(
        solana::describe(signature.error(), {.blockhash = "blockhash: ", .sign = "sign tx: ", .send = "send: "})));
  }
  return signature->to_base58();
}

// Derivation errors become internal AccountErrors. Only the derived address is handed back, not
// the rest of the derivation result.
std::expected<solana::Pubkey, AccountError> ata_for(const solana::Pubkey& owner, const solana::Pubkey& mint,
                                                    const solana::Pubkey& program) {
  HALVEK_TRY_MAP(ata, mint::derive_ata(owner, mint, program), AccountError::internal);
  return ata.address;
}

}  // namespace

// Scales a UI amount by 10^decimals and rounds half away from zero. For example, 0.1 at 9 decimals
// gives 100000000, and 2.5 at 0 decimals gives 3. A refusal is always an internal error, and a
// zero amount is never returned.
std::expected<std::uint64_t, AccountError> raw_token_amount(double amount_ui, std::uint8_t decimals) {
  // NaN and infinities fail isfinite, so NaN gets the same text as zero and negative amounts.
  if (!std::isfinite(amount_ui) || amount_ui <= 0)
    return std::unexpected(AccountError::internal("amount_ui must be > 0"));
  // 10^19 still fits in 64 bits and 10^20 does not, so 19 is the largest decimals value whose
  // factor the loop can build without overflow.
  if (decimals >= 20) return std::unexpected(AccountError::internal("decimals too large"));
  std::uint64_t factor = 1;
  for (int i = 0; i < decimals; ++i) factor *= 10;
  const double scaled = amount_ui * static_cast<double>(factor);
  // 1e300 at 19 decimals overflows to infinity and is refused here.
  if (std::isinf(scaled) || scaled == 0) return std::unexpected(AccountError::internal("computed raw amount invalid"));
  // 1e11 at 9 decimals scales to 1e20, above about 1.8e19, and is refused. A value of exactly 2^64
  // passes this strict comparison.
  if (scaled > kTwoPow64) return std::unexpected(AccountError::internal("amount out of range"));
  const double rounded = std::round(scaled);
  // A scaled value of exactly 2^64, as in the tests, lands here and saturates to the maximum
  // instead of being cast out of range.
  if (rounded >= kTwoPow64) return std::numeric_limits<std::uint64_t>::max();
  const auto raw = static_cast<std::uint64_t>(rounded);
  // An empty transfer would still be paid for and reported as sent.
  if (raw == 0) return std::unexpected(AccountError::internal("computed raw amount invalid"));
  return raw;
}

// Creates the owner's associated token account for the mint, with the signer paying, then records
// it locally. The program comes from the mint's owner on chain, and the hint is used only when
// that lookup fails.
std::expected<CreateAtaResponse, AccountError> AccountManager::create_account(
    const Env& env, const DbConn& conn, const util::SecretString& secret, const std::string& owner,
    const std::string& mint, const std::optional<std::string>& program_hint) {
  HALVEK_TRY(signer, decode_signing_key(secret));
  HALVEK_TRY(owner_key, parse_pubkey(util::trim(owner), "owner"));
  HALVEK_TRY(mint_key, parse_pubkey(util::trim(mint), "mint"));

  const auto client = env.rpc_client();
  auto program = detect_token_program(client, mint_key);
  if (!program) {
    // Without a hint the detection error passes through unchanged, e.g. "mint info:
    // AccountNotFound: pubkey=...".
    if (!program_hint) return std::unexpected(program.error());
    // Only the exact text "2022" selects Token-2022. "2022 ", "token2022" and "" all select the
    // classic program.
    program = *program_hint == "2022" ? mint::token_2022_program_id() : mint::spl_token_program_id();
  }
  auto ata = ata_for(owner_key, mint_key, *program);
  if (!ata) return std::unexpected(ata.error());
  // The idempotent form also succeeds when the account already exists. A repeated call therefore
  // sends and confirms again and returns a new signature.
  const solana::Instruction create[] = {mint::ix_create_ata_idem(signer.pubkey(), *ata, owner_key, mint_key, *program)};
  HALVEK_TRY(signature, send_signed_by(client, create, signer));

  // The upsert below stores a zero balance, zero decimals, not frozen and the local-create origin.
  // It overwrites whatever an earlier sync wrote, until the next sync.
  CreateAtaResponse response{signature, ata->to_base58(), owner_key.to_base58(), mint_key.to_base58(),
                             program->to_base58()};
  // Confirmed on chain already; a failure here still fails the operation.
  HALVEK_TRY_VOID(upsert_account_for_owner_pubkey(conn, response.owner, response.ata, response.mint, response.program,
                                                  0, 0, false, kOriginLocalCreate));
  return response;
}

// Freezes or thaws one token account with the signer as authority, then mirrors the new state into
// the local row. The program must be detectable from the mint, since no hint is accepted here.
std::expected<std::string, AccountError> AccountManager::change_account_freeze_state(const Env& env, const DbConn& conn,
                                                                                     const util::SecretString& secret,
                                                                                     const std::string& token_account,
                                                                                     const std::string& mint,
                                                                                     bool freeze) {
  HALVEK_TRY(signer, decode_signing_key(secret));
  // The trimmed text is kept because it is also the key of the local row that is updated after the
  // send.
  const std::string account_text(util::trim(token_account));
  HALVEK_TRY(account_key, parse_pubkey(account_text, "token_account"));
  HALVEK_TRY(mint_key, parse_pubkey(util::trim(mint), "mint"));

  const auto client = env.rpc_client();
  HALVEK_TRY(program, detect_token_program(client, mint_key));
  // Whether the signer may freeze is decided by the token program. A non-authority gets a send
  // error that names OwnerMismatch.
  const auto ix = freeze ? mint::ix_freeze_account(program, account_key, mint_key, signer.pubkey())
                         : mint::ix_thaw_account(program, account_key, mint_key, signer.pubkey());
  auto signature = send_signed_by(client, std::span(&ix, 1), signer);
  if (!signature) return std::unexpected(signature.error());
  // The local flag changes only after the chain confirmed, so a refused freeze or thaw leaves it
  // as it was.
  HALVEK_TRY_VOID(set_frozen_in_db(conn, account_text, freeze));
  return signature;
}

// Moves amount_ui of the mint from the given source account to the recipient's associated account,
// creating that account if needed. Afterwards the token accounts of both wallets are re-synced
// into the DB.
std::expected<std::string, AccountError> AccountManager::net_token_transfer(
    const Env& env, const DbConn& conn, const TokenTransferInput& input, const transaction::OutgoingTransfer* history) {
  // Within this function the amount is checked before the vault or the chain is touched.
  HALVEK_TRY(raw, raw_token_amount(input.amount_ui, input.decimals));

  wallet::WalletVault vault;
  {
    // The vault is looked up by the trimmed wallet id, and its error is carried over into an
    // AccountError.
    auto read = wallet::WalletDb::get_vault(*conn, util::trim(input.sender_wallet_id));
    if (!read) return std::unexpected(AccountError(read.error()));
    vault = std::move(*read);
  }
  HALVEK_TRY(signer, decode_signing_key(vault.secret_key));
  HALVEK_TRY(mint_key, parse_pubkey(util::trim(input.mint), "mint"));
  auto recipient = parse_pubkey(util::trim(input.recipient_pubkey), "recipient_pubkey");
  if (!recipient) return std::unexpected(recipient.error());
  HALVEK_TRY(source, parse_pubkey(util::trim(input.from_token_account), "from_token_account"));
  // The program comes from the input, not from the chain: exactly "2022" selects Token-2022,
  // anything else the classic program. A program that does not own the mint fails only at sending.
  auto program = mint::token_program_id(input.program && *input.program == "2022");
  if (!program) return std::unexpected(AccountError::internal(program.error()));

  const auto client = env.rpc_client();
  // The destination is always the recipient's associated account; the input never names it.
  HALVEK_TRY(destination, ata_for(*recipient, mint_key, *program));
  // TransferChecked: the program refuses decimals that are not the mint's, so a wrong register
  // entry cannot move 10^k times the intended amount.
  const solana::Instruction transfer[] = {
      mint::ix_create_ata_idem(signer.pubkey(), destination, *recipient, mint_key, *program),
      mint::ix_transfer_checked(*program, source, mint_key, destination, signer.pubkey(), raw, input.decimals)};
  // Creation and transfer travel in one transaction, so a refused transfer also undoes the account
  // creation.
  auto signature = send_signed_by(client, transfer, signer, conn, history);
  if (!signature) return std::unexpected(signature.error());

  // The transfer is confirmed by now, so a failed sync only warns and the signature is still
  // returned.
  const std::string sender_text = signer.pubkey().to_base58();
  // The sync writes through the connection the transfer began with, even if the session switched
  // databases in the meantime.
  if (auto synced = sync_wallet_accounts_to_db(env, *conn, sender_text); !synced)
    util::warn("sync_wallet_accounts_to_db(sender " + sender_text + ") failed: " + synced.error().text());
  const std::string recipient_text = recipient->to_base58();
  if (auto synced = sync_wallet_accounts_to_db(env, *conn, recipient_text); !synced)
    util::warn("sync_wallet_accounts_to_db(recipient " + recipient_text + ") failed: " + synced.error().text());
  return signature;
}

}  // namespace halvek::account
