// The real start-up (plug-ins, command table, context thread, shell, bridge, dispatcher) with the
// benchmark probe attached to its web view.
#include "bench/shell/probe.hpp"
#include "lib/run.hpp"

int main() {
  halvek::StartSeams seams;
  seams.run_shell = [](halvek::shell::Builder&& builder, halvek::context::Context&& context) {
    halvek::shell::Options options;
    options.on_created = [](GtkWindow*, WebKitWebView* view) { bench::attach(view); };
    return std::move(builder).run(std::move(context), std::move(options));
  };
  return halvek::start(seams);
}
