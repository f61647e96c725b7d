#pragma once
// Legacy (version-less) messages: what every signer signs and what the wire carries.
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "platform/solana/instruction.hpp"

namespace halvek::solana {

struct MessageHeader {
  std::uint8_t num_required_signatures = 0;
  std::uint8_t num_readonly_signed_accounts = 0;
  std::uint8_t num_readonly_unsigned_accounts = 0;
  friend bool operator==(const MessageHeader&, const MessageHeader&) = default;
};

struct CompiledInstruction {
  std::uint8_t program_id_index = 0;
  std::vector<std::uint8_t> accounts;  // indices into account_keys
  std::vector<std::uint8_t> data;
  friend bool operator==(const CompiledInstruction&, const CompiledInstruction&) = default;
};

struct Message {
  MessageHeader header;
  std::vector<Pubkey> account_keys;
  Hash recent_blockhash;
  std::vector<CompiledInstruction> instructions;

  // Every account once, its flags OR-ed over all uses; the payer first as a writable signer;
  // then writable signers, read-only signers, writable and read-only non-signers, each group in
  // key-byte order. Program ids are read-only non-signers unless used otherwise.
  static std::expected<Message, Error> compile(std::span<const Instruction> instructions, const Pubkey& payer,
                                               const Hash& recent_blockhash);

  std::vector<std::uint8_t> serialize() const;
  void serialize_into(std::vector<std::uint8_t>& out) const;
  // Strict: the whole input must be one message with indices in range.
  static std::expected<Message, Error> deserialize(std::span<const std::uint8_t> bytes);
  // Reads one message from the front of `bytes`, advancing it.
  static std::expected<Message, Error> read(std::span<const std::uint8_t>& bytes);

  bool is_signer(std::size_t index) const { return index < header.num_required_signatures; }
  bool is_writable(std::size_t index) const;
  // The instructions with their account flags restored from the header.
  std::vector<Instruction> instructions_with_metas() const;

  friend bool operator==(const Message&, const Message&) = default;
};

}  // namespace halvek::solana
