// Prints the environment the libraries started with, then, after the program's first step in
// main, the one the program goes on with.
#include <cstdio>

#include "platform/shell/engine_heap.hpp"

extern char** environ;
extern "C" const char* environment_at_library_start();

int main() {
  halvek::shell::give_back_environment();
  std::printf("%s--\n", environment_at_library_start());
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) std::printf("%s\n", *e);
  return 0;
}
