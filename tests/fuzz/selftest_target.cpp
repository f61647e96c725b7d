// A target with a known fault, chosen by FAULT, behind inputs that start with 'Z': the engine
// must find it, fail, and leave the input behind.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || data[0] != 'Z') return 0;
  const char* env = std::getenv("FAULT");
  const std::string_view fault = env != nullptr ? env : "";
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
