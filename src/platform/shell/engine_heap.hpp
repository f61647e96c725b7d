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
// engine's own processes see the environment they were given.
namespace halvek::shell {

void give_back_environment() noexcept;

}  // namespace halvek::shell
