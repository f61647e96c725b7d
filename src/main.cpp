#include <malloc.h>

#include <csignal>

#include "lib/run.hpp"
#include "platform/shell/engine_heap.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "platform/util/secret.hpp"

int main() {
  // The libraries have started, the web engine on the C heap: the environment is the given one again.
  halvek::shell::give_back_environment();
  halvek::shell::choose_engine_collector();
  // Keys and phrases pass through this process: no core file, no reading of its memory.
  halvek::util::forbid_core_dumps();
  // Before any thread: the database engine's freed memory is wiped from its first allocation on.
  halvek::sqlite::initialize_engine();
  // glibc would keep an arena per busy thread, each holding on to the peak of large answers.
  mallopt(M_ARENA_MAX, 2);
  // A write past the file-size limit then fails with the engine's error instead of killing us.
  std::signal(SIGXFSZ, SIG_IGN);
  halvek::run();
}
