/*
 * Builds SPL Token, Token-2022, Associated Token Account and System instructions as plain values.
 * Each builder writes a one-byte tag (a four-byte one for System) and then its little-endian
 * fields into a byte vector. It lists the accounts in the position order the program reads them,
 * taking signer and writable flags from four small helpers. Program ids are parsed once, on first
 * use, into function-local statics. derive_ata runs a program-address search over owner, token
 * program and mint.
 */
#include "domains/mint/instructions.hpp"

#include <cstdlib>

namespace halvek::mint {
namespace {

using solana::AccountMeta;
using Bytes = std::vector<std::uint8_t>;

// The ids are published constants; a failed parse is a build defect, caught by the tests.
Pubkey constant(const char* text) {
  // Parsed at most once per id, because each caller keeps the result in a function-local static.
  auto key = Pubkey::parse(text);
  // Aborts rather than returning an error, so that every id getter can hand out a plain reference.
  if (!key) std::abort();
  return *key;
}

// Little-endian, lowest byte first: 1000 (0x3e8) is written as e8 03 00 00.
void put_u32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_u64(Bytes& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Appends the key's 32 raw bytes, with no length prefix.
void put_key(Bytes& out, const Pubkey& key) { out.insert(out.end(), key.bytes().begin(), key.bytes().end()); }
// The token programs' optional key in instruction data: tag 1 and the key, or tag 0 alone.
void put_optional_key(Bytes& out, const std::optional<Pubkey>& key) {
  out.push_back(key ? 1 : 0);
  if (key) put_key(out, *key);
}

// The fields are {key, is_signer, is_writable}, so this marks the account as writable but not
// signing.
AccountMeta writable(const Pubkey& k) { return {k, false, true}; }
AccountMeta readonly(const Pubkey& k) { return {k, false, false}; }
AccountMeta signer(const Pubkey& k) { return {k, true, false}; }
AccountMeta writable_signer(const Pubkey& k) { return {k, true, true}; }

// Token instruction tags.
constexpr std::uint8_t kTransfer = 3;
// SetAuthority's data is the tag, the authority type and an optional key: 3 bytes to revoke, 35 to
// set a new one.
constexpr std::uint8_t kSetAuthority = 6;
constexpr std::uint8_t kMintTo = 7;
constexpr std::uint8_t kFreezeAccount = 10;
constexpr std::uint8_t kThawAccount = 11;
constexpr std::uint8_t kTransferChecked = 12;
// InitializeMint2's data is the tag, the decimals, a 32-byte mint authority and an optional freeze
// authority: 35 or 67 bytes.
constexpr std::uint8_t kInitializeMint2 = 20;
// Associated Token Account instruction tag.
constexpr std::uint8_t kCreateIdempotent = 1;
// System instruction tags (u32).
constexpr std::uint32_t kCreateAccount = 0;
// System tags fill four little-endian bytes, so Transfer starts with 02 00 00 00.
constexpr std::uint32_t kSystemTransfer = 2;

}  // namespace

// C++ initializes function statics once, even under concurrent first calls, so every caller shares
// one parsed key.
const Pubkey& spl_token_program_id() {
  static const Pubkey id = constant(kSplTokenProgramId);
  return id;
}
const Pubkey& token_2022_program_id() {
  static const Pubkey id = constant(kToken2022ProgramId);
  return id;
}
const Pubkey& associated_token_program_id() {
  static const Pubkey id = constant(kAssociatedTokenProgramId);
  return id;
}
const Pubkey& system_program_id() {
  static const Pubkey id = constant(kSystemProgramId);
  return id;
}

std::expected<solana::ProgramAddress, std::string> derive_ata(const Pubkey& owner, const Pubkey& mint,
                                                              const Pubkey& token_program) {
  // The order owner, token program, mint matters: the same keys in another order give a different
  // address. The same owner and mint under the other token program also give a different account.
  const std::span<const std::uint8_t> seeds[] = {owner.span(), token_program.span(), mint.span()};
  auto found = solana::find_program_address(seeds, associated_token_program_id());
  if (!found)
    return std::unexpected(std::string("no off-curve associated token account address for this owner and mint"));
  return *found;
}

// Unlike the cached getters, this parses on every call and reports a bad id as error text instead
// of aborting.
std::expected<Pubkey, std::string> token_program_id(bool is_2022) {
  const char* text = is_2022 ? kToken2022ProgramId : kSplTokenProgramId;
  auto key = Pubkey::parse(text);
  if (!key) return std::unexpected("token program id `" + std::string(text) + "` invalid: " + key.error().message);
  return *key;
}

Instruction ix_mint_to(const Pubkey& token_program, const Pubkey& mint, const Pubkey& destination,
                       const Pubkey& mint_authority, std::uint64_t amount) {
  // Nine bytes: tag 7 and then the amount, so minting 1000 gives 07 e8 03 00 00 00 00 00 00.
  Bytes data{kMintTo};
  put_u64(data, amount);
  return {token_program, {writable(mint), writable(destination), signer(mint_authority)}, std::move(data)};
}

Instruction ix_transfer(const Pubkey& token_program, const Pubkey& source, const Pubkey& destination,
                        const Pubkey& source_owner, std::uint64_t amount) {
  Bytes data{kTransfer};
  put_u64(data, amount);
  return {token_program, {writable(source), writable(destination), signer(source_owner)}, std::move(data)};
}

Instruction ix_transfer_checked(const Pubkey& token_program, const Pubkey& source, const Pubkey& mint,
                                const Pubkey& destination, const Pubkey& source_owner, std::uint64_t amount,
                                std::uint8_t decimals) {
  Bytes data{kTransferChecked};
  put_u64(data, amount);
  // The decimals follow the amount as one more byte. Here the mint is the second account,
  // read-only, which the plain Transfer does not pass.
  data.push_back(decimals);
  return {
      token_program, {writable(source), readonly(mint), writable(destination), signer(source_owner)}, std::move(data)};
}

Instruction ix_set_authority(const Pubkey& token_program, const Pubkey& account, const Pubkey& current_authority,
                             std::uint8_t authority_type, const std::optional<Pubkey>& new_authority) {
  // The authority type sits right after the tag. The target account (a mint or a token account) is
  // writable, and the current authority signs.
  Bytes data{kSetAuthority, authority_type};
  put_optional_key(data, new_authority);
  return {token_program, {writable(account), signer(current_authority)}, std::move(data)};
}

Instruction ix_initialize_mint2(const Pubkey& token_program, const Pubkey& mint, std::uint8_t decimals,
                                const Pubkey& mint_authority, const std::optional<Pubkey>& freeze_authority) {
  // Only the mint account is passed, with no rent sysvar.
  Bytes data{kInitializeMint2, decimals};
  put_key(data, mint_authority);
  put_optional_key(data, freeze_authority);
  return {token_program, {writable(mint)}, std::move(data)};
}

Instruction ix_freeze_account(const Pubkey& token_program, const Pubkey& account, const Pubkey& mint,
                              const Pubkey& freeze_authority) {
  // Freeze and thaw carry only their tag; the freeze authority must sign.
  return {token_program, {writable(account), readonly(mint), signer(freeze_authority)}, Bytes{kFreezeAccount}};
}

Instruction ix_thaw_account(const Pubkey& token_program, const Pubkey& account, const Pubkey& mint,
                            const Pubkey& freeze_authority) {
  return {token_program, {writable(account), readonly(mint), signer(freeze_authority)}, Bytes{kThawAccount}};
}

Instruction ix_create_ata_idem(const Pubkey& payer, const Pubkey& ata, const Pubkey& wallet_owner, const Pubkey& mint,
                               const Pubkey& token_program) {
  // All six accounts are positional: payer (signer, writable), the new account, the owner, the
  // mint, the System program, and then the token program that will own the account.
  return {associated_token_program_id(),
          {writable_signer(payer), writable(ata), readonly(wallet_owner), readonly(mint), readonly(system_program_id()),
           readonly(token_program)},
          Bytes{kCreateIdempotent}};
}

Instruction ix_create_account(const Pubkey& payer, const Pubkey& new_account, std::uint64_t lamports,
                              std::uint64_t space, const Pubkey& owner_program) {
  Bytes data;
  // The data is 52 bytes: the tag (4), lamports (8), space (8) and the owner program (32).
  put_u32(data, kCreateAccount);
  put_u64(data, lamports);
  put_u64(data, space);
  put_key(data, owner_program);
  // The new account signs as well as the payer, so its keypair must be among the transaction's
  // signers.
  return {system_program_id(), {writable_signer(payer), writable_signer(new_account)}, std::move(data)};
}

// The data is 12 bytes, with both parties' keys in the account list.
Instruction ix_system_transfer(const Pubkey& from, const Pubkey& to, std::uint64_t lamports) {
  Bytes data;
  put_u32(data, kSystemTransfer);
  put_u64(data, lamports);
  return {system_program_id(), {writable_signer(from), writable(to)}, std::move(data)};
}

}  // namespace halvek::mint
