/*
 * Turns a list of instructions into a legacy message. Every account is merged into one list
 * without duplicates, combining its signer and writable flags. The list is ordered with the payer
 * first and the rest by group, the header counts are taken from that order, and each instruction
 * is rewritten as byte indices into the list. serialize writes the wire form, read and deserialize
 * parse it back with bounds checks, and instructions_with_metas rebuilds full instructions using
 * the header's flags.
 */
#include "platform/solana/message.hpp"

#include <algorithm>
#include <limits>

#include "platform/solana/shortvec.hpp"

namespace halvek::solana {
namespace {

// Account indices are one byte on the wire.
constexpr std::size_t kMaxAccounts = 256;
// Counts are written as shortvec values cast to uint16, so each length is capped at 65535.
constexpr std::size_t kMaxLength = std::numeric_limits<std::uint16_t>::max();

struct KeyFlags {
  Pubkey key;
  bool is_signer;
  bool is_writable;
};

// Groups run 0 writable signers, 1 readonly signers, 2 writable non-signers, 3 readonly
// non-signers; the header counts and is_writable depend on this order.
int group_of(const KeyFlags& k) {
  if (k.is_signer) return k.is_writable ? 0 : 1;
  return k.is_writable ? 2 : 3;
}

// Linear search that returns keys.size() when the key is absent.
std::size_t index_of(const std::vector<KeyFlags>& keys, const Pubkey& key) {
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i].key == key) return i;
  return keys.size();
}

// Flags are OR'd across every use, so a key that is readonly in one instruction and writable in
// another ends up writable.
void merge(std::vector<KeyFlags>& keys, const Pubkey& key, bool signer, bool writable) {
  const std::size_t i = index_of(keys, key);
  if (i == keys.size()) {
    keys.push_back({key, signer, writable});
  } else {
    keys[i].is_signer = keys[i].is_signer || signer;
    keys[i].is_writable = keys[i].is_writable || writable;
  }
}

// Parse failures also carry the Compile kind.
Error malformed(const char* what) { return make_error(ErrorKind::Compile, std::string("malformed message: ") + what); }

// On short input neither span is changed and false is returned.
bool take(std::span<const std::uint8_t>& in, std::size_t n, std::span<const std::uint8_t>& out) {
  if (in.size() < n) return false;
  out = in.first(n);
  in = in.subspan(n);
  return true;
}

}  // namespace

std::expected<Message, Error> Message::compile(std::span<const Instruction> instructions, const Pubkey& payer,
                                               const Hash& recent_blockhash) {
  std::vector<KeyFlags> keys;
  // The payer goes in first as a writable signer; later merges can only add flags, so it stays
  // that way.
  keys.push_back({payer, true, true});
  for (const auto& ix : instructions) {
    // A program id is merged as a readonly non-signer; if it also appears as an account, the
    // stronger flags from that use win.
    merge(keys, ix.program_id, false, false);
    for (const auto& meta : ix.accounts) merge(keys, meta.pubkey, meta.is_signer, meta.is_writable);
  }
  const auto signers = std::count_if(keys.begin(), keys.end(), [](const KeyFlags& k) { return k.is_signer; });
  // Indices are one byte, so at most 256 keys (0 to 255); num_required_signatures is also one
  // byte, so at most 255 signers.
  if (keys.size() > kMaxAccounts || signers > 255)
    return std::unexpected(make_error(ErrorKind::Compile, "too many account keys for one message"));
  if (instructions.size() > kMaxLength)
    return std::unexpected(make_error(ErrorKind::Compile, "too many instructions for one message"));

  // The payer stays first; everything else is ordered by group, then by key bytes.
  std::sort(keys.begin() + 1, keys.end(), [](const KeyFlags& a, const KeyFlags& b) {
    // Sorting from begin()+1 pins the payer at index 0. Within a group, keys are ordered by
    // Pubkey's operator<.
    const int ga = group_of(a), gb = group_of(b);
    return ga != gb ? ga < gb : a.key < b.key;
  });

  Message m;
  m.recent_blockhash = recent_blockhash;
  m.account_keys.reserve(keys.size());
  // Example: keys [payer, signer A readonly, B writable, C readonly] give 2 required signatures, 1
  // readonly signed account and 1 readonly unsigned account.
  for (const auto& k : keys) {
    m.account_keys.push_back(k.key);
    if (k.is_signer) {
      ++m.header.num_required_signatures;
      if (!k.is_writable) ++m.header.num_readonly_signed_accounts;
    } else if (!k.is_writable) {
      ++m.header.num_readonly_unsigned_accounts;
    }
  }

  m.instructions.reserve(instructions.size());
  for (const auto& ix : instructions) {
    // One oversized instruction fails the whole compile, even after the header has been built.
    if (ix.accounts.size() > kMaxLength || ix.data.size() > kMaxLength)
      return std::unexpected(make_error(ErrorKind::Compile, "instruction too large for one message"));
    CompiledInstruction c;
    // The key is always found because every program id and account was merged above, and the index
    // fits in a byte because there are at most 256 keys.
    c.program_id_index = static_cast<std::uint8_t>(index_of(keys, ix.program_id));
    c.accounts.reserve(ix.accounts.size());
    for (const auto& meta : ix.accounts) c.accounts.push_back(static_cast<std::uint8_t>(index_of(keys, meta.pubkey)));
    c.data = ix.data;
    m.instructions.push_back(std::move(c));
  }
  return m;
}

// Computes writability from the header alone. Example: n=4, 2 signers, 1 readonly signed, 1
// readonly unsigned makes index 0 and 2 writable and 1 and 3 readonly.
bool Message::is_writable(std::size_t index) const {
  const std::size_t n = account_keys.size();
  const std::size_t signers = header.num_required_signatures;
  if (index >= n) return false;
  if (index < signers) return index < signers - header.num_readonly_signed_accounts;
  return index < n - header.num_readonly_unsigned_accounts;
}

void Message::serialize_into(std::vector<std::uint8_t>& out) const {
  out.push_back(header.num_required_signatures);
  out.push_back(header.num_readonly_signed_accounts);
  out.push_back(header.num_readonly_unsigned_accounts);
  // compile keeps these counts within uint16; a message built some other way is cast without a
  // check.
  detail::write_shortvec(out, static_cast<std::uint16_t>(account_keys.size()));
  for (const auto& key : account_keys) out.insert(out.end(), key.bytes().begin(), key.bytes().end());
  out.insert(out.end(), recent_blockhash.bytes().begin(), recent_blockhash.bytes().end());
  detail::write_shortvec(out, static_cast<std::uint16_t>(instructions.size()));
  for (const auto& ix : instructions) {
    out.push_back(ix.program_id_index);
    detail::write_shortvec(out, static_cast<std::uint16_t>(ix.accounts.size()));
    out.insert(out.end(), ix.accounts.begin(), ix.accounts.end());
    detail::write_shortvec(out, static_cast<std::uint16_t>(ix.data.size()));
    out.insert(out.end(), ix.data.begin(), ix.data.end());
  }
}

std::vector<std::uint8_t> Message::serialize() const {
  std::vector<std::uint8_t> out;
  // Reserves space for the header, one-byte counts, 32 bytes per key, the blockhash and a guess of
  // 16 bytes per instruction; this is only a size hint.
  out.reserve(3 + 1 + 32 * account_keys.size() + 32 + 1 + 16 * instructions.size());
  serialize_into(out);
  return out;
}

// Consumes bytes from the caller's span and advances it, so the caller can see what is left over.
std::expected<Message, Error> Message::read(std::span<const std::uint8_t>& in) {
  Message m;
  std::span<const std::uint8_t> part;
  if (!take(in, 3, part)) return std::unexpected(malformed("short header"));
  // A set high bit in the first byte marks a versioned message prefix, which is refused.
  if ((part[0] & 0x80) != 0) return std::unexpected(malformed("versioned messages are not supported"));
  m.header = {part[0], part[1], part[2]};
  const auto key_count = detail::read_shortvec(in);
  if (!key_count || *key_count > kMaxAccounts) return std::unexpected(malformed("bad account key count"));
  for (std::size_t i = 0; i < *key_count; ++i) {
    if (!take(in, 32, part)) return std::unexpected(malformed("short account keys"));
    // The dereference holds because part is exactly 32 bytes.
    m.account_keys.push_back(*Pubkey::from_bytes(part));
  }
  // These checks keep the subtractions in is_writable from underflowing on parsed input.
  if (m.header.num_required_signatures > m.account_keys.size() ||
      m.header.num_readonly_signed_accounts > m.header.num_required_signatures ||
      m.header.num_readonly_unsigned_accounts > m.account_keys.size() - m.header.num_required_signatures)
    return std::unexpected(malformed("header does not fit the account keys"));
  if (!take(in, 32, part)) return std::unexpected(malformed("short blockhash"));
  Hash::Bytes hash;
  std::copy(part.begin(), part.end(), hash.begin());
  m.recent_blockhash = Hash(hash);
  const auto ix_count = detail::read_shortvec(in);
  if (!ix_count) return std::unexpected(malformed("bad instruction count"));
  for (std::size_t i = 0; i < *ix_count; ++i) {
    CompiledInstruction c;
    if (!take(in, 1, part)) return std::unexpected(malformed("short instruction"));
    c.program_id_index = part[0];
    const auto accounts = detail::read_shortvec(in);
    // A claimed length that runs past the end fails in take before anything is copied.
    if (!accounts || !take(in, *accounts, part)) return std::unexpected(malformed("short instruction accounts"));
    c.accounts.assign(part.begin(), part.end());
    const auto data = detail::read_shortvec(in);
    if (!data || !take(in, *data, part)) return std::unexpected(malformed("short instruction data"));
    c.data.assign(part.begin(), part.end());
    // Checking every index here means the at() calls in instructions_with_metas cannot throw for a
    // parsed message.
    if (c.program_id_index >= m.account_keys.size() ||
        std::any_of(c.accounts.begin(), c.accounts.end(), [&](std::uint8_t a) { return a >= m.account_keys.size(); }))
      return std::unexpected(malformed("account index out of range"));
    m.instructions.push_back(std::move(c));
  }
  return m;
}

std::expected<Message, Error> Message::deserialize(std::span<const std::uint8_t> bytes) {
  auto m = read(bytes);
  // A message must use the whole buffer; any leftover bytes are an error.
  if (m && !bytes.empty()) return std::unexpected(malformed("trailing bytes"));
  return m;
}

// The signer and writable flags come from the header through is_signer and is_writable. So each
// account carries its merged flags, which can be stronger than the flags its own instruction gave
// it.
std::vector<Instruction> Message::instructions_with_metas() const {
  std::vector<Instruction> out;
  out.reserve(instructions.size());
  for (const auto& c : instructions) {
    Instruction ix;
    ix.program_id = account_keys.at(c.program_id_index);
    for (const std::uint8_t a : c.accounts) ix.accounts.push_back({account_keys.at(a), is_signer(a), is_writable(a)});
    ix.data = c.data;
    out.push_back(std::move(ix));
  }
  return out;
}

}  // namespace halvek::solana
