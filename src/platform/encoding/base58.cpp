#include "platform/encoding/base58.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/util/secret.hpp"

namespace halvek::encoding {
namespace {

constexpr char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

constexpr std::array<std::int8_t, 128> make_index() {
  std::array<std::int8_t, 128> index{};
  for (auto& v : index) v = -1;
  for (int i = 0; i < 58; ++i) index[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return index;
}
constexpr auto kIndex = make_index();

// Big-endian base-256 digits of the text, without the leading zeros the '1's stand for.
// The scratch buffer may hold key material, so it is wiped by the callers' SecretBytes.
bool decode_into(std::string_view text, std::vector<std::uint8_t>& out) {
  std::size_t zeros = 0;
  while (zeros < text.size() && text[zeros] == '1') ++zeros;
  // log(58) / log(256) ≈ 0.733
  const std::size_t size = (text.size() - zeros) * 733 / 1000 + 1;
  util::SecretBytes b256(size);
  std::size_t length = 0;
  for (std::size_t i = zeros; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 128 || kIndex[c] < 0) return false;
    unsigned carry = static_cast<unsigned>(kIndex[c]);
    std::size_t k = 0;
    for (std::size_t j = size; j-- > 0 && (carry != 0 || k < length); ++k) {
      carry += 58u * b256[j];
      b256[j] = static_cast<std::uint8_t>(carry & 0xff);
      carry >>= 8;
    }
    length = k;
  }
  out.assign(zeros, 0);
  out.insert(out.end(), b256.data() + (size - length), b256.data() + size);
  return true;
}

}  // namespace

std::string base58_encode(std::span<const std::uint8_t> bytes) {
  // Five base58 digits per 32-bit limb, least significant limb first: a fifth of the steps of
  // one digit at a time.
  constexpr std::uint64_t kLimb = 58ull * 58 * 58 * 58 * 58;
  std::size_t zeros = 0;
  while (zeros < bytes.size() && bytes[zeros] == 0) ++zeros;
  // log(256) / log(58) ≈ 1.366
  const std::size_t digits = (bytes.size() - zeros) * 138 / 100 + 1;
  std::vector<std::uint32_t> limbs(digits / 5 + 2);
  std::size_t used = 0;
  for (std::size_t i = zeros; i < bytes.size(); ++i) {
    std::uint64_t carry = bytes[i];
    for (std::size_t j = 0; j < used; ++j) {
      carry += static_cast<std::uint64_t>(limbs[j]) << 8;
      limbs[j] = static_cast<std::uint32_t>(carry % kLimb);
      carry /= kLimb;
    }
    while (carry != 0) {
      limbs[used++] = static_cast<std::uint32_t>(carry % kLimb);
      carry /= kLimb;
    }
  }
  std::string text(zeros, '1');
  text.reserve(zeros + used * 5);
  bool leading = true;  // the top limb's leading zero digits are not written
  for (std::size_t j = used; j-- > 0;) {
    char group[5];
    std::uint32_t v = limbs[j];
    for (int k = 4; k >= 0; --k) {
      group[k] = kAlphabet[v % 58];
      v /= 58;
    }
    for (char c : group) {
      if (leading && c == kAlphabet[0]) continue;
      leading = false;
      text.push_back(c);
    }
    util::secure_wipe(group, sizeof group);
  }
  // The digits of a keypair are as secret as the text the caller keeps.
  util::secure_wipe(limbs.data(), limbs.size() * sizeof(std::uint32_t));
  return text;
}

std::size_t base58_max_length(std::size_t bytes) {
  // z leading zero bytes give z '1's; the other n bytes at most 0xff…ff, whose base58 has
  // floor(n · log58(256)) + 1 digits (the logarithm is irrational, so the floor is exact).
  const long double digits_per_byte = std::log(256.0L) / std::log(58.0L);
  std::size_t longest = 0;
  for (std::size_t zeros = 0; zeros <= bytes; ++zeros) {
    const std::size_t rest = bytes - zeros;
    const std::size_t digits =
        rest == 0 ? 0 : static_cast<std::size_t>(std::floor(static_cast<long double>(rest) * digits_per_byte)) + 1;
    longest = std::max(longest, zeros + digits);
  }
  return longest;
}

bool is_base58(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 128 && kIndex[c] >= 0;
  });
}

std::optional<std::vector<std::uint8_t>> base58_decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  if (!decode_into(text, out)) return std::nullopt;
  return out;
}

bool base58_decode_exact(std::string_view text, std::span<std::uint8_t> out) {
  if (text.size() > base58_max_length(out.size())) return false;
  std::vector<std::uint8_t> bytes;
  const bool ok = decode_into(text, bytes) && bytes.size() == out.size();
  if (ok) std::copy(bytes.begin(), bytes.end(), out.begin());
  if (!bytes.empty()) util::secure_wipe(bytes.data(), bytes.size());
  return ok;
}

}  // namespace halvek::encoding
