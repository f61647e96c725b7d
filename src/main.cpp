#include <csignal>

#include "lib/run.hpp"

int main() {
  // A write past the file-size limit then fails with the engine's error instead of killing us.
  std::signal(SIGXFSZ, SIG_IGN);
  halvek::run();
}
