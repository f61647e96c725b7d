#include <malloc.h>

#include <csignal>

#include "lib/run.hpp"

int main() {
  // glibc would keep an arena per busy thread, each holding on to the peak of large answers.
  mallopt(M_ARENA_MAX, 2);
  // A write past the file-size limit then fails with the engine's error instead of killing us.
  std::signal(SIGXFSZ, SIG_IGN);
  halvek::run();
}
