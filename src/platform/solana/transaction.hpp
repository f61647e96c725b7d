#pragma once
// A legacy transaction: one signature per required signer, then the message.
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <span>
#include <vector>

#include "platform/solana/keypair.hpp"
#include "platform/solana/message.hpp"

namespace halvek::solana {

struct Transaction {
  std::vector<Signature> signatures;  // zero until signed
  Message message;

  static Transaction new_unsigned(Message message);
  // Compiles the instructions with `payer` as fee payer and signs with every signer.
  static std::expected<Transaction, Error> new_signed_with_payer(std::span<const Instruction> instructions,
                                                                 const Pubkey& payer,
                                                                 std::span<const Keypair* const> signers,
                                                                 const Hash& recent_blockhash);

  // Sets the blockhash (clearing signatures made over another one), then signs with each
  // keypair. Fails with Sign when a keypair is not a required signer ("keypair-pubkey
  // mismatch") or a required signer is left without a signature ("not enough signers").
  std::expected<void, Error> sign(std::span<const Keypair* const> signers, const Hash& recent_blockhash);
  std::expected<void, Error> sign(std::initializer_list<const Keypair*> signers, const Hash& recent_blockhash) {
    return sign(std::span<const Keypair* const>(signers.begin(), signers.size()), recent_blockhash);
  }

  // The transaction's id: the fee payer's signature.
  const Signature& signature() const { return signatures.front(); }
  bool is_signed() const;
  // Every required signature present and valid over the message bytes.
  bool verify() const;

  std::vector<std::uint8_t> serialize() const;
  static std::expected<Transaction, Error> deserialize(std::span<const std::uint8_t> bytes);

  friend bool operator==(const Transaction&, const Transaction&) = default;
};

}  // namespace halvek::solana
