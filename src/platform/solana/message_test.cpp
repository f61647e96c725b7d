/*
 * Checks message compilation, the wire format and transaction signing. Shortvec lengths must
 * round-trip and refuse malformed input. Compiled keys must fall into the four signer/writable
 * groups with the payer first. Serialised bytes must match a hand-built layout, and
 * deserialisation must refuse truncated or inconsistent input. Signatures must follow header
 * order. Most cases serialise and deserialise again and compare with the original. The last test
 * hands a signed transaction to an external Node decoder and compares what it reports with the
 * compiled message.
 */
#include "platform/solana/message.hpp"

#include <gtest/gtest.h>

#include "platform/encoding/base64.hpp"
#include "platform/json/json.hpp"
#include "platform/solana/shortvec.hpp"
#include "platform/solana/transaction.hpp"
#include "support/node_process.hpp"

namespace halvek::solana {
namespace {

// Every byte gets the same value, so ordering keys by their bytes is ordering them by fill:
// key(0x10) < key(0x20) < key(0x30).
Pubkey key(std::uint8_t fill) {
  Pubkey::Bytes b;
  b.fill(fill);
  return Pubkey(b);
}

// The default, all-zero key, which the header treats as the System program; within its group it
// sorts before every key(n) with n above 0.
const Pubkey kSystem{};

TEST(ShortVec, EncodesCompactU16) {
  // Seven value bits per byte, low bits first, with the high bit set while more bytes follow: 0x80
  // gives 0x80 (low bits 0, continue) then 0x01, and 0xffff needs a third byte holding 0x03.
  const std::pair<std::uint16_t, std::vector<std::uint8_t>> cases[] = {
      {0, {0x00}},
      {0x7f, {0x7f}},
      {0x80, {0x80, 0x01}},
      {0x3fff, {0xff, 0x7f}},
      {0x4000, {0x80, 0x80, 0x01}},
      {0xffff, {0xff, 0xff, 0x03}},
  };
  for (const auto& [value, bytes] : cases) {
    std::vector<std::uint8_t> out;
    detail::write_shortvec(out, value);
    EXPECT_EQ(out, bytes) << value;
    std::span<const std::uint8_t> in(bytes);
    EXPECT_EQ(detail::read_shortvec(in), value);
    // Decoding must consume exactly the encoded bytes.
    EXPECT_TRUE(in.empty());
  }
  // Each must be refused: empty input, a continuation bit with nothing after it, a redundant zero
  // last byte, a value above 0xffff (0x04 in the third byte adds 2^16), and a fourth byte.
  const std::vector<std::vector<std::uint8_t>> bad = {
      {}, {0x80}, {0x80, 0x00}, {0xff, 0xff, 0x04}, {0x80, 0x80, 0x80, 0x01}};
  for (const auto& bytes : bad) {
    std::span<const std::uint8_t> in(bytes);
    EXPECT_FALSE(detail::read_shortvec(in).has_value());
  }
}

TEST(Message, SerialisesASystemTransferByteForByte) {
  const Pubkey payer = key(1), to = key(2);
  Hash::Bytes h;
  h.fill(3);
  const Instruction transfer{
      kSystem, {{payer, true, true}, {to, false, true}}, {2, 0, 0, 0, 0x40, 0x42, 0x0f, 0, 0, 0, 0, 0}};
  auto m = Message::compile(std::span(&transfer, 1), payer, Hash(h));
  ASSERT_TRUE(m.has_value());
  // Header {1 signer, 0 read-only signed, 1 read-only unsigned}, then the key count 3; the keys
  // follow as fills 1, 2, 0: writable signer, writable non-signer, read-only program.
  std::vector<std::uint8_t> expected = {1, 0, 1, 3};
  for (std::uint8_t fill : {1, 2, 0}) expected.insert(expected.end(), 32, fill);
  expected.insert(expected.end(), 32, 3);
  // One instruction: program index 2, two account indices 0 and 1, then data length 12 and the 12
  // data bytes.
  for (std::uint8_t b : {1, 2, 2, 0, 1, 12, 2, 0, 0, 0, 0x40, 0x42, 0x0f, 0, 0, 0, 0, 0}) expected.push_back(b);
  EXPECT_EQ(m->serialize(), expected);
}

// One compile scenario: the instructions given, and the header, key order and per-key flags
// compile must produce from them.
struct CompileCase {
  const char* name;
  std::vector<Instruction> instructions;
  MessageHeader header;
  std::vector<Pubkey> keys;                  // in the compiled order
  std::vector<std::pair<bool, bool>> flags;  // (signer, writable) per key
};

TEST(Message, CompilesKeysIntoTheFourGroups) {
  // The fills fix the sort order: other_signer 0x10 < owner 0x20 < ata 0x30 < mint 0x40 < payer
  // 0x50 < token 0x60 < ata_program 0x70, with kSystem below them all.
  const Pubkey payer = key(0x50), mint = key(0x40), ata = key(0x30), owner = key(0x20), token = key(0x60),
               ata_program = key(0x70), other_signer = key(0x10);
  // In the first case the mint is read-only in one instruction and writable in the other, so it
  // comes out writable. In the second case the payer is added although no instruction names it.
  const std::vector<CompileCase> cases = {
      {"payer also the owner, mint read-only then writable",
       {{ata_program,
         {{payer, true, true},
          {ata, false, true},
          {payer, false, false},
          {mint, false, false},
          {kSystem, false, false},
          {token, false, false}},
         {1}},
        {token, {{mint, false, true}, {ata, false, true}, {payer, true, false}}, {7, 1, 0, 0, 0, 0, 0, 0, 0}}},
       {1, 0, 3},
       {payer, ata, mint, kSystem, token, ata_program},
       {{true, true}, {false, true}, {false, true}, {false, false}, {false, false}, {false, false}}},
      {"second signer read-only, sorted after the payer group",
       {{token, {{mint, false, true}, {other_signer, true, false}, {owner, false, false}}, {}}},
       {2, 1, 2},
       {payer, other_signer, mint, owner, token},
       {{true, true}, {true, false}, {false, true}, {false, false}, {false, false}}},
      {"payer sorts first although its key is larger; writable signers by key",
       {{kSystem, {{payer, true, true}, {mint, true, true}}, {}}, {kSystem, {{other_signer, true, true}}, {}}},
       {3, 0, 1},
       {payer, other_signer, mint, kSystem},
       {{true, true}, {true, true}, {true, true}, {false, false}}},
      {"a program that is also a writable account stays writable",
       {{token, {{token, false, true}}, {}}},
       {1, 0, 0},
       {payer, token},
       {{true, true}, {false, true}}},
      {"no instructions", {}, {1, 0, 0}, {payer}, {{true, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = Message::compile(c.instructions, payer, Hash{});
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->header, c.header);
    EXPECT_EQ(m->account_keys, c.keys);
    // is_writable is derived from the header counts, so checking both flags at each index tests
    // that the header and the key order agree.
    for (std::size_t i = 0; i < c.flags.size(); ++i) {
      EXPECT_EQ(m->is_signer(i), c.flags[i].first) << i;
      EXPECT_EQ(m->is_writable(i), c.flags[i].second) << i;
    }
    // Every compiled instruction points at the same keys as its source.
    ASSERT_EQ(m->instructions.size(), c.instructions.size());
    for (std::size_t i = 0; i < c.instructions.size(); ++i) {
      EXPECT_EQ(m->account_keys[m->instructions[i].program_id_index], c.instructions[i].program_id);
      ASSERT_EQ(m->instructions[i].accounts.size(), c.instructions[i].accounts.size());
      for (std::size_t a = 0; a < c.instructions[i].accounts.size(); ++a)
        EXPECT_EQ(m->account_keys[m->instructions[i].accounts[a]], c.instructions[i].accounts[a].pubkey);
      EXPECT_EQ(m->instructions[i].data, c.instructions[i].data);
    }
    // The round trip must reproduce the compiled message exactly.
    auto back = Message::deserialize(m->serialize());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, *m);
  }
}

TEST(Message, RefusesWhatTheWireCannotCarry) {
  std::vector<AccountMeta> metas;
  // b[1] = 1 keeps all 256 keys apart from kSystem and key(9). With the payer and the program that
  // makes 258 keys, more than a one-byte index can address.
  for (int i = 0; i < 256; ++i) {
    Pubkey::Bytes b{};
    b[0] = static_cast<std::uint8_t>(i);
    b[1] = 1;
    metas.push_back({Pubkey(b), false, false});
  }
  const Instruction wide{kSystem, metas, {}};
  auto m = Message::compile(std::span(&wide, 1), key(9), Hash{});
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().kind, ErrorKind::Compile);
  // 70000 data bytes exceed 0xffff, the largest length a shortvec can carry.
  const Instruction big{kSystem, {}, std::vector<std::uint8_t>(70000)};
  EXPECT_FALSE(Message::compile(std::span(&big, 1), key(9), Hash{}).has_value());
}

TEST(Message, DeserialiseRefusesTruncatedAndInconsistentInput) {
  const Instruction ix{kSystem, {{key(1), true, true}, {key(2), false, true}}, {1, 2, 3}};
  // Three keys: key(1) as payer and signer, key(2), kSystem.
  const auto bytes = Message::compile(std::span(&ix, 1), key(1), Hash{})->serialize();
  // Every proper prefix, the empty one included, must fail.
  for (std::size_t n = 0; n < bytes.size(); ++n)
    EXPECT_FALSE(Message::deserialize(std::span(bytes).first(n)).has_value()) << n;
  auto trailing = bytes;
  trailing.push_back(0);
  EXPECT_FALSE(Message::deserialize(trailing).has_value());
  auto bad_index = bytes;
  // Counting from the end: 3 data bytes, their length, two account indices, the account count,
  // then the program index at size - 8.
  bad_index[bad_index.size() - 8] = 3;  // the program index; there are 3 keys
  EXPECT_FALSE(Message::deserialize(bad_index).has_value());
  auto versioned = bytes;
  // A set high bit in the first byte marks a versioned message, which this reader must refuse.
  versioned[0] = 0x80;
  EXPECT_FALSE(Message::deserialize(versioned).has_value());
  auto too_many_signers = bytes;
  // Four required signatures with only three keys.
  too_many_signers[0] = 4;
  EXPECT_FALSE(Message::deserialize(too_many_signers).has_value());
}

TEST(Transaction, SignsInHeaderOrderAndVerifies) {
  const Keypair payer = Keypair::generate(), mint = Keypair::generate();
  const Instruction create{kSystem, {{payer.pubkey(), true, true}, {mint.pubkey(), true, true}}, {0, 0, 0, 0}};
  Hash::Bytes h;
  h.fill(7);
  // The signatures still come out in account-key order, with the payer's at index 0.
  const Keypair* signers[] = {&mint, &payer};  // order of the list does not matter
  auto tx = Transaction::new_signed_with_payer(std::span(&create, 1), payer.pubkey(), signers, Hash(h));
  ASSERT_TRUE(tx.has_value());
  ASSERT_EQ(tx->signatures.size(), 2u);
  EXPECT_EQ(tx->message.account_keys[0], payer.pubkey());
  EXPECT_EQ(tx->message.account_keys[1], mint.pubkey());
  const auto message = tx->message.serialize();
  EXPECT_TRUE(verify(payer.pubkey(), message, tx->signatures[0]));
  EXPECT_TRUE(verify(mint.pubkey(), message, tx->signatures[1]));
  EXPECT_EQ(tx->signature(), tx->signatures[0]);
  EXPECT_TRUE(tx->verify());

  const auto wire = tx->serialize();
  EXPECT_EQ(wire[0], 2);
  // The signature count 2 takes one shortvec byte, then two 64-byte signatures, then the message.
  EXPECT_EQ(wire.size(), 1 + 128 + message.size());
  auto back = Transaction::deserialize(wire);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, *tx);

  auto tampered = wire;
  // The last wire byte is the last data byte of the message. The bytes still deserialise, but the
  // signatures no longer match.
  tampered.back() ^= 1;
  EXPECT_FALSE(Transaction::deserialize(tampered)->verify());
}

TEST(Transaction, SigningErrors) {
  const Keypair payer = Keypair::generate(), second = Keypair::generate(), stranger = Keypair::generate();
  // second is a read-only signer, so two signatures are required: the payer's and second's.
  const Instruction ix{kSystem, {{second.pubkey(), true, false}}, {}};
  const Transaction unsigned_tx =
      Transaction::new_unsigned(*Message::compile(std::span(&ix, 1), payer.pubkey(), Hash{}));

  Transaction tx = unsigned_tx;
  // stranger is not a required signer; the failed call must leave tx unsigned.
  auto r = tx.sign({&payer, &stranger}, Hash{});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "keypair-pubkey mismatch");
  EXPECT_FALSE(tx.is_signed());

  tx = unsigned_tx;
  // With the payer alone, second's signature is still missing.
  r = tx.sign({&payer}, Hash{});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "not enough signers");

  // Re-signing over another blockhash replaces the blockhash and every signature.
  tx = unsigned_tx;
  ASSERT_TRUE(tx.sign({&payer, &second}, Hash{}).has_value());
  Hash::Bytes h;
  h.fill(9);
  // This call fails for the missing signer, yet it has already stored the new blockhash and reset
  // signature 1 to default.
  r = tx.sign({&payer}, Hash(h));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(tx.message.recent_blockhash, Hash(h));
  EXPECT_TRUE(tx.signatures[1].is_default());
  ASSERT_TRUE(tx.sign({&second, &payer}, Hash(h)).has_value());
  EXPECT_TRUE(tx.verify());
}

// The serialiser against an independent decoder: @solana/web3.js must read our bytes as the
// same instructions, with the same flags, and accept every signature.
TEST(TransactionOracle, Web3DecodesOurTransactionAndVerifiesIt) {
  HALVEK_REQUIRE_NODE_PEERS();
  const Keypair payer = Keypair::generate(), mint = Keypair::generate(), owner = Keypair::generate();
  const Pubkey token = *Pubkey::parse("TokenzQdBNbLqP5VEhdkAS6EPFLC1PHnBqCXEpPxuEb");
  const Pubkey ata_program = *Pubkey::parse("ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL");
  const Pubkey ata = key(0x33);
  // Duplicates in several roles, two signers, several programs.
  const std::vector<Instruction> instructions = {
      {Pubkey{}, {{payer.pubkey(), true, true}, {mint.pubkey(), true, true}}, std::vector<std::uint8_t>(52, 1)},
      {token, {{mint.pubkey(), false, true}}, std::vector<std::uint8_t>(35, 2)},
      {ata_program,
       {{payer.pubkey(), true, true},
        {ata, false, true},
        {owner.pubkey(), false, false},
        {mint.pubkey(), false, false},
        {Pubkey{}, false, false},
        {token, false, false}},
       {1}},
      {token,
       {{mint.pubkey(), false, true}, {ata, false, true}, {payer.pubkey(), true, false}},
       {7, 1, 2, 3, 4, 5, 6, 7, 8}},
  };
  Hash::Bytes h;
  // Distinct bytes (1, 8, 15, ...), so a misplaced or reversed blockhash would show in the base58
  // comparison.
  for (std::size_t i = 0; i < h.size(); ++i) h[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const Keypair* signers[] = {&payer, &mint};
  auto tx = Transaction::new_signed_with_payer(instructions, payer.pubkey(), signers, Hash(h));
  ASSERT_TRUE(tx.has_value());

  // The script gets the base64 wire bytes and prints JSON; on a non-zero exit its output is shown.
  auto run = testing::run_node("decode-tx.mjs", {}, encoding::base64_encode(tx->serialize()));
  ASSERT_TRUE(run.has_value()) << run.error();
  ASSERT_EQ(run->exit_code, 0) << run->out;
  auto seen = json::parse(run->out);
  ASSERT_TRUE(seen.has_value()) << run->out;

  EXPECT_EQ((*seen)["feePayer"], payer.pubkey().to_base58());
  EXPECT_EQ((*seen)["recentBlockhash"], Hash(h).to_base58());
  EXPECT_EQ((*seen)["verified"], true);
  ASSERT_EQ((*seen)["signatures"].size(), 2u);
  EXPECT_EQ((*seen)["signatures"][0]["publicKey"], payer.pubkey().to_base58());
  EXPECT_EQ((*seen)["signatures"][1]["publicKey"], mint.pubkey().to_base58());

  // web3.js reports each account with its merged message flags.
  const Message& m = tx->message;
  // Finds a key's merged flags by its position in account_keys. Every key an instruction names is
  // present, so the fallback pair is not reached here.
  auto flags_of = [&](const Pubkey& k) {
    for (std::size_t i = 0; i < m.account_keys.size(); ++i)
      if (m.account_keys[i] == k) return std::pair{m.is_signer(i), m.is_writable(i)};
    return std::pair{false, false};
  };
  ASSERT_EQ((*seen)["instructions"].size(), instructions.size());
  for (std::size_t i = 0; i < instructions.size(); ++i) {
    const auto& got = (*seen)["instructions"][i];
    EXPECT_EQ(got["programId"], instructions[i].program_id.to_base58()) << i;
    ASSERT_EQ(got["keys"].size(), instructions[i].accounts.size()) << i;
    for (std::size_t a = 0; a < instructions[i].accounts.size(); ++a) {
      const Pubkey& k = instructions[i].accounts[a].pubkey;
      EXPECT_EQ(got["keys"][a]["pubkey"], k.to_base58());
      EXPECT_EQ(got["keys"][a]["isSigner"], flags_of(k).first) << i << "/" << a;
      EXPECT_EQ(got["keys"][a]["isWritable"], flags_of(k).second) << i << "/" << a;
      // The merge never lowers a flag an instruction asked for.
      EXPECT_TRUE(flags_of(k).second || !instructions[i].accounts[a].is_writable);
      EXPECT_TRUE(flags_of(k).first || !instructions[i].accounts[a].is_signer);
    }
    // Lowercase hex, high nibble first, two digits per byte: 0x07 gives "07".
    std::string data_hex;
    for (auto b : instructions[i].data) {
      static const char* d = "0123456789abcdef";
      data_hex += d[b >> 4];
      data_hex += d[b & 15];
    }
    EXPECT_EQ(got["data"], data_hex) << i;
  }
  // The mint is read-only in CreateIdempotent and writable elsewhere: merged to writable.
  EXPECT_EQ(flags_of(mint.pubkey()), std::pair(true, true));
  // owner appears only as a read-only non-signer, so it stays (false, false) although it has a
  // keypair.
  EXPECT_EQ(flags_of(owner.pubkey()), std::pair(false, false));
}

}  // namespace
}  // namespace halvek::solana
