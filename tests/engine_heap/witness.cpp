// A library that notes the environment as it was while the libraries started.
#include <cstring>

extern char** environ;

namespace {

char seen[16384];

[[gnu::constructor]] void note_environment() {
  std::size_t used = 0;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::size_t n = std::strlen(*e);
    if (used + n + 2 > sizeof seen) break;
    std::memcpy(seen + used, *e, n);
    used += n;
    seen[used++] = '\n';
  }
}

}  // namespace

extern "C" const char* environment_at_library_start() { return seen; }
