// On-chain mint operations: each builds one legacy transaction, signs it with the caller's
// keypair, sends it and waits for its confirmation. Errors are the finished texts.
#include <vector>

#include "domains/mint/instructions.hpp"
#include "domains/mint/manager.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/solana/send.hpp"
#include "platform/util/text.hpp"
#include "platform/util/try.hpp"

namespace halvek::mint {
namespace {

// Byte length of a mint account as allocated here. It sizes both the rent-exemption query and the
// create_account instruction, for either token program.
constexpr std::uint64_t kMintSize = 82;
// Supply requests at once; the client reuses its connections to the endpoint.
constexpr std::size_t kSuppliesInFlight = 16;

std::expected<solana::Keypair, std::string> read_payer(const util::SecretString& base58_secret) {
  // The revealed secret is trimmed before decoding, so blanks around a pasted keypair are
  // accepted.
  auto keypair = solana::Keypair::from_base58(util::trim(base58_secret.reveal()));
  // The layer's texts say what is wrong, never the bytes.
  if (!keypair) return std::unexpected("base58_secret: " + keypair.error().text());
  return std::move(*keypair);
}

std::expected<Pubkey, std::string> parse_address(std::string_view text, std::string_view label) {
  // The text is parsed as given, so callers that want surrounding blanks ignored must trim first;
  // the error echoes the text between backticks.
  auto key = Pubkey::parse(text);
  if (!key)
    return std::unexpected(std::string(label) + ": invalid pubkey `" + std::string(text) + "`: " + key.error().text());
  return *key;
}

// "2022" exactly selects Token-2022; anything else, or nothing, the classic program.
Pubkey program_of(const std::optional<std::string>& program) {
  return program && *program == "2022" ? token_2022_program_id() : spl_token_program_id();
}

// The token program that owns the mint account: an operation on an existing mint takes it from
// the chain, whatever the request names.
std::expected<Pubkey, std::string> owning_program(const solana::RpcClient& client, const Pubkey& mint) {
  auto account = client.get_account(mint);
  if (!account) return std::unexpected("mint info: " + account.error().text());
  // Any other owner, the system program included, is refused before a transaction is built.
  if (account->owner == spl_token_program_id() || account->owner == token_2022_program_id()) return account->owner;
  return std::unexpected("mint owner " + account->owner.to_base58() + " ist kein SPL Token Programm");
}

std::expected<std::string, std::string> send(const solana::RpcClient& client, std::span<const Instruction> instructions,
                                             const solana::Keypair& payer,
                                             std::span<const solana::Keypair* const> signers) {
  // The payer is the fee payer, and signers must hold every key the instructions need. describe
  // prefixes the error with the stage that failed.
  auto signature = solana::send_signed(client, instructions, payer.pubkey(), signers);
  if (!signature)
    return std::unexpected(
        solana::describe(signature.error(), {.blockhash = "blockhash: ", .sign = "sign: ", .send = "send: "}));
  return signature->to_base58();
}

std::expected<Pubkey, std::string> ata_for(const Pubkey& owner, const Pubkey& mint, const Pubkey& program) {
  HALVEK_TRY(ata, derive_ata(owner, mint, program));
  return ata.address;
}

}  // namespace

std::expected<CreatedMint, std::string> MintManager::net_create_mint(const Env& env, const CreateMintInput& input) {
  // All input is checked before env.rpc_client is called. A bad secret, recipient or freeze
  // authority therefore fails without building a client or sending a request.
  HALVEK_TRY(payer, read_payer(input.base58_secret));
  // The mint keypair is made locally; its public key becomes the new mint address, and it must
  // co-sign the account creation.
  const auto mint = solana::Keypair::generate();
  Pubkey recipient = payer.pubkey();
  // An empty recipient means the payer. A non-empty one is parsed untrimmed, so " " is refused
  // rather than defaulted.
  if (input.recipient_owner && !input.recipient_owner->empty()) {
    HALVEK_TRY(parsed, parse_address(*input.recipient_owner, "recipient"));
    recipient = parsed;
  }
  const Pubkey program = program_of(input.program);
  std::optional<Pubkey> freeze_authority;
  if (input.freeze_authority && !input.freeze_authority->empty()) {
    HALVEK_TRY(parsed, parse_address(*input.freeze_authority, "freeze_authority"));
    freeze_authority = parsed;
  }

  const auto client = env.rpc_client();
  // This is the first network request; its failure carries the "rent: " prefix and nothing is
  // sent.
  auto rent = client.get_minimum_balance_for_rent_exemption(kMintSize);
  if (!rent) return std::unexpected("rent: " + rent.error().text());

  // The payer funds the new account and becomes the mint authority; freeze_authority stays none
  // unless one was given.
  std::vector<Instruction> instructions{
      ix_create_account(payer.pubkey(), mint.pubkey(), *rent, kMintSize, program),
      ix_initialize_mint2(program, mint.pubkey(), input.decimals, payer.pubkey(), freeze_authority)};
  std::optional<Pubkey> recipient_ata;
  // A supply of 0 or none sends only these two instructions. Otherwise the recipient's associated
  // token account is created idempotently and the supply minted into it: four instructions in one
  // transaction.
  const bool mints_supply = input.initial_supply && *input.initial_supply > 0;
  if (mints_supply) {
    HALVEK_TRY(ata, ata_for(recipient, mint.pubkey(), program));
    instructions.push_back(ix_create_ata_idem(payer.pubkey(), ata, recipient, mint.pubkey(), program));
    instructions.push_back(ix_mint_to(program, mint.pubkey(), ata, payer.pubkey(), *input.initial_supply));
    recipient_ata = ata;
  }
  // Both keys sign: the payer as fee payer and mint authority, and the mint because create_account
  // makes its account.
  const solana::Keypair* signers[] = {&payer, &mint};
  HALVEK_TRY(signature, send(client, instructions, payer, signers));

  CreatedMint created;
  // All instructions went in one transaction, so sig_mint_to, when set, equals sig_create.
  created.response.sig_create = signature;
  if (mints_supply) created.response.sig_mint_to = signature;
  created.response.mint = mint.pubkey().to_base58();
  if (recipient_ata) created.response.recipient_ata = recipient_ata->to_base58();
  created.response.program = program.to_base58();
  created.recipient_owner = recipient.to_base58();
  return created;
}

std::expected<MintToExistingResponse, std::string> MintManager::net_mint_to_existing(const Env& env,
                                                                                     const MintToExistingInput& input) {
  // This runs before the secret is read, so a zero amount is reported even when the secret is
  // invalid.
  if (input.amount == 0) return std::unexpected(std::string("amount must be > 0"));
  HALVEK_TRY(payer, read_payer(input.base58_secret));
  HALVEK_TRY(mint, parse_address(util::trim(input.mint), "mint"));
  Pubkey recipient = payer.pubkey();
  if (input.recipient_owner && !input.recipient_owner->empty()) {
    HALVEK_TRY(parsed, parse_address(*input.recipient_owner, "recipient_owner"));
    recipient = parsed;
  }
  const auto client = env.rpc_client();
  // The program comes from the mint account on chain; the ATA derivation and both instructions use
  // it.
  HALVEK_TRY(program, owning_program(client, mint));
  HALVEK_TRY(ata, ata_for(recipient, mint, program));
  // The idempotent create lets the call work whether or not the recipient already holds an account
  // for this mint.
  const Instruction instructions[] = {ix_create_ata_idem(payer.pubkey(), ata, recipient, mint, program),
                                      ix_mint_to(program, mint, ata, payer.pubkey(), input.amount)};
  const solana::Keypair* signers[] = {&payer};
  HALVEK_TRY(signature, send(client, instructions, payer, signers));
  return MintToExistingResponse{signature, ata.to_base58()};
}

std::expected<void, std::string> MintManager::net_set_mint_authority(const Env& env,
                                                                     const SetMintAuthorityInput& input) {
  HALVEK_TRY(payer, read_payer(input.base58_secret));
  HALVEK_TRY(mint, parse_address(util::trim(input.mint), "mint"));
  std::uint8_t authority_type = 0;
  // Matching is exact and case-sensitive, so "Mint" or "freeze " are refused.
  if (input.authority_type == "mint")
    authority_type = kAuthorityMintTokens;
  else if (input.authority_type == "freeze")
    authority_type = kAuthorityFreezeAccount;
  else
    return std::unexpected("invalid authority_type `" + input.authority_type + "`");
  std::optional<Pubkey> new_authority;
  // A blank or absent new authority leaves none, which clears that authority. A non-blank value is
  // parsed untrimmed, so padding around a key is refused.
  if (input.new_authority && !util::trim(*input.new_authority).empty()) {
    HALVEK_TRY(parsed, parse_address(*input.new_authority, "new_authority"));
    new_authority = parsed;
  }
  const auto client = env.rpc_client();
  HALVEK_TRY(program, owning_program(client, mint));
  // The payer signs as the current holder of the chosen authority.
  const Instruction instructions[] = {ix_set_authority(program, mint, payer.pubkey(), authority_type, new_authority)};
  const solana::Keypair* signers[] = {&payer};
  HALVEK_TRY(signature, send(client, instructions, payer, signers));
  (void)signature;
  return {};
}

void MintManager::read_supplies(const solana::RpcClient& client, std::vector<MintAddress>& mints) {
  // Each call touches only its own mint.
  runtime::for_each_index(mints.size(), kSuppliesInFlight, [&](std::size_t i) {
    auto& m = mints[i];
    auto key = Pubkey::parse(m.address);
    if (!key) return;  // no request for an address that is no key
    auto supply = client.get_token_supply(*key);
    if (!supply) {
      // The node's own refusal of the address ("could not find account", "not a Token mint"),
      // not a failure to reach it.
      const auto& e = supply.error();
      // not_on_chain is overwritten on every failed request. It becomes true only for an RPC
      // response with code -32602, and false for transport errors and other codes.
      m.not_on_chain = e.kind == solana::ErrorKind::RpcResponse && e.rpc_code == -32602;
      return;
    }
    // The raw integer amount text becomes the supply as a float, not scaled by decimals; an
    // unparsable amount leaves supply unchanged.
    auto value = parse_float_literal(supply->amount);
    if (value) m.supply = *value;
  });
}

}  // namespace halvek::mint
