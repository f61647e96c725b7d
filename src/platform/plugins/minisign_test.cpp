/*
 * Tests the minisign parsers and verifier against fixture files: key A's public key, a package,
 * and minisign's prehashed and legacy signatures of it, plus a signature made by key B. Each
 * verification goes through the local verify helper. It parses the key and the signature and
 * prefixes a parse failure with `key: ` or `signature: `, so the expected error shows which input
 * was refused. Tampered inputs start from the fixtures: either whole lines of the .minisig text
 * are replaced, or bytes inside the decoded signature line are patched and the line is encoded
 * again.
 */
#include "platform/plugins/minisign.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "platform/encoding/base64.hpp"

namespace halvek::plugins {
namespace {

// Reads the fixture as raw bytes from the source tree. A missing or empty file records a failure
// that names the file, so the later checks do not fail with no stated reason.
std::string fixture(const char* name) {
  std::ifstream in(std::string(HALVEK_SOURCE_DIR) + "/tests/fixtures/plugins/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_FALSE(s.str().empty()) << name;
  return s.str();
}

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Replaces line `index` (0-based) of a .minisig text.
std::string with_line(const std::string& text, std::size_t index, const std::string& line) {
  // Writes every line back with a trailing newline, so the result always ends in one. lines.at
  // throws when the text has no line `index`.
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  lines.at(index) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

std::string line(const std::string& text, std::size_t index) {
  std::stringstream in(text);
  std::string l;
  for (std::size_t i = 0; i <= index; ++i) std::getline(in, l);
  return l;
}

// The signature line with its algorithm or key id bytes changed.
std::string patched_sig_line(const std::string& text, std::size_t offset, std::vector<std::uint8_t> patch) {
  // Decodes the signature line, overwrites the bytes at `offset` with `patch` and encodes the
  // result again. The cases below use offset 0 for the two algorithm bytes and offset 2 for the
  // eight key id bytes. value() throws when the line is not Base64.
  auto raw = encoding::base64_decode(line(text, 1)).value();
  std::copy(patch.begin(), patch.end(), raw.begin() + static_cast<std::ptrdiff_t>(offset));
  return encoding::base64_encode(raw);
}

std::expected<void, std::string> verify(const std::string& key_text, const std::string& sig_text,
                                        const std::vector<std::uint8_t>& data) {
  // Only parse errors get a prefix. Errors from minisign_verify come back unchanged, which is why
  // the refusal table can hold both prefixed and plain texts.
  auto key = parse_minisign_public_key(key_text);
  if (!key) return std::unexpected("key: " + key.error());
  auto sig = parse_minisign_signature(sig_text);
  if (!sig) return std::unexpected("signature: " + sig.error());
  return minisign_verify(*key, *sig, data);
}

// Both forms of key A's signature must verify over the same bytes, and key B's own signature must
// verify under key B. The message after `<<` calls verify again, and only when the check fails.
TEST(Minisign, VerifiesSignaturesMadeByMinisign) {
  const auto key_a = fixture("key-a.pub");
  const auto data = bytes(fixture("package.deb"));
  const auto prehashed = fixture("package.deb.minisig");
  const auto legacy = fixture("package.deb.legacy.minisig");

  // Confirms the fixtures really are one signature of each form; otherwise the two checks below
  // would exercise the same path.
  ASSERT_TRUE(parse_minisign_signature(prehashed)->prehashed);
  ASSERT_FALSE(parse_minisign_signature(legacy)->prehashed);
  EXPECT_TRUE(verify(key_a, prehashed, data)) << verify(key_a, prehashed, data).error();
  EXPECT_TRUE(verify(key_a, legacy, data)) << verify(key_a, legacy, data).error();
  EXPECT_TRUE(verify(fixture("key-b.pub"), fixture("package.deb.key-b.minisig"), data));
  // The key line alone, as `minisign -P` takes it.
  EXPECT_TRUE(verify(line(key_a, 1), prehashed, data));
  // The parsed comment has lost its `trusted comment: ` prefix and keeps the tab characters
  // between its fields.
  EXPECT_EQ(parse_minisign_signature(prehashed)->trusted_comment,
            "timestamp:1767225600\tfile:package.deb\thalvek 2026.1.14");
}

// Each case must fail with exactly the given text. The texts show the order of the checks: key B's
// signature under key A is refused for its key id before any signature check. With the key id
// patched, the same signature fails the file check instead. A changed comment passes the file
// check and fails only the global one.
TEST(Minisign, RefusesEveryTamperedOrForeignSignature) {
  const auto key_a = fixture("key-a.pub");
  const auto data = bytes(fixture("package.deb"));
  // Flipping the lowest bit of byte 100 changes the content but keeps the size. `shorter` drops
  // the last byte instead.
  auto flipped = data;
  flipped[100] ^= 0x01;
  auto shorter = data;
  shorter.pop_back();
  const auto prehashed = fixture("package.deb.minisig");
  const auto legacy = fixture("package.deb.legacy.minisig");
  const auto by_b = fixture("package.deb.key-b.minisig");
  // Bytes 2 to 9 of key A's decoded key line are its key id. Patching them into key B's signature
  // gets it past the key id check, so the Ed25519 check itself has to refuse it.
  const auto key_id_a = encoding::base64_decode(line(key_a, 1)).value();
  const std::vector<std::uint8_t> id_a(key_id_a.begin() + 2, key_id_a.begin() + 10);

  const std::string mismatch = "the signature was made with another key (key id mismatch)";
  const std::string no_match = "the signature does not match the file";
  const std::string comment = "the trusted comment's signature does not verify";
  // Relabelling a prehashed signature as legacy parses fine, but then the raw bytes are checked
  // instead of their digest, so it fails as a mismatch. An unknown tag is already refused while
  // parsing.
  const struct {
    const char* what;
    std::string key, sig;
    std::vector<std::uint8_t> data;
    std::string error;
  } cases[] = {
      {"flipped data byte, prehashed", key_a, prehashed, flipped, no_match},
      {"flipped data byte, legacy", key_a, legacy, flipped, no_match},
      {"one byte short", key_a, prehashed, shorter, no_match},
      {"changed trusted comment", key_a,
       with_line(prehashed, 2, "trusted comment: timestamp:1767225600\tfile:evil.deb"), data, comment},
      {"changed trusted comment, legacy", key_a, with_line(legacy, 2, "trusted comment: "), data, comment},
      {"another key's signature", key_a, by_b, data, mismatch},
      {"another key's signature under our key id", key_a, with_line(by_b, 1, patched_sig_line(by_b, 2, id_a)), data,
       no_match},
      {"legacy tag on a prehashed signature", key_a,
       with_line(prehashed, 1, patched_sig_line(prehashed, 0, {'E', 'd'})), data, no_match},
      {"unknown algorithm", key_a, with_line(prehashed, 1, patched_sig_line(prehashed, 0, {'X', 'x'})), data,
       "signature: unsupported signature algorithm"},
      {"signature line not Base64", key_a, with_line(prehashed, 1, "RURX5ztIqy1L1R!!"), data,
       "signature: malformed signature"},
      {"signature line truncated", key_a, with_line(prehashed, 1, line(prehashed, 1).substr(0, 60)), data,
       "signature: malformed signature"},
      {"no trusted comment", key_a, with_line(prehashed, 2, "untrusted comment: x"), data,
       "signature: malformed signature"},
      {"global signature truncated", key_a, with_line(prehashed, 3, "AAAA"), data, "signature: malformed signature"},
      {"missing lines", key_a, line(prehashed, 0) + "\n" + line(prehashed, 1) + "\n", data,
       "signature: malformed signature"},
      {"empty signature", key_a, "", data, "signature: malformed signature"},
      {"malformed key", "untrusted comment: x\nRWRX5ztIqy1L1Wmdxv\n", prehashed, data, "key: malformed public key"},
  };
  // ASSERT stops at a case that unexpectedly verifies, since calling r.error() on a success would
  // be invalid.
  for (const auto& c : cases) {
    auto r = verify(c.key, c.sig, c.data);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
}

// Wrapping a whole fixture text in Base64 once more must decode to values that verify just like
// the plainly parsed ones.
TEST(Minisign, DecodesTheBase64FormsOfSettingsAndManifests) {
  const auto key_text = fixture("key-a.pub");
  const auto sig_text = fixture("package.deb.minisig");
  const auto data = bytes(fixture("package.deb"));
  auto key = decode_minisign_public_key(encoding::base64_encode(bytes(key_text)));
  auto sig = decode_minisign_signature(encoding::base64_encode(bytes(sig_text)));
  ASSERT_TRUE(key) << key.error();
  ASSERT_TRUE(sig) << sig.error();
  EXPECT_TRUE(minisign_verify(*key, *sig, data));

  // The settings' form: the comment line with a colon before the key id (114 bytes, 152
  // characters without padding).
  std::string spec_form = key_text;
  // Inserting the colon makes the text 114 bytes. 114 is divisible by 3, so it encodes to 114 / 3
  // × 4 = 152 characters with no padding. The size assertions also pin the fixture's length.
  spec_form.replace(0, std::string("untrusted comment: minisign public key").size(),
                    "untrusted comment: minisign public key:");
  ASSERT_EQ(spec_form.size(), 114u);
  const std::string b64 = encoding::base64_encode(bytes(spec_form));
  ASSERT_EQ(b64.size(), 152u);
  EXPECT_TRUE(decode_minisign_public_key(b64));

  // Empty input, text that is not Base64, and a well-formed Base64 key text given to the signature
  // decoder are all refused.
  EXPECT_FALSE(decode_minisign_public_key(""));
  EXPECT_FALSE(decode_minisign_public_key("not base64!"));
  EXPECT_FALSE(decode_minisign_signature(encoding::base64_encode(bytes(key_text))));
}

}  // namespace
}  // namespace halvek::plugins
