/*
 * Builds, signs, checks and reads back legacy transactions. `new_signed_with_payer` compiles a
 * Message, then `new_unsigned` sizes one signature slot per required signer, then `sign` fills
 * them. `sign` puts each keypair's signature at that keypair's index among the first
 * `num_required_signatures` account keys, over the serialized message. `serialize` writes a
 * compact-u16 signature count, the raw signatures and then the message; `deserialize` reads that
 * layout back and requires the count to equal the header's.
 */
#include "platform/solana/transaction.hpp"

#include <algorithm>

#include "platform/solana/shortvec.hpp"
#include "platform/util/try.hpp"

namespace halvek::solana {

Transaction Transaction::new_unsigned(Message message) {
  Transaction tx;
  // The slot count is read from the header before `message` is moved from on the next line.
  tx.signatures.resize(message.header.num_required_signatures);
  tx.message = std::move(message);
  return tx;
}

std::expected<Transaction, Error> Transaction::new_signed_with_payer(std::span<const Instruction> instructions,
                                                                     const Pubkey& payer,
                                                                     std::span<const Keypair* const> signers,
                                                                     const Hash& recent_blockhash) {
  HALVEK_TRY(message, Message::compile(instructions, payer, recent_blockhash));
  Transaction tx = new_unsigned(std::move(message));
  HALVEK_TRY_VOID(tx.sign(signers, recent_blockhash));
  return tx;
}

std::expected<void, Error> Transaction::sign(std::span<const Keypair* const> signers, const Hash& recent_blockhash) {
  const std::size_t required = message.header.num_required_signatures;
  // A slot vector of the wrong length is replaced whole, dropping any signatures it held.
  if (signatures.size() != required) signatures.assign(required, Signature{});
  // Signatures made over another blockhash sign other bytes, so they are cleared along with the
  // change.
  if (message.recent_blockhash != recent_blockhash) {
    message.recent_blockhash = recent_blockhash;
    std::fill(signatures.begin(), signatures.end(), Signature{});
  }
  // Find every position first, so that a mismatch leaves no partial signature behind.
  std::vector<std::size_t> positions;
  positions.reserve(signers.size());
  for (const Keypair* kp : signers) {
    // Only the first `required` keys can sign; this relies on `account_keys` holding at least that
    // many.
    const auto end = message.account_keys.begin() + static_cast<std::ptrdiff_t>(required);
    const auto it = std::find(message.account_keys.begin(), end, kp->pubkey());
    if (it == end) return std::unexpected(make_error(ErrorKind::Sign, "keypair-pubkey mismatch"));
    positions.push_back(static_cast<std::size_t>(it - message.account_keys.begin()));
  }
  // Serialized once, after the blockhash is set, so every signer signs the same bytes.
  const std::vector<std::uint8_t> bytes = message.serialize();
  for (std::size_t i = 0; i < signers.size(); ++i) signatures[positions[i]] = signers[i]->sign(bytes);
  // Signing with only some keypairs still succeeds when earlier signatures fill the other slots;
  // on failure the new signatures stay in place.
  if (!is_signed()) return std::unexpected(make_error(ErrorKind::Sign, "not enough signers"));
  return {};
}

bool Transaction::is_signed() const {
  // A default signature counts as missing.
  return signatures.size() == message.header.num_required_signatures &&
         std::none_of(signatures.begin(), signatures.end(), [](const Signature& s) { return s.is_default(); });
}

bool Transaction::verify() const {
  if (signatures.size() != message.header.num_required_signatures) return false;
  const std::vector<std::uint8_t> bytes = message.serialize();
  for (std::size_t i = 0; i < signatures.size(); ++i)
    if (!solana::verify(message.account_keys[i], bytes, signatures[i])) return false;
  return true;
}

std::vector<std::uint8_t> Transaction::serialize() const {
  std::vector<std::uint8_t> out;
  // Only a capacity hint: 2 signatures and 4 keys reserve 1 + 128 + 3 + 1 + 128 + 32 + 64 = 357
  // bytes.
  out.reserve(1 + 64 * signatures.size() + 3 + 1 + 32 * message.account_keys.size() + 32 + 64);
  detail::write_shortvec(out, static_cast<std::uint16_t>(signatures.size()));
  for (const auto& s : signatures) out.insert(out.end(), s.bytes().begin(), s.bytes().end());
  message.serialize_into(out);
  return out;
}

std::expected<Transaction, Error> Transaction::deserialize(std::span<const std::uint8_t> bytes) {
  Transaction tx;
  // Advances `bytes` past the prefix; counts above 0xffff or non-canonical prefixes fail here.
  const auto count = detail::read_shortvec(bytes);
  if (!count) return std::unexpected(make_error(ErrorKind::Compile, "malformed transaction: bad signature count"));
  for (std::size_t i = 0; i < *count; ++i) {
    // Each signature is a fixed Signature::kSize bytes, so a truncated buffer fails before the
    // copy.
    if (bytes.size() < Signature::kSize)
      return std::unexpected(make_error(ErrorKind::Compile, "malformed transaction: short signatures"));
    Signature::Bytes sig;
    std::copy_n(bytes.begin(), Signature::kSize, sig.begin());
    tx.signatures.emplace_back(sig);
    bytes = bytes.subspan(Signature::kSize);
  }
  auto message = Message::deserialize(bytes);
  if (!message) return std::unexpected(std::move(message.error()));
  // A mismatch would leave `is_signed` and `verify` indexing slots the header does not describe.
  if (message->header.num_required_signatures != tx.signatures.size())
    return std::unexpected(
        make_error(ErrorKind::Compile, "malformed transaction: signature count differs from header"));
  tx.message = std::move(*message);
  return tx;
}

}  // namespace halvek::solana
