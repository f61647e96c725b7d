// A small engine for LLVMFuzzerTestOneInput targets, built with g++: runs every file of the
// corpus directories given, then mutated inputs (bit flips, byte edits, cuts, copies, splices
// and syntax tokens). Inputs that reach new code are kept when the target is compiled with
// -fsanitize-coverage=trace-pc. A crash, sanitizer report, leak or hang writes the input to
// crash-<n> in the working directory.
//
//   halvek_fuzz_json [-runs=N] [-max_total_time=S] [-seed=N] [-max_len=N] [-timeout=S] DIR...
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" void __sanitizer_set_death_callback(void (*)()) __attribute__((weak));
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*)) __attribute__((weak));
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace {

// Edge coverage: the instrumented code calls this at every basic block.
constexpr std::size_t kMapSize = 1 << 16;
alignas(64) std::uint8_t g_map[kMapSize];
std::uintptr_t g_prev = 0;
bool g_collect = false;

}  // namespace

// Called at every basic block: kept free of sanitizer checks, which would cost more than the hook.
extern "C" __attribute__((no_sanitize("address", "undefined"))) void __sanitizer_cov_trace_pc() {
  if (!g_collect) return;
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  const std::size_t slot = ((pc >> 1) ^ g_prev) & (kMapSize - 1);
  g_prev = pc;
  if (g_map[slot] < 255) ++g_map[slot];
}

// g++ links UndefinedBehaviorSanitizer as a runtime of its own, which does not call the death
// callback set below: it aborts instead, and the SIGABRT handler writes the input.
extern "C" const char* __ubsan_default_options() { return "abort_on_error=1:print_stacktrace=1"; }

namespace {

// The input being run, for the crash file.
const std::vector<std::uint8_t>* g_current = nullptr;
std::atomic<int> g_crash_written{0};  // lock-free, so safe in a signal handler

// Writes the input once; false when another path (a sanitizer's report, a signal, the watchdog)
// has already begun to.
bool write_current() {
  if (g_crash_written.exchange(1) != 0) return false;
  char name[64];
  std::snprintf(name, sizeof name, "crash-%d", static_cast<int>(::getpid()));
  if (FILE* f = std::fopen(name, "wb")) {
    if (g_current != nullptr) std::fwrite(g_current->data(), 1, g_current->size(), f);
    std::fclose(f);
  }
  const char msg[] = "fuzz: the failing input is in crash-<pid>\n";
  (void)!::write(2, msg, sizeof msg - 1);
  return true;
}

void on_signal(int sig) {
  write_current();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Hangs: a watchdog thread aborts when one input has used more than the limit of the fuzzing
// thread's CPU time (a starved process on a busy machine is no hang), or has run ten times the
// limit in wall-clock time (a wait that never ends).
std::atomic<std::int64_t> g_input_started{0};  // steady-clock nanoseconds; 0 between inputs

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int64_t cpu_ns(clockid_t clock) {
  timespec ts{};
  if (::clock_gettime(clock, &ts) != 0) return 0;
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void watch(unsigned timeout, pthread_t fuzzing) {
  const std::int64_t limit = static_cast<std::int64_t>(timeout) * 1'000'000'000;
  clockid_t clock{};
  const bool have_cpu_clock = ::pthread_getcpuclockid(fuzzing, &clock) == 0;
  std::int64_t seen = 0;      // the input being timed (its start)
  std::int64_t cpu_seen = 0;  // the fuzzing thread's CPU time when it was first seen
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const std::int64_t started = g_input_started.load(std::memory_order_relaxed);
    if (started == 0) continue;
    const std::int64_t cpu = have_cpu_clock ? cpu_ns(clock) : 0;
    if (started != seen) {
      seen = started;
      cpu_seen = cpu;
    }
    const bool over_cpu = have_cpu_clock ? cpu - cpu_seen > limit : now_ns() - started > limit;
    if (over_cpu || now_ns() - started > 10 * limit) {
      // A fault found meanwhile is being reported (a slow report under load can outlast the
      // limit): that path writes the input and ends the process; aborting now would cut it off.
      if (!write_current()) return;
      const char msg[] = "fuzz: an input ran past the time limit\n";
      (void)!::write(2, msg, sizeof msg - 1);
      std::abort();
    }
  }
}

// Leaks: allocations and frees are counted while an input runs; when they differ, a leak check
// right after that input ties any leak to it.
std::atomic<std::int64_t> g_mallocs{0};
std::atomic<std::int64_t> g_frees{0};
bool g_count = false;

void on_malloc(const volatile void*, std::size_t) {
  if (g_count) g_mallocs.fetch_add(1, std::memory_order_relaxed);
}
void on_free(const volatile void* p) {
  if (g_count && p != nullptr) g_frees.fetch_add(1, std::memory_order_relaxed);
}

// Bucketed counts (1, 2, 3, 4-7, 8-15, ...) seen so far, per edge.
std::uint8_t g_seen[kMapSize];

constexpr std::uint8_t bucket_bit(unsigned n) {
  if (n <= 3) return static_cast<std::uint8_t>(1u << (n - 1));
  if (n < 8) return 1u << 3;
  if (n < 16) return 1u << 4;
  if (n < 32) return 1u << 5;
  if (n < 128) return 1u << 6;
  return 1u << 7;
}

constexpr auto kBucketBits = [] {
  std::array<std::uint8_t, 256> t{};
  for (unsigned n = 1; n < 256; ++n) t[n] = bucket_bit(n);
  return t;
}();

// Folds the map into what was seen and clears it, a word at a time: most of it is untouched.
__attribute__((no_sanitize("address", "undefined"))) bool fold_map() {
  bool fresh = false;
  auto* words = reinterpret_cast<std::uint64_t*>(g_map);
  for (std::size_t w = 0; w < kMapSize / 8; ++w) {
    if (words[w] == 0) continue;
    for (std::size_t i = w * 8; i < w * 8 + 8; ++i) {
      if (g_map[i] == 0) continue;
      const std::uint8_t b = kBucketBits[g_map[i]];
      if ((g_seen[i] & b) == 0) {
        g_seen[i] |= b;
        fresh = true;
      }
    }
    words[w] = 0;
  }
  return fresh;
}

// Leak checks that found nothing. A target that keeps caches allocates without freeing on many
// inputs; past a few quiet checks one more is allowed per 65536 inputs, and the check at exit
// remains.
int g_quiet_leak_checks = 0;
unsigned long long g_done = 0;

void check_leaks() {
  const std::int64_t mallocs = g_mallocs.exchange(0, std::memory_order_relaxed);
  const std::int64_t frees = g_frees.exchange(0, std::memory_order_relaxed);
  if (mallocs == frees || __lsan_do_recoverable_leak_check == nullptr) return;
  if (g_quiet_leak_checks >= 8 + static_cast<int>(g_done / 65536)) return;
  if (__lsan_do_recoverable_leak_check() != 0) {
    write_current();
    const char msg[] = "fuzz: the input leaked memory\n";
    (void)!::write(2, msg, sizeof msg - 1);
    std::_Exit(1);
  }
  ++g_quiet_leak_checks;
}

// Runs one input; true when it reached an edge or count bucket not seen before.
bool run(const std::vector<std::uint8_t>& input) {
  g_current = &input;
  g_prev = 0;
  g_input_started.store(now_ns(), std::memory_order_relaxed);
  g_count = true;
  g_collect = true;
  LLVMFuzzerTestOneInput(input.data(), input.size());
  g_collect = false;
  g_count = false;
  g_input_started.store(0, std::memory_order_relaxed);
  check_leaks();
  return fold_map();
}

const std::string_view kTokens[] = {"{",
                                    "}",
                                    "[",
                                    "]",
                                    "\"",
                                    ":",
                                    ",",
                                    "null",
                                    "true",
                                    "false",
                                    "0",
                                    "-1",
                                    "1e400",
                                    "-0",
                                    "1.5",
                                    "\\u0000",
                                    "\\ud800",
                                    "\\\"",
                                    "18446744073709551616",
                                    "9007199254740993",
                                    "\"a\":",
                                    "\"\"",
                                    "\n",
                                    " ",
                                    "=",
                                    "base64",
                                    "zstd",
                                    "result",
                                    "value",
                                    "jsonrpc",
                                    "untrusted comment: ",
                                    "trusted comment: ",
                                    "RWQ",
                                    "Ed",
                                    "abandon ",
                                    "zoo",
                                    "\xff",
                                    "\xc3\xa9"};

class Mutator {
 public:
  Mutator(unsigned seed, std::size_t max_len) : random_(seed), max_len_(max_len) {}

  void set_max_len(std::size_t n) { max_len_ = n; }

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
    if (flag(argv[i], "-runs=", runs) || flag(argv[i], "-max_total_time=", max_time) || flag(argv[i], "-seed=", seed) ||
        flag(argv[i], "-max_len=", max_len) || flag(argv[i], "-timeout=", timeout))
      continue;
    if (argv[i][0] == '-') {
      std::fprintf(stderr, "fuzz: unknown flag %s\n", argv[i]);
      return 2;
    }
    dirs.emplace_back(argv[i]);
  }
  for (const int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) ::signal(sig, on_signal);
  if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(+[] { (void)write_current(); });
  if (__sanitizer_install_malloc_and_free_hooks != nullptr)
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
  if (timeout > 0) std::thread(watch, static_cast<unsigned>(timeout), ::pthread_self()).detach();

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
  std::size_t longest_seed = 0;
  for (std::size_t i = 0; i < seeds; ++i) {
    longest_seed = std::max(longest_seed, pool[i].size());
    run(pool[i]);
  }

  // Inputs start no longer than the longest seed (at least 64 bytes) and may grow while no new
  // code is reached: long inputs cost time in every target and rarely reach more.
  std::size_t len_limit = std::min<std::size_t>(max_len, std::max<std::size_t>(longest_seed, 64));
  Mutator mutator(static_cast<unsigned>(seed), len_limit);
  std::mt19937_64 choose(seed ^ 0x9e3779b97f4a7c15ull);
  const auto start = std::chrono::steady_clock::now();
  auto next_report = start + std::chrono::seconds(60);
  unsigned long long done = 0;
  unsigned long long since_new = 0;
  const auto edges = [] {
    std::size_t n = 0;
    for (const auto s : g_seen) n += s != 0;
    return n;
  };
  const auto seconds = [&start] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (; done < runs; ++done) {
    g_done = done;
    if ((done & 255) == 0) {
      const auto now = std::chrono::steady_clock::now();
      if (max_time > 0 && now - start >= std::chrono::seconds(max_time)) break;
      if (now >= next_report) {
        next_report = now + std::chrono::seconds(60);
        std::fprintf(stderr, "fuzz: %llu inputs, %zu kept, %zu edges, length limit %zu, %.0f s, %.0f inputs/s\n", done,
                     pool.size() - seeds, edges(), len_limit, seconds(), static_cast<double>(done) / seconds());
      }
    }
    auto input = mutator.mutate(pool[choose() % pool.size()], pool);
    if (run(input)) {
      since_new = 0;
      if (pool.size() < 100000) pool.push_back(std::move(input));
    } else if (++since_new >= 20000 && len_limit < max_len) {
      since_new = 0;
      len_limit = std::min<std::size_t>(max_len, len_limit + std::max<std::size_t>(8, len_limit / 4));
      mutator.set_max_len(len_limit);
    }
  }
  std::printf("fuzz: %llu inputs after %zu seeds, %zu kept, %zu edges, %.0f s\n", done, seeds, pool.size() - seeds,
              edges(), seconds());
  return 0;
}
