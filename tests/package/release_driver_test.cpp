// The release tree's core through its windowless driver (the core the package's program is built
// from, with the package's settings and flags): it sends SOL on the local VM and pays the
// build's fee receiver, and it keeps its database on an emulated x86-64 baseline processor.
//
// HALVEK_PACKAGE_WORK names what tests/package/build.sh made.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/solana/keypair.hpp"
#include "platform/solana/pubkey.hpp"
#include "support/driver_process.hpp"
#include "support/litesvm_peer.hpp"

namespace halvek {
namespace {
namespace fs = std::filesystem;
using json::Json;
using testing::DriverProcess;
using testing::err_of;
using testing::request;

// The fee receiver tests/package/build.sh configures.
constexpr const char* kFeeReceiver = "3duY3Us8XpgPv5tJCw4oDqsrd6QQUoqGcwbyStWf8sqv";
constexpr const char* kOk = "(ok) {\"ok\":null}";

fs::path release_driver() {
  const char* work = std::getenv("HALVEK_PACKAGE_WORK");
  return work == nullptr ? fs::path() : fs::path(work) / "release" / "halvek-invoke";
}

class StoreDir {
 public:
  StoreDir() {
    std::string templ = (fs::temp_directory_path() / "halvek-release-XXXXXX").string();
    path_ = ::mkdtemp(templ.data());
    testing::write_store(path_, (path_ / "vault.db").string());
  }
  ~StoreDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A new database with one box and one wallet in it; the wallet's answer.
Json make_wallet(DriverProcess& driver) {
  EXPECT_EQ(err_of(driver.call(
                request("db_init_with_encryption_key_cmd", {{"encryptionKey", "release key"}, {"cluster", "devnet"}}))),
            kOk);
  EXPECT_EQ(err_of(driver.call(request("unseal_database_with_encryption_key", {{"encryptionKey", "release key"}}))),
            kOk);
  auto box = driver.call(request("wallet_box_create", {{"title", "main"}, {"description", ""}}));
  if (!box || !box->contains("ok")) {
    ADD_FAILURE() << err_of(box);
    return nullptr;
  }
  auto wallet = driver.call(request(
      "wallet_create", {{"boxId", (*box)["ok"]["id"].get<std::string>()}, {"title", "payer"}, {"description", ""}}));
  if (!wallet || !wallet->contains("ok")) {
    ADD_FAILURE() << err_of(wallet);
    return nullptr;
  }
  return (*wallet)["ok"];
}

// Sends 1 SOL through the driver `options` run, on the local VM.
void sends_sol_and_pays_the_fee_receiver(const DriverProcess::Options& options) {
  testing::LiteSvmPeer peer;
  HALVEK_REQUIRE_LITESVM(peer);
  StoreDir store;
  DriverProcess driver(store.path(), options);
  const Json wallet = make_wallet(driver);
  ASSERT_TRUE(wallet.is_object());
  ASSERT_EQ(err_of(driver.call(request("set_rpc_url_cmd", {{"url", peer.url()}}))), kOk);
  auto sender = solana::Pubkey::parse(wallet["public_key"].get<std::string>());
  ASSERT_TRUE(sender);
  peer.airdrop(*sender, 2'000'000'000);
  const auto recipient = solana::Keypair::generate().pubkey();
  const auto fee_receiver = solana::Pubkey::parse(kFeeReceiver);
  ASSERT_TRUE(fee_receiver);
  // Rent-exempt already, so the fee alone is a valid credit.
  const auto fees_before = peer.airdrop(*fee_receiver, 1'000'000'000);

  auto sent = driver.call(request("transfer_sol_to_sol", {{"senderWalletId", wallet["id"]},
                                                          {"recipientPubkey", recipient.to_base58()},
                                                          {"amountSol", 1.0},
                                                          {"note", "release"}}));
  ASSERT_TRUE(sent && sent->contains("ok")) << err_of(sent);
  EXPECT_EQ(peer.balance(recipient), 999'850'000u);
  EXPECT_EQ(peer.balance(*fee_receiver), fees_before + 150'000u);
}

TEST(ReleaseCore, SendsSolAndPaysTheBuildsFeeReceiver) {
  const fs::path driver_path = release_driver();
  ASSERT_TRUE(fs::exists(driver_path)) << "no release driver at " << driver_path;
  sends_sol_and_pays_the_fee_receiver({.program = driver_path});
}

// In the Debian 12 root tests/package/debian-root.sh installed the package into, on the
// libraries apt installed for it. HALVEK_DEBIAN_ROOT names the root; HALVEK_ROOT_DRIVER the
// release driver, and TMPDIR the stores' directory (and the driver's stderr), at paths that are
// the same inside the root.
TEST(ReleaseCore, SendsSolInTheRootThePackageWasInstalledInto) {
  const char* root = std::getenv("HALVEK_DEBIAN_ROOT");
  const char* driver = std::getenv("HALVEK_ROOT_DRIVER");
  if (root == nullptr || driver == nullptr) GTEST_SKIP() << "run by tests/package/debian-root.sh";
  ASSERT_TRUE(fs::exists(fs::path(root) / fs::path(driver).relative_path())) << driver << " is not in " << root;
  sends_sol_and_pays_the_fee_receiver({.stderr_file = fs::temp_directory_path() / "driver.stderr",
                                       .program = driver,
                                       .launcher = {"/usr/sbin/chroot", root}});
}

// qemu64 has neither SSE4.2 nor AES-NI: the cipher must take its portable path there.
TEST(ReleaseCore, KeepsItsDatabaseOnTheBaselineProcessor) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the baseline is x86-64's";
#endif
  const fs::path driver_path = release_driver();
  ASSERT_TRUE(fs::exists(driver_path)) << "no release driver at " << driver_path;
  const fs::path qemu = "/usr/bin/qemu-x86_64";
  ASSERT_TRUE(fs::exists(qemu)) << "qemu-user is missing (scripts/setup.sh installs it)";
  StoreDir store;
  const fs::path log = store.path() / "stderr";
  {
    DriverProcess driver(store.path(),
                         {.stderr_file = log, .program = driver_path, .launcher = {qemu.string(), "-cpu", "qemu64"}});
    ASSERT_TRUE(make_wallet(driver).is_object());
    EXPECT_EQ(driver.finish(), 0);
  }
  // Reopened on the same processor model, the wallet is there.
  DriverProcess driver(store.path(),
                       {.stderr_file = log, .program = driver_path, .launcher = {qemu.string(), "-cpu", "qemu64"}});
  EXPECT_EQ(err_of(driver.call(request("unseal_database_with_encryption_key", {{"encryptionKey", "release key"}}))),
            kOk);
  auto boxes = driver.call(request("wallet_box_list"));
  ASSERT_TRUE(boxes && boxes->contains("ok")) << err_of(boxes);
  ASSERT_EQ((*boxes)["ok"].size(), 1u);
  EXPECT_EQ((*boxes)["ok"][0]["title"], "main");
  const int status = driver.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
}  // namespace halvek
