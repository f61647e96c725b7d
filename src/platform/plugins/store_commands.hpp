#pragma once
// The key-value store plug-in's commands over a StoreRegistry: the page names a store file by
// `path` (a plain file name in the store directory) and works on the one shared instance.
#include <string_view>

#include "platform/invoke/command.hpp"

namespace halvek::plugins {

// `command` is the plug-in command ("get", "set", ...); `args` its JSON object. Any thread.
Answer run_store_command(store::StoreRegistry& stores, std::string_view command, const Json& args);

}  // namespace halvek::plugins
