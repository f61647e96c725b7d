// Edge coverage for libFuzzer from g++'s -fsanitize-coverage=trace-pc, which libFuzzer no longer
// reads itself: the hook is linked with -Wl,--wrap=__sanitizer_cov_trace_pc and counts each
// (previous, current) block pair in a table registered as inline 8-bit counters.
#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* begin, std::uint8_t* end);
extern "C" void __sanitizer_cov_pcs_init(const std::uintptr_t* begin, const std::uintptr_t* end);

namespace {

constexpr std::size_t kSlots = 1 << 16;
alignas(64) std::uint8_t g_counters[kSlots];
// One {pc, flags} pair per counter; the slot's number stands for its pc.
std::uintptr_t g_pcs[2 * kSlots];
std::uintptr_t g_prev = 0;

__attribute__((constructor)) void register_counters() {
  for (std::size_t i = 0; i < kSlots; ++i) g_pcs[2 * i] = i + 1;
  __sanitizer_cov_8bit_counters_init(g_counters, g_counters + kSlots);
  __sanitizer_cov_pcs_init(g_pcs, g_pcs + 2 * kSlots);
}

}  // namespace

extern "C" __attribute__((no_sanitize("address", "undefined"))) void __wrap___sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  const std::size_t slot = ((pc >> 1) ^ g_prev) & (kSlots - 1);
  g_prev = pc;
  ++g_counters[slot];
}

// g++ also traces floating-point comparisons, which libFuzzer has no use for.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
