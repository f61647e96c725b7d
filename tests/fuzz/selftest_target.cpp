// A target with a known fault, chosen by FAULT, behind inputs that start with 'Z': the engine
// must find it, fail, and leave the input behind. FAULT=slow has none: every input takes 20 ms of CPU time.
#include <time.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* env = std::getenv("FAULT");
  const std::string_view fault = env != nullptr ? env : "";
  if (fault == "slow") {
    // 20 ms of this thread's CPU time, so an input cut off by a stop goes on after it.
    const auto cpu_ms = [] {
      timespec ts{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
      return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
    };
    const double end = cpu_ms() + 20;
    while (cpu_ms() < end) __asm__ volatile("");
    return 0;
  }
  if (size < 2 || data[0] != 'Z') return 0;
  if (fault == "overflow") {
    char* p = new char[size];
    volatile char c = p[size];
    (void)c;
    delete[] p;
  } else if (fault == "leak") {
    auto* p = static_cast<std::uint8_t*>(std::malloc(size));
    std::memcpy(p, data, size);
    volatile std::uint8_t* kept = p;
    (void)kept;
  } else if (fault == "hang") {
    for (;;) __asm__ volatile("");
  } else if (fault == "undefined") {
    volatile int big = INT_MAX;
    volatile int sum = big + static_cast<int>(size);
    (void)sum;
  } else if (fault == "abort") {
    std::abort();
  }
  return 0;
}
