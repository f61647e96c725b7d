// A small engine for LLVMFuzzerTestOneInput targets, built with g++: runs every file of the
// corpus directories given, then mutated inputs (bit flips, byte edits, cuts, copies, splices
// and syntax tokens). Inputs that reach new code are kept when the target is compiled with
// -fsanitize-coverage=trace-pc. A crash, sanitizer report or hang writes the input to
// crash-<n> in the working directory.
//
//   halvek_fuzz_json [-runs=N] [-max_total_time=S] [-seed=N] [-max_len=N] [-timeout=S] DIR...
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" void __sanitizer_set_death_callback(void (*)()) __attribute__((weak));

namespace {

// Edge coverage: the instrumented code calls this at every basic block.
constexpr std::size_t kMapSize = 1 << 16;
std::uint8_t g_map[kMapSize];
std::uintptr_t g_prev = 0;
bool g_collect = false;

}  // namespace

extern "C" void __sanitizer_cov_trace_pc() {
  if (!g_collect) return;
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  const std::size_t slot = ((pc >> 1) ^ g_prev) & (kMapSize - 1);
  g_prev = pc;
  if (g_map[slot] < 255) ++g_map[slot];
}

namespace {

std::vector<std::uint8_t> g_current;
volatile sig_atomic_t g_crash_written = 0;

void write_current() {
  if (g_crash_written) return;
  g_crash_written = 1;
  char name[64];
  std::snprintf(name, sizeof name, "crash-%d", static_cast<int>(::getpid()));
  if (FILE* f = std::fopen(name, "wb")) {
    std::fwrite(g_current.data(), 1, g_current.size(), f);
    std::fclose(f);
  }
  const char msg[] = "fuzz: the failing input is in crash-<pid>\n";
  (void)!::write(2, msg, sizeof msg - 1);
}

void on_signal(int sig) {
  write_current();
  if (sig == SIGALRM) {
    const char msg[] = "fuzz: an input ran past the time limit\n";
    (void)!::write(2, msg, sizeof msg - 1);
  }
  ::signal(sig == SIGALRM ? SIGABRT : sig, SIG_DFL);
  ::raise(sig == SIGALRM ? SIGABRT : sig);
}

// Bucketed counts (1, 2, 3, 4-7, 8-15, ...) seen so far, per edge.
std::uint8_t g_seen[kMapSize];

std::uint8_t bucket(std::uint8_t n) {
  if (n <= 3) return n;
  if (n < 8) return 4;
  if (n < 16) return 5;
  if (n < 32) return 6;
  if (n < 128) return 7;
  return 8;
}

// Runs one input; true when it reached an edge or count bucket not seen before.
bool run(const std::vector<std::uint8_t>& input, unsigned timeout) {
  g_current = input;
  std::memset(g_map, 0, sizeof g_map);
  g_prev = 0;
  if (timeout > 0) ::alarm(timeout);
  g_collect = true;
  LLVMFuzzerTestOneInput(input.data(), input.size());
  g_collect = false;
  if (timeout > 0) ::alarm(0);
  bool fresh = false;
  for (std::size_t i = 0; i < kMapSize; ++i) {
    if (g_map[i] == 0) continue;
    const std::uint8_t b = static_cast<std::uint8_t>(1u << (bucket(g_map[i]) - 1));
    if ((g_seen[i] & b) == 0) {
      g_seen[i] |= b;
      fresh = true;
    }
  }
  return fresh;
}

const std::string_view kTokens[] = {
    "{",      "}",       "[",       "]",          "\"",    ":",      ",",     "null",  "true",     "false",
    "0",      "-1",      "1e400",   "-0",         "1.5",   "\\u0000", "\\ud800", "\\\"",  "18446744073709551616",
    "9007199254740993", "\"a\":", "\"\"", "\n",  " ",      "=",     "base64", "zstd",  "result", "value",
    "jsonrpc", "untrusted comment: ", "trusted comment: ", "RWQ", "Ed", "abandon ", "zoo", "\xff", "\xc3\xa9"};

class Mutator {
 public:
  Mutator(unsigned seed, std::size_t max_len) : random_(seed), max_len_(max_len) {}

  std::vector<std::uint8_t> mutate(std::vector<std::uint8_t> in, const std::vector<std::vector<std::uint8_t>>& pool) {
    const int edits = 1 + static_cast<int>(pick(4));
    for (int e = 0; e < edits; ++e) edit(in, pool);
    if (in.size() > max_len_) in.resize(max_len_);
    return in;
  }

 private:
  std::size_t pick(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random_() % n); }

  void edit(std::vector<std::uint8_t>& in, const std::vector<std::vector<std::uint8_t>>& pool) {
    const std::size_t at = pick(in.size() + 1);
    switch (pick(8)) {
      case 0:
        if (!in.empty()) in[pick(in.size())] ^= static_cast<std::uint8_t>(1u << pick(8));
        break;
      case 1:
        if (!in.empty()) in[pick(in.size())] = static_cast<std::uint8_t>(random_());
        break;
      case 2:
        in.insert(in.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(random_()));
        break;
      case 3:
        if (!in.empty()) {
          const std::size_t from = pick(in.size());
          const std::size_t n = 1 + pick(std::min<std::size_t>(in.size() - from, 16));
          in.erase(in.begin() + static_cast<std::ptrdiff_t>(from), in.begin() + static_cast<std::ptrdiff_t>(from + n));
        }
        break;
      case 4:
        if (!in.empty()) {
          const std::size_t from = pick(in.size());
          const std::size_t n = 1 + pick(std::min<std::size_t>(in.size() - from, 64));
          const std::vector<std::uint8_t> part(in.begin() + static_cast<std::ptrdiff_t>(from),
                                               in.begin() + static_cast<std::ptrdiff_t>(from + n));
          in.insert(in.begin() + static_cast<std::ptrdiff_t>(at), part.begin(), part.end());
        }
        break;
      case 5:
      case 6: {
        const auto token = kTokens[pick(std::size(kTokens))];
        in.insert(in.begin() + static_cast<std::ptrdiff_t>(at), token.begin(), token.end());
        break;
      }
      default: {
        const auto& other = pool[pick(pool.size())];
        if (other.empty()) break;
        const std::size_t from = pick(other.size());
        const std::size_t n = 1 + pick(other.size() - from);
        in.insert(in.begin() + static_cast<std::ptrdiff_t>(at), other.begin() + static_cast<std::ptrdiff_t>(from),
                  other.begin() + static_cast<std::ptrdiff_t>(from + n));
      }
    }
  }

  std::mt19937_64 random_;
  std::size_t max_len_;
};

std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool flag(const char* arg, const char* name, unsigned long long& value) {
  const std::size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0) return false;
  value = std::strtoull(arg + n, nullptr, 10);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long long runs = 100000;
  unsigned long long max_time = 0;
  unsigned long long seed = 1;
  unsigned long long max_len = 4096;
  unsigned long long timeout = 20;
  std::vector<std::filesystem::path> dirs;
  for (int i = 1; i < argc; ++i) {
    if (flag(argv[i], "-runs=", runs) || flag(argv[i], "-max_total_time=", max_time) ||
        flag(argv[i], "-seed=", seed) || flag(argv[i], "-max_len=", max_len) || flag(argv[i], "-timeout=", timeout))
      continue;
    if (argv[i][0] == '-') {
      std::fprintf(stderr, "fuzz: unknown flag %s\n", argv[i]);
      return 2;
    }
    dirs.emplace_back(argv[i]);
  }
  for (const int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGALRM}) ::signal(sig, on_signal);
  if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(write_current);

  std::vector<std::vector<std::uint8_t>> pool;
  for (const auto& dir : dirs) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) pool.push_back(read_file(f));
  }
  if (pool.empty()) pool.emplace_back();
  const std::size_t seeds = pool.size();
  for (std::size_t i = 0; i < seeds; ++i) run(pool[i], static_cast<unsigned>(timeout));

  Mutator mutator(static_cast<unsigned>(seed), max_len);
  std::mt19937_64 choose(seed ^ 0x9e3779b97f4a7c15ull);
  const auto start = std::chrono::steady_clock::now();
  unsigned long long done = 0;
  for (; done < runs; ++done) {
    if (max_time > 0 && (done & 255) == 0 &&
        std::chrono::steady_clock::now() - start >= std::chrono::seconds(max_time))
      break;
    auto input = mutator.mutate(pool[choose() % pool.size()], pool);
    if (run(input, static_cast<unsigned>(timeout)) && pool.size() < 100000) pool.push_back(std::move(input));
  }
  std::size_t edges = 0;
  for (const auto s : g_seen) edges += s != 0;
  std::printf("fuzz: %llu inputs after %zu seeds, %zu kept, %zu edges\n", done, seeds, pool.size() - seeds, edges);
  return 0;
}
