#pragma once
// The web engine on the C heap in the window program. The engine's own allocator keeps freed
// blocks as they were: the copies it makes of the page's messages and of the answers (a key, a
// phrase, a wallet's secret) would stay in its free memory for as long as the program runs. On
// the C heap they go through the program's wiping free instead.
//
// The engine chooses its heap from the environment while the libraries start, before main. A
// step that runs before any library's (the executable's pre-initialisation) puts the engine's
// variable in the environment the libraries start with, in the place of one entry;
// give_back_environment() puts that entry back, first thing in main, so the program and the
// engine's own processes see the environment they were given (with the collector below).
namespace halvek::shell {

void give_back_environment() noexcept;

// The page stays open all day and each page visit leaves a graph behind (elements, grids, the
// native memory they hold). A generational collector moves what outlived one young collection
// into its old generation and collects that only once it has grown to several times the young
// one, so the web process climbs for as long as the user moves between pages. The web process
// collects its whole heap every time instead. Set in the environment the engine's processes are
// started with, unless whoever started the program chose; call before any thread starts.
void choose_engine_collector() noexcept;

}  // namespace halvek::shell
