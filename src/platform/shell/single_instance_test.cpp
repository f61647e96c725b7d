/*
 * Exercises claim_instance end to end in a fresh temporary directory per test. The fixture unsets
 * XDG_RUNTIME_DIR, so sockets land beside the lock, and restores it afterwards. Because watch's
 * sources sit on the default main context, next_request spins that context until the primary's
 * callback records a request. The tests cover the first and later claims, startup ids, the
 * socket's mode, a file left by an ended instance, paths too long for sun_path, a lock holder that
 * never listens, and the runtime-directory placement.
 */
#include "platform/shell/single_instance.hpp"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using halvek::shell::claim_instance;
namespace fs = std::filesystem;

class SingleInstance : public testing::Test {
 protected:
  SingleInstance() {
    std::string templ = (fs::temp_directory_path() / "halvek-instance-XXXXXX").string();
    dir_ = ::mkdtemp(templ.data());
    // Without a runtime directory the socket is beside the lock, where these tests look for it.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) runtime_ = runtime;
    ::unsetenv("XDG_RUNTIME_DIR");
  }
  ~SingleInstance() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    if (runtime_)
      ::setenv("XDG_RUNTIME_DIR", runtime_->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
  }

  // Runs the default main context until the primary has heard a request.
  static std::optional<std::string> next_request(std::optional<std::string>& heard) {
    // Bounded, so a request that never arrives fails the test instead of hanging it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!heard && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
    // Clears `heard`, so the next round waits for a new request.
    return std::exchange(heard, std::nullopt);
  }

  fs::path dir_;
  std::optional<std::string> runtime_;
};

TEST_F(SingleInstance, TheFirstClaimHoldsTheDirectoryAndLaterOnesAskItToComeForward) {
  auto first = claim_instance(dir_ / "com.halvek");
  ASSERT_TRUE(first) << first.error();
  ASSERT_NE(*first, nullptr);
  std::optional<std::string> heard;
  (*first)->watch([&](const std::string& id) { heard = id; });

  ::unsetenv("DESKTOP_STARTUP_ID");
  auto second = claim_instance(dir_ / "com.halvek");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, nullptr);
  // With DESKTOP_STARTUP_ID unset, a bare "present" arrives and the callback gets "".
  EXPECT_EQ(next_request(heard), "");

  // The launcher's id travels along; one that would break the line does not.
  const std::pair<const char*, std::string> ids[] = {{"launcher-42_TIME1234", "launcher-42_TIME1234"},
                                                     {"two words", ""}};
  // "two words" contains a space, so ask_to_present drops it and sends a bare "present", which
  // arrives as "".
  for (const auto& [id, expected] : ids) {
    ::setenv("DESKTOP_STARTUP_ID", id, 1);
    auto later = claim_instance(dir_ / "com.halvek");
    ASSERT_TRUE(later) << later.error();
    EXPECT_EQ(*later, nullptr);
    EXPECT_EQ(next_request(heard), expected) << id;
  }
  ::unsetenv("DESKTOP_STARTUP_ID");

  struct stat st {};
  // Beside the lock, because the fixture removed XDG_RUNTIME_DIR.
  ASSERT_EQ(::stat((dir_ / "com.halvek" / "instance.sock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SingleInstance, AnEndedInstanceLeavesNothingThatStopsTheNext) {
  {
    // Leaving the scope destroys the claim without withdraw: the lock is released but the socket
    // file stays.
    auto first = claim_instance(dir_);
    ASSERT_TRUE(first && *first);
  }
  ASSERT_TRUE(fs::exists(dir_ / "instance.sock"));  // left behind, as after a crash
  // Gets the lock, and listen_at removes the leftover file before binding.
  auto next = claim_instance(dir_);
  ASSERT_TRUE(next) << next.error();
  ASSERT_NE(*next, nullptr);
  auto after = claim_instance(dir_);
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(*after, nullptr);
}

TEST_F(SingleInstance, DirectoriesAreIndependentEvenWithPathsPastTheSocketLimit) {
  // The 120-character component alone pushes the path past sun_path's 108 bytes; binding works
  // only because the address goes through /proc/self/fd.
  const fs::path deep = dir_ / std::string(120, 'd') / "com.halvek";
  auto a = claim_instance(deep);
  ASSERT_TRUE(a) << a.error();
  auto b = claim_instance(dir_ / "other" / "com.halvek");
  ASSERT_TRUE(b) << b.error();
  EXPECT_NE(*a, nullptr);
  EXPECT_NE(*b, nullptr);
  auto again = claim_instance(deep);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, nullptr);
}

TEST_F(SingleInstance, AHolderThatDoesNotListenIsReportedNotFought) {
  // A holder of the lock with no socket: one that hangs between the two, or a foreign tool.
  const int fd = ::open((dir_ / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  // The holder locks but never listens, so each ask finds no socket. After 200 ms of retries the
  // claim reports the deadline error.
  auto claim = claim_instance(dir_, std::chrono::milliseconds(200));
  ::close(fd);
  ASSERT_FALSE(claim);
  EXPECT_EQ(claim.error(), "another window is running for " + dir_.string() + " and does not answer; close it first");
}

// With a runtime directory the socket lives there, one per store directory, and leaves with the
// instance's exit.
TEST_F(SingleInstance, TheSocketLivesInTheRuntimeDirectoryAndGoesAtExit) {
  // Inside dir_, so it is removed with the rest.
  const fs::path runtime = dir_ / "runtime";
  fs::create_directories(runtime);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  const auto sockets = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(runtime)) names.push_back(e.path().filename().string());
    return names;
  };
  auto first = claim_instance(dir_ / "a" / "com.halvek");
  auto other = claim_instance(dir_ / "b" / "com.halvek");
  ASSERT_TRUE(first && *first && other && *other);
  // One socket for each of the two store directories, their names differing by the hash of each
  // path.
  ASSERT_EQ(sockets().size(), 2u);
  for (const auto& name : sockets()) EXPECT_TRUE(name.starts_with("halvek-") && name.ends_with(".sock")) << name;
  EXPECT_FALSE(fs::exists(dir_ / "a" / "com.halvek" / "instance.sock"));
  auto later = claim_instance(dir_ / "a" / "com.halvek");
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(*later, nullptr);

  (*first)->withdraw();
  (*other)->withdraw();
  // withdraw unlinks each socket file, leaving the runtime directory empty.
  EXPECT_TRUE(sockets().empty());
}

}  // namespace
