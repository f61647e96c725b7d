/*
 * Sets up and inspects SPL Token state on a LiteSvmPeer for tests, and stores signing wallets in
 * the database. Mints and associated token accounts are made by sending ordinary instructions
 * through send_instructions. They are then read back by decoding the raw account bytes at the
 * token program's fixed layout offsets. Chain failures record a non-fatal test failure and the
 * helpers carry on, while database and derivation failures throw std::runtime_error.
 */
#include "support/token_fixtures.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "domains/mint/instructions.hpp"
#include "platform/solana/transaction.hpp"
#include "platform/util/text.hpp"
#include "support/sol_fixtures.hpp"

namespace halvek::testing {
namespace {

std::uint64_t u64_at(const std::vector<std::uint8_t>& data, std::size_t offset) {
  std::uint64_t v = 0;
  // The value is little-endian: the byte at offset+7 is shifted in first and ends up most
  // significant, so bytes 01 00 00 00 00 00 00 00 read as 1.
  for (int i = 7; i >= 0; --i) v = (v << 8) | data[offset + static_cast<std::size_t>(i)];
  return v;
}

solana::Pubkey key_at(const std::vector<std::uint8_t>& data, std::size_t offset) {
  solana::Pubkey::Bytes b{};
  std::memcpy(b.data(), data.data() + offset, b.size());
  return solana::Pubkey(b);
}

// A COption<Pubkey>: a 4-byte tag, then the key.
std::optional<solana::Pubkey> option_at(const std::vector<std::uint8_t>& data, std::size_t offset) {
  // Only the first byte of the 4-byte tag is tested; zero means no key.
  if (data[offset] == 0) return std::nullopt;
  return key_at(data, offset + 4);
}

}  // namespace

const solana::Pubkey& token_program(bool is_2022) {
  return is_2022 ? mint::token_2022_program_id() : mint::spl_token_program_id();
}

solana::Signature send_instructions(const LiteSvmPeer& peer, const std::vector<solana::Instruction>& instructions,
                                    const solana::Keypair& payer, const std::vector<const solana::Keypair*>& others) {
  auto client = peer.client();
  auto hash = client.get_latest_blockhash();
  if (!hash) {
    ADD_FAILURE() << "blockhash: " << hash.error().message;
    // A default signature is returned after the failure is recorded, so callers keep running.
    return {};
  }
  // The payer signs first, as it is the fee payer; the other signers follow in the given order.
  std::vector<const solana::Keypair*> signers{&payer};
  signers.insert(signers.end(), others.begin(), others.end());
  auto tx = solana::Transaction::new_signed_with_payer(instructions, payer.pubkey(), signers, hash->blockhash);
  if (!tx) {
    ADD_FAILURE() << "sign: " << tx.error().message;
    return {};
  }
  auto sig = client.send_and_confirm_transaction(*tx);
  if (!sig) {
    ADD_FAILURE() << "send: " << sig.error().message;
    return {};
  }
  return *sig;
}

solana::Pubkey create_test_mint(const LiteSvmPeer& peer, const solana::Keypair& authority, std::uint8_t decimals,
                                const std::optional<solana::Pubkey>& freeze_authority, bool is_2022) {
  const auto mint = solana::Keypair::generate();
  const auto& program = token_program(is_2022);
  // The new mint's keypair co-signs because creating its account needs that signature; 82 bytes is
  // the mint account size, funded to the rent-exempt minimum.
  send_instructions(
      peer,
      {mint::ix_create_account(authority.pubkey(), mint.pubkey(), peer.rent_exempt_minimum(82), 82, program),
       mint::ix_initialize_mint2(program, mint.pubkey(), decimals, authority.pubkey(), freeze_authority)},
      authority, {&mint});
  return mint.pubkey();
}

solana::Pubkey ata_of(const solana::Pubkey& owner, const solana::Pubkey& mint, bool is_2022) {
  auto ata = mint::derive_ata(owner, mint, token_program(is_2022));
  if (!ata) throw std::runtime_error(ata.error());
  return ata->address;
}

solana::Pubkey create_funded_ata(const LiteSvmPeer& peer, const solana::Keypair& authority, const solana::Pubkey& owner,
                                 const solana::Pubkey& mint, bool is_2022, std::uint64_t amount) {
  const auto& program = token_program(is_2022);
  const auto ata = ata_of(owner, mint, is_2022);
  std::vector<solana::Instruction> ixs{mint::ix_create_ata_idem(authority.pubkey(), ata, owner, mint, program)};
  // With amount 0 only the idempotent account creation is sent; minting needs authority to be the
  // mint authority.
  if (amount > 0) ixs.push_back(mint::ix_mint_to(program, mint, ata, authority.pubkey(), amount));
  send_instructions(peer, ixs, authority);
  return ata;
}

std::optional<ChainTokenAccount> read_token_account(const LiteSvmPeer& peer, const solana::Pubkey& account) {
  auto acc = peer.account(account);
  // An absent account or data shorter than the 165-byte token account layout gives nullopt; a
  // state byte of 2 at offset 108 is read as frozen.
  if (!acc || acc->data.size() < 165) return std::nullopt;
  return ChainTokenAccount{key_at(acc->data, 0), key_at(acc->data, 32), u64_at(acc->data, 64), acc->data[108] == 2,
                           acc->owner};
}

std::optional<ChainMint> read_mint(const LiteSvmPeer& peer, const solana::Pubkey& mint) {
  auto acc = peer.account(mint);
  if (!acc || acc->data.size() < 82) return std::nullopt;
  // Mint layout: optional mint authority at 0, supply at 36, decimals at 44 and optional freeze
  // authority at 46.
  return ChainMint{option_at(acc->data, 0), u64_at(acc->data, 36), acc->data[44], option_at(acc->data, 46), acc->owner};
}

std::string insert_signing_wallet(sqlite::Connection& conn, const std::string& box_id, const std::string& title,
                                  const solana::Keypair& keypair) {
  // The vault row keeps the keypair's base58 text with the derivation path 'imported'; a failed
  // insert throws.
  const std::string id = insert_wallet_row(conn, box_id, title, keypair.pubkey().to_base58());
  if (auto r = conn.execute(
          "INSERT INTO wallet_vault (id, wallet_id, derivation_path, secret_key) VALUES (?1, ?2, 'imported', ?3);",
          {util::new_uuid_v4(), id, keypair.to_base58()});
      !r)
    throw std::runtime_error(r.error().text);
  return id;
}

}  // namespace halvek::testing
