#pragma once
// The dialog plug-in's arguments, read and checked before any GTK call, and the answer shapes.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"

namespace halvek::plugins {

using json::Json;

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for every file
};

struct FileDialogOptions {
  std::optional<std::string> title;
  std::vector<FileFilter> filters;
  bool multiple = false;   // open only
  bool directory = false;  // open only
  std::optional<std::string> default_path;
};

enum class MessageKind { Info, Warning, Error };

struct MessageOptions {
  std::string message;
  std::optional<std::string> title;
  MessageKind kind = MessageKind::Info;
  std::optional<std::string> ok_label;
  std::optional<std::string> cancel_label;
};

// `command` is "open", "save", "message", "ask" or "confirm"; errors name "plugin:dialog|<command>".
std::expected<FileDialogOptions, std::string> parse_file_dialog_options(std::string_view command, const Json& args);
std::expected<MessageOptions, std::string> parse_message_options(std::string_view command, const Json& args);

// A GTK file-filter pattern that matches the extension in any letter case: "db" -> "*.[dD][bB]".
std::string extension_pattern(std::string_view extension);

// Where a dialog starts, from its defaultPath: a folder to show, a name to propose (save) or a
// file to select (open).
struct DialogStart {
  std::optional<std::string> folder;
  std::optional<std::string> name;
  std::optional<std::string> file;
};
DialogStart plan_dialog_start(const std::optional<std::string>& default_path, bool save);

// Where a save dialog starts when its defaultPath names no folder: the user's documents folder
// when it is a directory, else the home directory; never the working directory the program was
// started in, nor the program's hidden data directory.
std::string save_dialog_folder(const std::optional<std::string>& documents, const std::string& home);

// null when nothing was picked; one path, or (open with multiple) the list.
Json picked_answer(const std::vector<std::string>& paths, bool multiple);

}  // namespace halvek::plugins
