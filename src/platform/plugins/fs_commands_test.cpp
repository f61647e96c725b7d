/*
 * Tests run_fs_command against a PathScope that admits only a Downloads folder inside a fresh
 * temporary directory. The cases cover text and byte round trips, refusals with their exact texts,
 * a full disk, a kill in the middle of a write, FIFOs and device links, the read bound, and the
 * mode of replaced and new files. Each test goes through FsCommandsTest: its SetUp builds the tree
 * and picks the folder, and its run and in helpers call the command and build paths inside that
 * folder. The crash tests fork a child that does the writing, and the parent then checks only what
 * the child left on disk.
 */
#include "platform/plugins/fs_commands.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "support/recording_app.hpp"

namespace halvek::plugins {
namespace {
namespace fs = std::filesystem;

// Reads in binary mode so that bytes such as zero or 0x80 come back exactly as they were written.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class FsCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory is made canonical so that the expected strings match the resolved paths the
    // scope returns, which come from realpath.
    root_ = fs::canonical(dir_.path());
    fs::create_directories(root_ / "Downloads");
    fs::create_directories(root_ / "outside");
    // This link points at a file under outside that is never created; RefusalsAndFailures checks
    // that writing through the link leaves that target absent.
    fs::create_symlink(root_ / "outside/target.txt", root_ / "Downloads/dangling");
    // Only Downloads is picked, as a folder, so every path under outside stays refused.
    scope_.allow_picked(root_ / "Downloads", true);
  }
  Answer run(std::string_view command, Json args) { return run_fs_command(scope_, command, args); }
  std::string in(const char* name) { return (root_ / "Downloads" / name).string(); }

  testing::TempDir dir_;
  fs::path root_;
  PathScope scope_;
};

TEST_F(FsCommandsTest, TextAndBytesRoundTrip) {
  // The non-ASCII characters put multi-byte sequences through valid_utf8 on the way back.
  const std::string text = "{\"version\":1,\"cluster\":\"devnet\",\"note\":\"Grüße ✓\"}\n";
  ASSERT_EQ(run("write_text_file", {{"path", in("halvek.mints.json")}, {"contents", text}}), Json(nullptr));
  EXPECT_EQ(slurp(root_ / "Downloads/halvek.mints.json"), text);
  EXPECT_EQ(run("read_text_file", {{"path", in("halvek.mints.json")}}), Json(text));

  // 0, 127, 128 and 255 sit on both edges of the signed char range, so each must come back with
  // the same unsigned value.
  ASSERT_EQ(run("write_file", {{"path", in("b.bin")}, {"data", {0, 1, 127, 128, 255}}}), Json(nullptr));
  EXPECT_EQ(slurp(root_ / "Downloads/b.bin"), std::string("\x00\x01\x7f\x80\xff", 5));
  EXPECT_EQ(run("read_file", {{"path", in("b.bin")}}), Json::parse("[0,1,127,128,255]"));

  // Overwrites rather than appends.
  ASSERT_TRUE(run("write_text_file", {{"path", in("halvek.mints.json")}, {"contents", "x"}}));
  // The shorter second text replaces the file whole, so no tail of the first text remains.
  EXPECT_EQ(slurp(root_ / "Downloads/halvek.mints.json"), "x");
}

// A table of calls that must each fail; the error text is compared only where the case gives one.
TEST_F(FsCommandsTest, RefusalsAndFailures) {
  // The file ends in a single byte with the high bit set, so valid_utf8 sees a multi-byte lead
  // with too few bytes after it and refuses the text.
  std::ofstream(root_ / "Downloads/latin1.txt") << "caf\xe9";
  const std::string outside = (root_ / "outside/x.txt").string();
  const struct {
    const char* command;
    Json args;
    std::string error;
  } cases[] = {
      {"read_text_file", {{"path", outside}}, "path not allowed by the file-system scope: " + outside},
      {"write_text_file",
       {{"path", outside}, {"contents", "x"}},
       "path not allowed by the file-system scope: " + outside},
      {"write_file", {{"path", outside}, {"data", {1}}}, "path not allowed by the file-system scope: " + outside},
      {"write_text_file", {{"path", "x.txt"}, {"contents", "x"}}, "path must be absolute: x.txt"},
      {"write_text_file",
       {{"path", in("dangling")}, {"contents", "x"}},
       "cannot resolve path " + in("dangling") + ": dangling symbolic link"},
      {"read_text_file",
       {{"path", in("latin1.txt")}},
       "cannot read " + in("latin1.txt") + ": the file is not UTF-8 text"},
      {"read_text_file",
       {{"path", in("missing.txt")}},
       "cannot read " + in("missing.txt") + ": No such file or directory"},
      {"read_file", {{"path", (root_ / "Downloads/sub").string() + "/"}}, ""},
      {"write_file",
       {{"path", in("b.bin")}, {"data", {1, 256}}},
       "invalid args `data` for command `plugin:fs|write_file`: invalid value: integer `256`, expected u8"},
      {"write_file", {{"path", in("b.bin")}, {"data", "AAEC"}}, ""},
      {"write_text_file",
       {{"path", in("c.txt")}},
       "invalid args `contents` for command `plugin:fs|write_text_file`: command plugin:fs|write_text_file missing "
       "required key contents"},
      {"read_dir", {{"path", in("")}}, "file-system command `read_dir` is not supported"},
      {"mkdir", {{"path", in("new")}}, "file-system command `mkdir` is not supported"},
  };
  // The folder is made after the table is built but before the loop runs, so the `sub/` case meets
  // an existing directory, which is not a regular file, rather than a missing path.
  fs::create_directories(root_ / "Downloads/sub");
  for (const auto& c : cases) {
    auto answer = run(c.command, c.args);
    // Every case must fail. The `data` given as a string is refused because it is not an array; it
    // is never decoded.
    ASSERT_FALSE(answer) << c.command << " " << c.args.dump();
    if (!c.error.empty()) {
      EXPECT_EQ(answer.error(), c.error) << c.command;
    }
  }
  // The dangling link's target was not created, and none of the refused byte writes left b.bin
  // behind.
  EXPECT_FALSE(fs::exists(root_ / "outside/target.txt"));
  EXPECT_FALSE(fs::exists(root_ / "Downloads/b.bin"));
}

// A mint export of about `bytes` bytes, every byte `fill`.
std::string export_text(std::size_t bytes, char fill) {
  // The fill is wrapped in a small JSON object, so the text is a few dozen bytes longer than
  // `bytes`.
  return "{\"version\":1,\"mints\":[{\"symbol\":\"" + std::string(bytes, fill) + "\"}]}";
}

// Names are sorted so that the comparisons do not depend on directory order; the tests use this to
// check that no temporary files remain.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A write that runs out of room fails and leaves the earlier export as it was. The child gets a
// small tmpfs of its own, or where it cannot mount one, a file-size limit.
TEST_F(FsCommandsTest, AFullDiskLeavesTheEarlierExportWhole) {
  // The report lives outside the tmpfs, so the parent can still read it after the child and its
  // private mount are gone.
  const fs::path report = root_ / "report.txt";
  const fs::path disk = root_ / "disk";
  fs::create_directories(disk);
  // The first export is about 272 KiB. The second, about 340 KiB, is written to a temporary file
  // while the first still exists: 272 + 340 = 612 KiB, which is over the 512 KiB tmpfs. Under the
  // fallback the second is over the 300 KiB file-size limit.
  const std::string earlier = export_text(272 * 1024, 'a');
  const std::string later = export_text(340 * 1024, 'b');
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A new mount namespace with private propagation keeps the tmpfs out of the parent's view. If
    // unshare or either mount call fails, `mounted` is false and the file-size limit is used
    // instead.
    const bool mounted = ::unshare(CLONE_NEWNS) == 0 &&
                         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                         ::mount("halvek-fs-test", disk.c_str(), "tmpfs", 0, "size=512k") == 0;
    PathScope scope;
    scope.allow_picked(disk, true);
    const std::string target = (disk / "halvek.mints.json").string();
    auto first = run_fs_command(scope, "write_text_file", Json{{"path", target}, {"contents", earlier}});
    // The limit is set only after the first write, so the earlier export is always written in
    // full.
    if (!mounted) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{300 * 1024, 300 * 1024};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    auto second = run_fs_command(scope, "write_text_file", Json{{"path", target}, {"contents", later}});
    // A forked child's expectations would not reach the parent's test result, so the child writes
    // its outcomes to the report, one per line, and the bool prints as 1 or 0.
    std::ofstream out(report);
    out << (first ? "ok" : first.error()) << "\n"
        << (second ? "ok" : second.error()) << "\n"
        << (slurp(target) == earlier) << "\n";
    // Each name is followed by a space, which is why the parent expects a trailing space.
    for (const auto& name : names_in(disk)) out << name << " ";
    out.close();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child that crashed before it finished the report fails here, not in the checks below.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::istringstream lines(slurp(report));
  std::string first, second, intact, names;
  std::getline(lines, first);
  std::getline(lines, second);
  std::getline(lines, intact);
  std::getline(lines, names);
  EXPECT_EQ(first, "ok");
  const std::string prefix = "cannot write " + (disk / "halvek.mints.json").string() + ": ";
  // The tmpfs gives the first message and the file-size limit gives the second.
  EXPECT_TRUE(second == prefix + "No space left on device" || second == prefix + "File too large") << second;
  EXPECT_EQ(intact, "1");
  // Only the target is left, so the failed write's temporary file was removed.
  EXPECT_EQ(names, "halvek.mints.json ");
}

// A writer killed at any moment leaves the target holding one whole export, never a mix.
TEST_F(FsCommandsTest, AKillDuringAWriteLeavesAWholeFile) {
  const std::string target = in("halvek.mints.json");
  // Two MiB of `a` and three MiB of `b`: the lengths and fill bytes differ, so a file holding part
  // of each matches neither text. Both are well under kMaxReadBytes.
  const std::string texts[] = {export_text(2 << 20, 'a'), export_text(3 << 20, 'b')};
  // The target exists with texts[0] before any kill, so every round has an earlier export to keep.
  ASSERT_TRUE(run("write_text_file", {{"path", target}, {"contents", texts[0]}}));
  std::mt19937 random(std::random_device{}());
  for (int kill = 0; kill < 20; ++kill) {
    int ready[2];
    // The child writes one byte to this pipe only after its first write completes, so no kill
    // lands before the loop is running.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      // The child writes texts[1], texts[0], texts[1] and so on without end; it ends only when it
      // is killed.
      for (int i = 1;; ++i) {
        (void)run_fs_command(scope_, "write_text_file", Json{{"path", target}, {"contents", texts[i % 2]}});
        // The `(void)!` discards write's result without a warning.
        if (i == 1) (void)!::write(ready[1], "r", 1);
      }
    }
    ::close(ready[1]);
    char byte = 0;
    // Blocks until the child has finished one whole write.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    // A random moment within the next few writes.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    ::kill(child, SIGKILL);
    // The child is reaped before the target is read, so no write is still in progress.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string now = slurp(target);
    // The target must be exactly one of the two texts, whichever write the kill interrupted.
    ASSERT_TRUE(now == texts[0] || now == texts[1]) << "kill " << kill << ": " << now.size() << " bytes";
  }
  // The next write removes the temporary files the kills left.
  ASSERT_TRUE(run("write_text_file", {{"path", target}, {"contents", "{}"}}));
  // The dangling link from SetUp is the only other entry; no temporary file survives.
  EXPECT_EQ(names_in(root_ / "Downloads"), (std::vector<std::string>{"dangling", "halvek.mints.json"}));
}

// Opening a FIFO would wait for a writer for ever; every non-file is refused at once.
TEST_F(FsCommandsTest, NonFilesAreRefusedWithoutWaiting) {
  // Opening this FIFO without O_NONBLOCK would block until a writer appeared, so this test checks
  // that the refusal comes at once.
  ASSERT_EQ(::mkfifo((root_ / "Downloads/pipe").c_str(), 0600), 0);
  // The link resolves to /dev/zero, which lies outside the picked folder, so only the failure is
  // checked.
  fs::create_symlink("/dev/zero", root_ / "Downloads/zero");
  for (const char* command : {"read_text_file", "read_file"})
    EXPECT_EQ(run(command, {{"path", in("pipe")}}).error(), "cannot read " + in("pipe") + ": not a regular file");
  // write_whole's lstat refuses the FIFO before any temporary file is made.
  EXPECT_EQ(run("write_text_file", {{"path", in("pipe")}, {"contents", "x"}}).error(),
            "cannot write " + in("pipe") + ": not a regular file");
  // The scope resolves the link, so the refusal names where it leads.
  EXPECT_FALSE(run("read_file", {{"path", in("zero")}}));
  struct stat st {};
  ASSERT_EQ(::lstat((root_ / "Downloads/pipe").c_str(), &st), 0);
  // The FIFO is still a FIFO; it was not replaced by a regular file.
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A file above the bound is refused by both reads before a byte is read, whatever it holds on
// disk: a sparse 3 GB file costs nothing there and would cost 3 GB in memory.
TEST_F(FsCommandsTest, FilesAboveTheBoundAreRefusedBeforeReading) {
  // Sizes at the bound, one byte past it, and 3 GiB, for which reading would need 3 GiB of memory.
  const struct {
    const char* name;
    std::uintmax_t size;
    bool refused;
  } cases[] = {
      {"at-bound.json", kMaxReadBytes, false},
      {"past-bound.json", kMaxReadBytes + 1, true},
      {"sparse-3g.json", std::uintmax_t{3} << 30, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = root_ / "Downloads" / c.name;
    std::ofstream(file).close();
    // Resizing an empty file makes it sparse, so even the 3 GiB case takes almost no disk space.
    fs::resize_file(file, c.size);
    // 67108864 is 64 << 20, the value of kMaxReadBytes.
    const std::string expected = "cannot read " + in(c.name) + ": the file is " + std::to_string(c.size) +
                                 " bytes, more than the 67108864 bytes a file may have";
    if (c.refused) {
      for (const char* command : {"read_text_file", "read_file"})
        EXPECT_EQ(run(command, {{"path", in(c.name)}}).error(), expected) << command;
    } else {
      // A sparse file reads back as zero bytes, which are valid UTF-8, so a file exactly at the
      // bound is read in full.
      auto text = run("read_text_file", {{"path", in(c.name)}});
      ASSERT_TRUE(text) << text.error();
      EXPECT_EQ(text->get_ref<const std::string&>().size(), c.size);
    }
    // Each file is removed straight away so that the large sparse file does not remain for the
    // next case.
    fs::remove(file);
  }
}

// A replaced file keeps the 0640 it had, through fchmod on the temporary file; a new file gets
// write_whole's default of 0644.
TEST_F(FsCommandsTest, AReplacedFileKeepsItsModeAndANewOneIsNotPrivate) {
  const fs::path existing = root_ / "Downloads/shared.json";
  std::ofstream(existing) << "old";
  ASSERT_EQ(::chmod(existing.c_str(), 0640), 0);
  ASSERT_TRUE(run("write_text_file", {{"path", existing.string()}, {"contents", "new"}}));
  ASSERT_TRUE(run("write_text_file", {{"path", in("fresh.json")}, {"contents", "x"}}));
  struct stat st {};
  ASSERT_EQ(::stat(existing.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(::stat((root_ / "Downloads/fresh.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(slurp(existing), "new");
  // Neither write left a temporary file in the folder.
  EXPECT_EQ(names_in(root_ / "Downloads"), (std::vector<std::string>{"dangling", "fresh.json", "shared.json"}));
}

}  // namespace
}  // namespace halvek::plugins
