/*
 * Turns a BIP-39 phrase or its seed into wallet keys: Solana keys by hardened-only SLIP-0010 steps
 * over Ed25519, and EVM keys by BIP-32 steps over secp256k1 that end in a Keccak-256 address. Both
 * start from seed_of, which checks the phrase with read_mnemonic and stretches it with
 * mnemonic_seed. Every step is an HMAC-SHA512 whose two halves land in an ExtendedKey.
 * SolanaKeyChain splits the Solana work: from_seed takes the two shared steps once, and keypair
 * finishes the last two for each index. The EVM side builds its path as text, reads it back with
 * read_bip32_path, and uses one secp256k1 context for the whole process.
 */
#include "domains/crypto/derivation.hpp"

#include <secp256k1.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "domains/crypto/keccak.hpp"
#include "domains/crypto/mnemonic.hpp"
#include "platform/util/try.hpp"

namespace halvek::crypto {
namespace {

// Bit 31 of a path component marks a hardened step; for example, 44' is 44 | kHardened =
// 0x8000002C.
constexpr std::uint32_t kHardened = 0x80000000u;

// Left and right halves of an HMAC-SHA512: key (or tweak) and chain code.
struct ExtendedKey {
  util::SecretBytes key{32};
  util::SecretBytes chain_code{32};
};

// A view over the text's bytes, not a copy, so the text must outlive the span; it supplies the
// HMAC keys of the master steps.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Writes v big-endian, the order the child number takes after the 33 key bytes; for example,
// 0x8000002C gives 80 00 00 2C.
void put_be32(std::uint8_t* out, std::uint32_t v) {
  out[0] = static_cast<std::uint8_t>(v >> 24);
  out[1] = static_cast<std::uint8_t>(v >> 16);
  out[2] = static_cast<std::uint8_t>(v >> 8);
  out[3] = static_cast<std::uint8_t>(v);
}

// Runs init, update and final, then splits the 64-byte tag: bytes 0-31 go into out.key and bytes
// 32-63 into out.chain_code. The state is wiped whether or not a step failed, and on failure out
// is left untouched.
bool hmac_sha512(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data, ExtendedKey& out) {
  util::SecretBytes mac(64);
  crypto_auth_hmacsha512_state state;
  const bool done = crypto_auth_hmacsha512_init(&state, key.data(), key.size()) == 0 &&
                    crypto_auth_hmacsha512_update(&state, data.data(), data.size()) == 0 &&
                    crypto_auth_hmacsha512_final(&state, mac.data()) == 0;
  sodium_memzero(&state, sizeof state);
  if (!done) return false;
  std::copy_n(mac.data(), 32, out.key.data());
  std::copy_n(mac.data() + 32, 32, out.chain_code.data());
  return true;
}

// One hardened SLIP-0010 step for Ed25519, in place.
bool ed25519_child(ExtendedKey& node, std::uint32_t component) {
  // The 37 bytes are a 0x00 byte, the 32-byte parent key and the 4-byte component; the parent's
  // chain code keys the HMAC.
  util::SecretBytes data(37);
  data[0] = 0x00;
  std::copy_n(node.key.data(), 32, data.data() + 1);
  put_be32(data.data() + 33, component);
  ExtendedKey child;
  if (!hmac_sha512(node.chain_code.span(), data.span(), child)) return false;
  // The node is replaced only after the HMAC succeeds, so a failure leaves it at the parent.
  node = std::move(child);
  return true;
}

// read_mnemonic returns the normalized words joined by single spaces, and that form, not the raw
// phrase, is what gets stretched. That is why different spacing gives the same seed.
std::expected<util::SecretBytes, std::string> seed_of(std::string_view phrase) {
  auto words = read_mnemonic(phrase);
  if (!words) return std::unexpected("invalid mnemonic: " + words.error());
  return mnemonic_seed(*words);
}

// Digits only, optionally after one "+", fitting in 32 bits.
std::optional<std::uint32_t> read_u32(std::string_view text) {
  // One leading '+' is dropped before the digit check, so "+5" reads 5 while "+" and "++5" fail.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint32_t v = 0;
  // The digit loop has already rejected signs and spaces. from_chars still fails past 4294967295,
  // for example on 4294967296, and that becomes nullopt.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Standard BIP-32 path notation, as the EVM derivation reads it; its texts are those of the
// BIP-32 reader the stored wallets were made with.
std::expected<std::vector<std::uint32_t>, std::string> read_bip32_path(std::string_view path) {
  std::vector<std::uint32_t> out;
  std::size_t start = 0;
  bool first = true;
  while (true) {
    const auto slash = path.find('/', start);
    auto piece = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (first) {
      // The first piece must be exactly "m"; "M" or an empty text fails with "decoding error".
      if (piece != "m") return std::unexpected(std::string("decoding error"));
      first = false;
    } else {
      // Unlike read_hd_path, an empty piece is not skipped: it reaches read_u32 and fails, so "m/"
      // and "m//0" are decoding errors.
      const bool hardened = !piece.empty() && piece.back() == '\'';
      if (hardened) piece.remove_suffix(1);
      auto v = read_u32(piece);
      if (!v) return std::unexpected(std::string("decoding error"));
      // A number that already has bit 31 set is refused. For the EVM path, this is what rejects an
      // index of 2147483648 or more.
      if (*v & kHardened) return std::unexpected(std::string("invalid child number"));
      out.push_back(hardened ? (*v | kHardened) : *v);
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

const secp256k1_context* secp_context() {
  // The lambda runs once, on first use; every later call returns the same context, and it is never
  // destroyed.
  static secp256k1_context* ctx = [] {
    auto* c = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    std::array<unsigned char, 32> blinding{};
    // sodium_init returns 1 when already initialized and below zero only on failure, so only a
    // failure aborts before randombytes_buf is used.
    if (sodium_init() < 0) std::abort();
    randombytes_buf(blinding.data(), blinding.size());
    // Blinding only hardens against side channels; an unblinded context still computes right.
    if (!secp256k1_context_randomize(c, blinding.data())) blinding.fill(0);
    return c;
  }();
  return ctx;
}

}  // namespace

std::string solana_derivation_path(std::uint32_t index) { return "m/44'/501'/" + std::to_string(index) + "'/0'"; }
// to_string prints the full unsigned value, so 4294967295 yields a path that derive_evm_wallet's
// reader then refuses.
std::string evm_derivation_path(std::uint32_t index) { return "m/44'/60'/0'/0/" + std::to_string(index); }

// Each byte becomes its high nibble, then its low nibble; for example, {0x0f, 0xa0} gives
// "0x0fa0".
std::string to_hex0x(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 + bytes.size() * 2);
  out += "0x";
  for (auto b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

std::expected<std::vector<std::uint32_t>, std::string> read_hd_path(std::string_view path) {
  std::vector<std::uint32_t> out;
  // The root is the text before the first '/', or the whole text when there is no slash. It must
  // be exactly "m", and the error quotes the root as found, for example " m".
  const auto first_slash = path.find('/');
  const auto root = path.substr(0, first_slash);
  if (root != "m") return std::unexpected("invalid path root: " + std::string(root));
  // A bare "m" has no components.
  if (first_slash == std::string_view::npos) return out;
  auto rest = path.substr(first_slash + 1);
  while (true) {
    const auto slash = rest.find('/');
    const auto piece = rest.substr(0, slash);
    if (!piece.empty()) {
      auto number = piece;
      // number is non-empty here, so back() is valid. Only one apostrophe is removed, so "5''"
      // leaves "5'" and fails in read_u32.
      const bool hardened = number.back() == '\'';
      if (hardened) number.remove_suffix(1);
      auto v = read_u32(number);
      if (!v) return std::unexpected("invalid path component: " + std::string(piece));
      // Unlike read_bip32_path, a value with bit 31 already set is kept: "2147483648'" gives
      // 0x80000000, the same as "0'".
      out.push_back(hardened ? (*v | kHardened) : *v);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return out;
}

std::expected<util::SecretBytes, std::string> hd_seed(std::string_view phrase) { return seed_of(phrase); }

std::expected<GeneratedWallet, std::string> derive_hd_wallet(std::string_view phrase, std::uint32_t index) {
  HALVEK_TRY(seed, seed_of(phrase));
  auto out = derive_hd_wallet_from_seed(seed, index);
  // The phrase is kept exactly as passed, spacing included, and only on success.
  if (out) out->phrase = util::SecretString(std::string(phrase));
  return out;
}

std::expected<SolanaKeyChain, std::string> SolanaKeyChain::from_seed(const util::SecretBytes& seed) {
  ExtendedKey node;
  // The master node is HMAC-SHA512 keyed with the text "ed25519 seed" over the whole seed,
  // whatever its length.
  if (!hmac_sha512(bytes_of("ed25519 seed"), seed.span(), node)) return std::unexpected(std::string("HMAC failed"));
  // m/44'/501', the steps every index shares.
  for (std::uint32_t c : {44u | kHardened, 501u | kHardened})
    if (!ed25519_child(node, c)) return std::unexpected(std::string("HMAC failed"));
  SolanaKeyChain chain;
  chain.key_ = std::move(node.key);
  // The next step's HMAC is keyed with the chain code of m/44'/501'. Its state right after init is
  // saved as raw bytes, so keypair copies it instead of keying again for every index.
  crypto_auth_hmacsha512_state state;
  const bool keyed = crypto_auth_hmacsha512_init(&state, node.chain_code.data(), node.chain_code.size()) == 0;
  chain.keyed_ = util::SecretBytes(std::span(reinterpret_cast<const std::uint8_t*>(&state), sizeof state));
  sodium_memzero(&state, sizeof state);
  if (!keyed) return std::unexpected(std::string("HMAC failed"));
  return chain;
}

std::expected<solana::Keypair, std::string> SolanaKeyChain::keypair(std::uint32_t index) const {
  // {index}'/0'; SLIP-0010 knows only hardened steps for Ed25519. The first step's HMAC starts
  // from the keyed state; the second is keyed with the first's chain code.
  crypto_auth_hmacsha512_state state;
  // The array is zero-initialized, so data[0] is the 0x00 hardened prefix in both steps; only the
  // key and component bytes are rewritten.
  std::array<std::uint8_t, 37> data{};
  std::array<std::uint8_t, 64> mac{};
  // keypair works on a copy of the saved state and never changes keyed_, so it can be const and
  // can be called for any index in any order.
  std::memcpy(&state, keyed_.data(), sizeof state);
  std::copy_n(key_.data(), 32, data.data() + 1);
  // index | kHardened sets bit 31 whatever the index: 7 gives 0x80000007, and 4294967295 already
  // has the bit and passes unchanged.
  put_be32(data.data() + 33, index | kHardened);
  bool done = crypto_auth_hmacsha512_update(&state, data.data(), data.size()) == 0 &&
              crypto_auth_hmacsha512_final(&state, mac.data()) == 0;
  if (done) {
    // The first step's left half becomes the key in data, and its right half, mac bytes 32-63,
    // re-keys the same state for the final step with component 0'.
    std::copy_n(mac.data(), 32, data.data() + 1);
    put_be32(data.data() + 33, kHardened);
    done = crypto_auth_hmacsha512_init(&state, mac.data() + 32, 32) == 0 &&
           crypto_auth_hmacsha512_update(&state, data.data(), data.size()) == 0 &&
           crypto_auth_hmacsha512_final(&state, mac.data()) == 0;
  }
  std::optional<solana::Keypair> keypair;
  // The last step's left half is the 32-byte Ed25519 seed of the keypair.
  if (done) keypair.emplace(solana::Keypair::from_seed(std::span<const std::uint8_t, 32>(mac.data(), 32)));
  sodium_memzero(&state, sizeof state);
  sodium_memzero(data.data(), data.size());
  sodium_memzero(mac.data(), mac.size());
  if (!keypair) return std::unexpected(std::string("HMAC failed"));
  return std::move(*keypair);
}

std::expected<GeneratedWallet, std::string> derive_hd_wallet_from_seed(const util::SecretBytes& seed,
                                                                       std::uint32_t index) {
  HALVEK_TRY(chain, SolanaKeyChain::from_seed(seed));
  HALVEK_TRY(keypair, chain.keypair(index));
  GeneratedWallet out;
  out.public_key = keypair.pubkey().to_base58();
  out.secret_key = keypair.to_base58();
  return out;
}

std::expected<GeneratedWallet, std::string> derive_evm_wallet(std::string_view phrase, std::uint32_t index) {
  // The phrase is checked before the path, so a bad phrase combined with an index of 2^31 or more
  // reports the mnemonic error.
  auto seed = seed_of(phrase);
  if (!seed) return std::unexpected(seed.error());
  const auto path = evm_derivation_path(index);
  auto components = read_bip32_path(path);
  if (!components) return std::unexpected("invalid derivation path '" + path + "': " + components.error());

  const auto* ctx = secp_context();
  const auto crypto_error = [] {
    return std::unexpected(std::string("failed to derive evm key: cryptographic error"));
  };
  ExtendedKey node;
  // The master node is keyed with the text "Bitcoin seed". A left half that is not a valid
  // secp256k1 key is an error, not retried.
  if (!hmac_sha512(bytes_of("Bitcoin seed"), seed->span(), node) || !secp256k1_ec_seckey_verify(ctx, node.key.data()))
    return crypto_error();

  // Both branches fill bytes 0-32 and put_be32 fills bytes 33-36, so all 37 bytes are always
  // written.
  util::SecretBytes data(37);
  for (auto c : *components) {
    // A hardened step hashes 0x00 and the private key; a normal step hashes the parent's 33-byte
    // compressed public key.
    if (c & kHardened) {
      data[0] = 0x00;
      std::copy_n(node.key.data(), 32, data.data() + 1);
    } else {
      secp256k1_pubkey point;
      if (!secp256k1_ec_pubkey_create(ctx, &point, node.key.data())) return crypto_error();
      std::size_t len = 33;
      secp256k1_ec_pubkey_serialize(ctx, data.data(), &len, &point, SECP256K1_EC_COMPRESSED);
    }
    put_be32(data.data() + 33, c);
    ExtendedKey child;
    if (!hmac_sha512(node.chain_code.span(), data.span(), child)) return crypto_error();
    // child key = parent key + left half (mod n); a half or a sum that is no valid key is an
    // error, not a reason to move on to the next index.
    if (!secp256k1_ec_seckey_verify(ctx, child.key.data()) ||
        !secp256k1_ec_seckey_tweak_add(ctx, node.key.data(), child.key.data()))
      return crypto_error();
    node.chain_code = std::move(child.chain_code);
  }

  secp256k1_pubkey point;
  if (!secp256k1_ec_pubkey_create(ctx, &point, node.key.data())) return crypto_error();
  std::array<std::uint8_t, 65> uncompressed{};
  std::size_t len = uncompressed.size();
  // The 65-byte uncompressed form is a 0x04 prefix followed by X and Y; the prefix is dropped
  // before hashing.
  secp256k1_ec_pubkey_serialize(ctx, uncompressed.data(), &len, &point, SECP256K1_EC_UNCOMPRESSED);
  const auto digest = keccak256(std::span(uncompressed).subspan(1));

  GeneratedWallet out;
  // The address is the last 20 of the digest's 32 bytes.
  out.public_key = to_hex0x(std::span(digest).subspan(12));
  out.secret_key = util::SecretString(to_hex0x(node.key.span()));
  out.phrase = util::SecretString(std::string(phrase));
  return out;
}

}  // namespace halvek::crypto
