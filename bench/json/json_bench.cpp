// Reading JSON objects of many keys, the keys in a scrambled order: json::parse of an object
// of n keys against json::parse of an array of the same n values (baseline: the library's own
// linear path, same text less the keys), the library's ordered_json on the same object, and the
// update manifest reader over a manifest with n platform keys. The ratio stays about flat as n grows when an object
// costs n log n; with a linear key search it grows with n.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/plugins/update_manifest.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::string key_of(int i, int n) { return "key-" + std::to_string((static_cast<long long>(i) * 7919 + 13) % n); }

std::string object_text(int n) {
  std::string s = "{";
  for (int i = 0; i < n; ++i) {
    if (i > 0) s += ',';
    s += '"' + key_of(i, n) + "\":" + std::to_string(i);
  }
  return s + "}";
}

std::string array_text(int n) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) {
    if (i > 0) s += ',';
    s += std::to_string(i);
  }
  return s + "]";
}

std::string manifest_text(int n) {
  std::string s = R"({"version":"9.9.9","notes":"","pub_date":"2026-01-01T00:00:00Z","platforms":{)";
  for (int i = 0; i < n; ++i) {
    if (i > 0) s += ',';
    s += '"' + key_of(i, n) + R"(":{"signature":"s","url":"https://example.invalid/x"})";
  }
  return s + "}}";
}

// Best of `runs` wall times of `f`, in milliseconds.
template <class F>
double best_ms(int runs, F&& f) {
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    const auto start = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::printf("json::parse of an object of n keys (scrambled order) vs an array of the same n values\n");
  std::printf("(and the library's ordered_json, a linear key search, on the same object up to 20,000 keys)\n");
  std::printf("%8s %12s %12s %8s %16s %8s\n", "n", "object ms", "array ms", "ratio", "ordered_json ms", "ratio");
  for (const int n : {5000, 10000, 20000, 40000, 100000}) {
    const std::string object = object_text(n);
    const std::string array = array_text(n);
    const double o = best_ms(runs, [&] {
      if (!halvek::json::parse(object)) std::abort();
    });
    const double a = best_ms(runs, [&] {
      if (!halvek::json::parse(array)) std::abort();
    });
    if (n <= 20000) {
      const double linear = best_ms(1, [&] {
        if (nlohmann::ordered_json::parse(object).size() != static_cast<std::size_t>(n)) std::abort();
      });
      std::printf("%8d %12.2f %12.2f %8.2f %16.2f %8.2f\n", n, o, a, o / a, linear, linear / a);
    } else {
      std::printf("%8d %12.2f %12.2f %8.2f %16s %8s\n", n, o, a, o / a, "-", "-");
    }
  }
  std::printf("\nupdate manifest of n platform keys vs json::parse of an array of n values\n");
  std::printf("%8s %12s %12s %8s\n", "n", "manifest ms", "array ms", "ratio");
  for (const int n : {5000, 50000}) {
    const std::string manifest = manifest_text(n);
    const std::string array = array_text(n);
    const double m = best_ms(runs, [&] { (void)halvek::plugins::parse_update_manifest(manifest, "linux", "x86_64"); });
    const double a = best_ms(runs, [&] {
      if (!halvek::json::parse(array)) std::abort();
    });
    std::printf("%8d %12.2f %12.2f %8.2f\n", n, m, a, m / a);
  }
  return 0;
}
