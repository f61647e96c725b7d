// Compile + sign + serialise of a two-transfer transaction, and associated token account
// derivation, each N times; compared with @solana/web3.js / @solana/spl-token doing the same in
// node in the same run. Prints operations per second and the ratio against that baseline.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "domains/mint/instructions.hpp"
#include "platform/json/json.hpp"
#include "platform/solana/transaction.hpp"

namespace {

using namespace halvek;
using solana::Pubkey;

#ifdef HALVEK_NODE
// The node binary comes from the build's HALVEK_NODE define, or else from "node" on PATH.
constexpr const char* kNode = HALVEK_NODE;
#else
constexpr const char* kNode = "node";
#endif

// Runs min(200, count) warm-up calls, so count 50 warms up 50 times, then times count calls with a
// steady clock and returns count/seconds. A count of 0 gives 0.
template <typename F>
double per_second(int count, F&& fn) {
  std::size_t sink = 0;
  for (int i = 0; i < std::min(200, count); ++i) sink += fn(i);  // warm-up
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) sink += fn(i);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (sink == 1) std::puts("");  // keeps the work observable
  return count / seconds;
}

// Gives a fixed key per label, the SHA-256 of its bytes, so every run signs and derives the same
// inputs.
Pubkey hashed(const std::string& label) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(label.data());
  return Pubkey(solana::sha256({std::span(p, label.size())}).bytes());
}

}  // namespace

int main(int argc, char** argv) {
  // The count comes from atoi of the first argument, defaulting to 10000. Text that is not a
  // number gives 0.
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  const std::string peers = std::string(HALVEK_SOURCE_DIR) + "/tests/peers";

  const auto payer = solana::Keypair::generate();
  const Pubkey recipient = hashed("recipient"), fee_receiver = hashed("fee");
  const solana::Hash blockhash(hashed("blockhash").bytes());
  // Each call builds two transfers, the first one's amount rising with i, for example 1,000,123 at
  // i 123, and returns the serialised size, or 0 if signing fails.
  const double transfer = per_second(count, [&](int i) {
    const solana::Instruction ixs[] = {
        mint::ix_system_transfer(payer.pubkey(), recipient, 1'000'000 + static_cast<std::uint64_t>(i)),
        mint::ix_system_transfer(payer.pubkey(), fee_receiver, 150'000)};
    const solana::Keypair* signers[] = {&payer};
    auto tx = solana::Transaction::new_signed_with_payer(ixs, payer.pubkey(), signers, blockhash);
    return tx ? tx->serialize().size() : 0;
  });

  // The owners are hashed before timing, one per index. Both timed loops keep i below count, so
  // owners[i] stays in range.
  std::vector<Pubkey> owners;
  for (int i = 0; i < count; ++i) owners.push_back(hashed("owner-" + std::to_string(i)));
  const Pubkey mint_key = hashed("mint");
  const double ata = per_second(count, [&](int i) {
    auto found = mint::derive_ata(owners[static_cast<std::size_t>(i)], mint_key, mint::spl_token_program_id());
    // Returns the found bump, or 0 when no address is derived.
    return found ? static_cast<std::size_t>(found->bump) : 0;
  });

  const std::string command = std::string(kNode) + " '" + std::string(HALVEK_SOURCE_DIR) +
                              "/bench/solana_bench.mjs' '" + peers + "' " + std::to_string(count);
  std::string out;
  // Collects node's whole stdout. If popen fails, the output stays empty, parsing fails, and both
  // rows report the baseline as unavailable.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
    pclose(pipe);
  }
  auto baseline = json::parse(out);

  // The ratio is ours over theirs, so 50000/s against 4000/s prints 12.5x. A missing key or a
  // failed parse prints dashes instead.
  auto row = [&](const char* name, double ours, const char* key, const char* baseline_name) {
    if (baseline && baseline->contains(key)) {
      const double theirs = (*baseline)[key].get<double>();
      std::printf("%-44s %12.0f %14.0f %7.1fx  (baseline: %s, target >= 10x)\n", name, ours, theirs, ours / theirs,
                  baseline_name);
    } else {
      std::printf("%-44s %12.0f %14s %8s  (baseline unavailable: npm ci in tests/peers)\n", name, ours, "-", "-");
    }
  };
  std::printf("%d iterations each\n%-44s %12s %14s %8s\n", count, "operation", "halvek/s", "baseline/s", "ratio");
  row("compile+sign+serialise 2-transfer transaction", transfer, "transfer", "@solana/web3.js 1.98.4");
  row("associated token account derivation", ata, "ata", "@solana/spl-token 0.4.14");
  return 0;
}
