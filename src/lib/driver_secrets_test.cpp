// No secret the driver is given or makes leaves it except in the answers meant to carry it:
// not in other answers or events, not on stderr, not in the database file, its journal or
// temporary files, and not in the store file, in any encoding. After a logout none is left in
// its memory, and no core file is ever written of it.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "domains/crypto/mnemonic.hpp"
#include "domains/mint/instructions.hpp"
#include "platform/encoding/base58.hpp"
#include "platform/encoding/base64.hpp"
#include "platform/solana/keypair.hpp"
#include "platform/solana/transaction.hpp"
#include "platform/util/secret.hpp"
#include "support/driver_process.hpp"
#include "support/fake_rpc.hpp"
#include "support/recording_app.hpp"
#include "support/sol_fixtures.hpp"

namespace halvek::testing {
namespace {

std::string hex(std::string_view bytes, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A secret and every form it could be written in.
struct Secret {
  std::string name;
  std::vector<std::string> forms;
};

Secret bytes_secret(std::string name, std::string_view bytes) {
  return {std::move(name),
          {std::string(bytes), hex(bytes, false), hex(bytes, true), encoding::base58_encode(as_bytes(bytes)),
           encoding::base64_encode(as_bytes(bytes))}};
}

// A text secret is its raw bytes, in the same forms.
Secret text_secret(std::string name, const std::string& text) { return bytes_secret(std::move(name), text); }

// A base58 keypair: the text, the 64 bytes and the 32-byte seed in every form.
std::vector<Secret> keypair_secrets(const std::string& name, const std::string& base58) {
  std::vector<Secret> out{text_secret(name + " text", base58)};
  auto bytes = encoding::base58_decode(base58);
  if (!bytes || bytes->size() != 64) {
    ADD_FAILURE() << name << " is not a base58 keypair";
    return out;
  }
  const std::string raw(bytes->begin(), bytes->end());
  out.push_back(bytes_secret(name + " bytes", raw));
  out.push_back(bytes_secret(name + " seed", raw.substr(0, 32)));
  return out;
}

// A phrase: its text and the seed it stands for.
std::vector<Secret> phrase_secrets(const std::string& name, const std::string& phrase) {
  std::vector<Secret> out{text_secret(name, phrase)};
  auto seed = crypto::mnemonic_seed(util::SecretString(phrase));
  if (!seed) {
    ADD_FAILURE() << name << ": " << seed.error();
    return out;
  }
  out.push_back(bytes_secret(name + " seed", std::string(seed->span().begin(), seed->span().end())));
  return out;
}

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every text to search, each once, with where it was first seen.
struct Written {
  std::unordered_map<std::string, std::string> texts;  // text -> where
  void add(std::string where, std::string text) { texts.try_emplace(std::move(text), std::move(where)); }
  void add_files(const std::filesystem::path& dir) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
      if (e.is_regular_file()) add(e.path().string(), read_all(e.path()));
  }
};

void expect_absent(const std::vector<Secret>& secrets, const Written& written) {
  for (const auto& secret : secrets)
    for (const auto& form : secret.forms)
      for (const auto& [text, where] : written.texts)
        EXPECT_EQ(text.find(form), std::string::npos) << secret.name << " in " << where;
}

TEST(DriverSecrets, NoSecretLeavesExceptInTheAnswersThatCarryIt) {
  TempDir store;
  TempDir dbs;
  TempDir tmp;
  const auto err_file = tmp.path() / "stderr";
  const auto tmp_dir = tmp.path() / "t";
  std::filesystem::create_directory(tmp_dir);
  write_store(store.path(), (dbs.path() / "vault.db").string());
  FakeRpc rpc;

  const std::string db_key = "Db-key 7c1e4a9f kept out of every file";
  const std::string password = "box password 52ab90d3";
  const std::string imported_phrase = "legal winner thank year wave sausage worth useful legal winner thank yellow";
  BalanceTable balances(rpc);
  balances.set(solana_address(imported_phrase, 0), 1);
  const auto imported_keypair = solana::Keypair::generate();
  const std::string imported_secret = imported_keypair.to_base58().reveal();

  std::vector<Secret> secrets{text_secret("database key", db_key), text_secret("password", password)};
  for (auto& s : phrase_secrets("imported phrase", imported_phrase)) secrets.push_back(std::move(s));
  for (auto& s : keypair_secrets("imported secret", imported_secret)) secrets.push_back(std::move(s));

  Written written;
  std::vector<std::string> carried;  // the answers meant to carry a secret
  DriverProcess driver(store.path(), {.stderr_file = err_file,
                                      .extra_args = {"--fee-receiver", solana::Keypair::generate().pubkey().to_base58(),
                                                     "--swap-host", rpc.url()},
                                      .env = {"TMPDIR=" + tmp_dir.string(), "SQLITE_TMPDIR=" + tmp_dir.string()}});
  // Sends one request; its event and answer lines join the searched output unless `carries`.
  auto call = [&](const Json& req, bool carries = false) -> Json {
    driver.send(req);
    const std::string cmd = req["cmd"].get<std::string>();
    while (auto line = driver.line()) {
      auto parsed = json::parse(*line);
      const bool is_answer = parsed && !parsed->contains("event");
      if (is_answer && carries)
        carried.push_back(*line);
      else
        written.add("stdout of " + cmd, *line);
      // The journal and temporary files exist only while the driver works: look after each answer.
      if (is_answer) {
        written.add_files(dbs.path());
        written.add_files(tmp_dir);
        return *parsed;
      }
    }
    ADD_FAILURE() << "driver ended at " << cmd;
    return Json(nullptr);
  };
  auto ok = [](const Json& answer) { return answer.is_object() && answer.contains("ok"); };

  ASSERT_TRUE(ok(call(request("db_init_with_encryption_key_cmd", {{"encryptionKey", db_key}, {"cluster", "devnet"}}))));
  ASSERT_TRUE(ok(call(request("unseal_database_with_encryption_key", {{"encryptionKey", db_key}}))));
  ASSERT_TRUE(ok(call(request("set_rpc_url_cmd", {{"url", rpc.url()}}))));

  const Json box = call(request("wallet_box_create", {{"title", "made"}, {"description", ""}}));
  ASSERT_TRUE(ok(box));
  const std::string box_id = box["ok"]["id"].get<std::string>();
  const Json phrase = call(request("wallet_box_seed_phrase", {{"id", box_id}, {"password", password}}), true);
  ASSERT_TRUE(ok(phrase) && phrase["ok"]["seed_phrase"].is_string()) << json::dump(phrase);
  for (auto& s : phrase_secrets("made phrase", phrase["ok"]["seed_phrase"].get<std::string>()))
    secrets.push_back(std::move(s));

  const Json made = call(request("wallet_create", {{"boxId", box_id}, {"title", "w"}, {"description", ""}}));
  ASSERT_TRUE(ok(made));
  const std::string made_id = made["ok"]["id"].get<std::string>();
  const Json vault = call(request("wallet_get_vault", {{"id", made_id}}), true);
  ASSERT_TRUE(ok(vault)) << json::dump(vault);
  for (auto& s : keypair_secrets("made secret", vault["ok"]["secret_key"].get<std::string>()))
    secrets.push_back(std::move(s));

  const Json imported =
      call(request("wallet_import_with_secret",
                   {{"boxId", box_id}, {"title", "i"}, {"description", ""}, {"base58Secret", imported_secret}}));
  ASSERT_TRUE(ok(imported)) << json::dump(imported);
  const std::string imported_id = imported["ok"]["id"].get<std::string>();
  const Json recovered =
      call(request("import_box_from_seed_cmd",
                   {{"payload", {{"title", "r"}, {"description", ""}, {"seedPhrase", imported_phrase}}}}));
  ASSERT_TRUE(ok(recovered)) << json::dump(recovered);
  // Names the box that holds the phrase, never the phrase.
  const Json holder = call(request("wallet_box_find_by_seed", {{"seedPhrase", imported_phrase}}));
  ASSERT_TRUE(ok(holder) && holder["ok"]["title"] == "r") << json::dump(holder);
  ASSERT_TRUE(ok(call(request("wallet_list_with_box_and_secret"), true)));
  ASSERT_TRUE(ok(call(request("wallet_get_vault", {{"id", imported_id}}), true)));

  // Every signing command, whatever the fake endpoint makes of it; a bad secret too.
  const std::string mint = solana::Keypair::generate().pubkey().to_base58();
  const std::string other = solana::Keypair::generate().pubkey().to_base58();
  // An unsigned swap transaction paid by the made wallet; the swap host is the loopback fake.
  const auto made_key = *solana::Pubkey::parse(made["ok"]["public_key"].get<std::string>());
  const solana::Instruction pay[] = {mint::ix_system_transfer(made_key, solana::Keypair::generate().pubkey(), 1)};
  auto message = solana::Message::compile(pay, made_key, rpc.blockhash());
  ASSERT_TRUE(message);
  const std::string swap_tx =
      encoding::base64_encode(solana::Transaction::new_unsigned(std::move(*message)).serialize());
  const Json signing[] = {
      request("transfer_sol_to_sol", {{"senderWalletId", made_id}, {"recipientPubkey", other}, {"amountSol", 0.5}}),
      request("mint_create_onchain", {{"input", {{"base58_secret", imported_secret}, {"decimals", 6}}}}),
      request("mint_create_onchain", {{"input", {{"base58_secret", imported_secret + "x"}, {"decimals", 6}}}}),
      request("mint_create_onchain", {{"input", {{"base58_secret", imported_secret.substr(0, 60)}, {"decimals", 6}}}}),
      request("mint_mint_to_existing",
              {{"input", {{"base58_secret", imported_secret}, {"mint", mint}, {"amount", 5}}}}),
      request("mint_set_mint_authority", {{"input",
                                           {{"base58_secret", imported_secret},
                                            {"mint", mint},
                                            {"authority_type", "mint"},
                                            {"new_authority", other}}}}),
      request("create_account", {{"input", {{"walletId", imported_id}, {"mint", mint}}}}),
      request("freeze_account", {{"walletId", imported_id}, {"mint", mint}, {"tokenAccount", other}}),
      request("thaw_account", {{"walletId", imported_id}, {"mint", mint}, {"tokenAccount", other}}),
      request("account_transfer_tokens", {{"input",
                                           {{"sender_wallet_id", imported_id},
                                            {"from_token_account", other},
                                            {"mint", mint},
                                            {"symbol", "T"},
                                            {"recipient_pubkey", other},
                                            {"amount_ui", 1.5},
                                            {"decimals", 6}}}}),
      request("ultra_execute_order", {{"walletId", made_id}, {"requestId", "r1"}, {"txBase64", swap_tx}}),
      request("wallet_import_with_secret",
              {{"boxId", box_id}, {"title", "bad"}, {"description", ""}, {"base58Secret", imported_secret + "0"}}),
      request("import_box_from_seed_cmd",
              {{"payload", {{"title", "r2"}, {"description", ""}, {"seedPhrase", imported_phrase + " legal"}}}}),
      request("unseal_database_with_encryption_key", {{"encryptionKey", db_key + "!"}}),
  };
  for (const auto& req : signing) call(req);
  driver.finish();

  written.add("stderr", read_all(err_file));
  written.add_files(dbs.path());
  written.add_files(store.path());
  written.add_files(tmp_dir);
  ASSERT_GT(written.texts.size(), 10u);
  expect_absent(secrets, written);

  // The search finds what is there: the answers that carry secrets hold them.
  std::string all_carried;
  for (const auto& c : carried) all_carried += c;
  EXPECT_NE(all_carried.find(imported_secret), std::string::npos);
}

TEST(DriverSecrets, CoreDumpsAreForbidden) {
  // In a child, as the driver and the window program do at start.
  const pid_t child = fork();
  if (child == 0) {
    rlimit core{};
    const bool ok = util::forbid_core_dumps() && prctl(PR_GET_DUMPABLE) == 0 && getrlimit(RLIMIT_CORE, &core) == 0 &&
                    core.rlim_cur == 0 && core.rlim_max == 0;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  TempDir store;
  DriverProcess driver(store.path());
  ASSERT_TRUE(driver.call(request("logout")));
  const std::string limits = read_all("/proc/" + std::to_string(driver.pid()) + "/limits");
  EXPECT_NE(limits.find("Max core file size        0                    0"), std::string::npos) << limits;
}

// The writable memory of a stopped process, region by region.
std::vector<std::string> writable_memory(pid_t pid) {
  std::vector<std::string> regions;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  FILE* mem = std::fopen(("/proc/" + std::to_string(pid) + "/mem").c_str(), "rb");
  if (mem == nullptr) return regions;
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long begin = 0, end = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &begin, &end, perms) != 3 || perms[0] != 'r' || perms[1] != 'w')
      continue;
    std::string bytes(end - begin, '\0');
    if (fseeko(mem, static_cast<off_t>(begin), SEEK_SET) != 0) continue;
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), mem));
    std::clearerr(mem);
    regions.push_back(std::move(bytes));
  }
  std::fclose(mem);
  return regions;
}

TEST(DriverSecrets, NoSecretStaysInMemoryAfterLogout) {
  if (geteuid() != 0) GTEST_SKIP() << "reading a non-dumpable process's memory needs root";
  TempDir store;
  TempDir dbs;
  write_store(store.path(), (dbs.path() / "vault.db").string());
  FakeRpc rpc;
  BalanceTable balances(rpc);
  const std::string db_key = "Db-key 3f0b77e2 gone after logout";
  const std::string password = "box password 9d41c6a0";
  const std::string phrase = "legal winner thank year wave sausage worth useful legal winner thank yellow";
  balances.set(solana_address(phrase, 0), 1);
  const auto keypair = solana::Keypair::generate();
  const std::string secret = keypair.to_base58().reveal();
  // The keys and the seeds derived on the way; and, in every form, the phrase and key of a box and
  // wallet that only the driver and its database held (below), as the engine's freed memory had.
  std::vector<Secret> secrets{text_secret("database key", db_key), text_secret("password", password)};
  secrets.push_back(phrase_secrets("imported phrase", phrase).back());
  secrets.push_back(keypair_secrets("imported secret", secret).back());

  DriverProcess driver(store.path());
  auto ok = [&](const Json& req) {
    const auto answer = driver.call(req);
    EXPECT_TRUE(answer && answer->contains("ok")) << req["cmd"] << ": " << err_of(answer);
    return answer.value_or(Json(nullptr));
  };
  ok(request("db_init_with_encryption_key_cmd", {{"encryptionKey", db_key}, {"cluster", "devnet"}}));
  ok(request("unseal_database_with_encryption_key", {{"encryptionKey", db_key}}));
  ok(request("set_rpc_url_cmd", {{"url", rpc.url()}}));
  const Json box = ok(request("wallet_box_create", {{"title", "b"}, {"description", ""}}));
  const std::string box_id = box["ok"]["id"].get<std::string>();
  const Json made_phrase = ok(request("wallet_box_seed_phrase", {{"id", box_id}, {"password", password}}));
  secrets.push_back(phrase_secrets("made phrase", made_phrase["ok"]["seed_phrase"].get<std::string>()).back());
  const Json imported = ok(request("wallet_import_with_secret",
                                   {{"boxId", box_id}, {"title", "i"}, {"description", ""}, {"base58Secret", secret}}));
  ok(request("wallet_get_vault", {{"id", imported["ok"]["id"]}}));
  ok(request("import_box_from_seed_cmd", {{"payload", {{"title", "r"}, {"description", ""}, {"seedPhrase", phrase}}}}));
  ok(request("wallet_list_with_box_and_secret"));
  // A box and a wallet that no answer shows before the logout: their phrase and key are made in
  // the driver and read back from the database (the phrase to derive the wallet, the key to sign).
  const Json kept_box = ok(request("wallet_box_create", {{"title", "k"}, {"description", ""}}));
  const Json kept =
      ok(request("wallet_create", {{"boxId", kept_box["ok"]["id"]}, {"title", "k"}, {"description", ""}}));
  // Reads every box's phrase, the kept one's too, to find the one that holds this phrase.
  ok(request("wallet_box_find_by_seed", {{"seedPhrase", phrase}}));
  driver.call(request("transfer_sol_to_sol", {{"senderWalletId", kept["ok"]["id"]},
                                              {"recipientPubkey", solana::Keypair::generate().pubkey().to_base58()},
                                              {"amountSol", 0.5}}));
  ok(request("logout"));

  ASSERT_EQ(kill(driver.pid(), SIGSTOP), 0);
  int status = 0;
  ASSERT_EQ(waitpid(driver.pid(), &status, WUNTRACED), driver.pid());
  ASSERT_TRUE(WIFSTOPPED(status));
  const auto regions = writable_memory(driver.pid());
  kill(driver.pid(), SIGCONT);
  // Only now shown, so that no answer's text was in the memory searched.
  ok(request("unseal_database_with_encryption_key", {{"encryptionKey", db_key}}));
  const Json kept_phrase =
      ok(request("wallet_box_seed_phrase", {{"id", kept_box["ok"]["id"]}, {"password", password}}));
  for (auto& s : phrase_secrets("kept phrase", kept_phrase["ok"]["seed_phrase"].get<std::string>()))
    secrets.push_back(std::move(s));
  const Json kept_vault = ok(request("wallet_get_vault", {{"id", kept["ok"]["id"]}}));
  for (auto& s : keypair_secrets("kept secret", kept_vault["ok"]["secret_key"].get<std::string>()))
    secrets.push_back(std::move(s));
  // The search finds what is there: the driver keeps its store directory.
  bool store_seen = false;
  for (const auto& region : regions) store_seen = store_seen || region.find(store.path().string()) != std::string::npos;
  ASSERT_TRUE(store_seen) << "memory not read";
  for (const auto& secret_item : secrets)
    for (const auto& form : secret_item.forms)
      for (const auto& region : regions)
        if (region.find(form) != std::string::npos) {
          ADD_FAILURE() << secret_item.name << " in the driver's memory";
          break;
        }
}

}  // namespace
}  // namespace halvek::testing
