/*
 * Turns the JSON arguments of the dialog plug-in's commands into option structs and builds the
 * answers sent back. Each parser wraps args in an Args named "plugin:dialog|<command>" and reads
 * the fields in a fixed order. It stops at the first bad one with that command's error text. The
 * other functions turn options into GTK file patterns, a dialog's starting folder, name or file,
 * and the picked paths answer.
 */
#include "platform/plugins/dialog_options.hpp"

#include <cctype>
#include <filesystem>
#include <system_error>
#include <type_traits>

#include "platform/invoke/command.hpp"
#include "platform/json/record.hpp"
#include "platform/util/try.hpp"

namespace halvek::plugins {
namespace {

// A missing key, a null value or args that are not an object all read as false. Only a present
// value of another type is an error.
std::expected<bool, std::string> opt_flag(const Args& in, const Json& args, std::string_view key) {
  if (!args.is_object()) return false;
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return false;
  auto b = json::read_bool(*it);
  if (!b) return std::unexpected(in.invalid(key, b.error()));
  return *b;
}

}  // namespace

// The record is named "DialogFilter" and has two fields, name and extensions. The errors for bad
// filters use these names, for example "expected struct DialogFilter".
HALVEK_JSON_RECORD(FileFilter, "DialogFilter", Keyed, json::field<&FileFilter::name>("name"),
                   json::field<&FileFilter::extensions>("extensions"));

namespace {

// Extensions lose their leading dots; one left empty is dropped.
std::expected<FileFilter, std::string> read_filter(const Json& v) {
  HALVEK_TRY(filter, json::read_record<FileFilter>(v));
  // Erasing up to find_first_not_of removes every leading dot. For an extension made only of dots
  // that position is npos, so the whole string is erased and dropped. Example: "..json" becomes
  // "json", and "." is removed.
  std::erase_if(filter.extensions, [](std::string& ext) {
    ext.erase(0, ext.find_first_not_of('.'));
    return ext.empty();
  });
  return filter;
}

}  // namespace

std::expected<FileDialogOptions, std::string> parse_file_dialog_options(std::string_view command, const Json& args) {
  const std::string name = "plugin:dialog|" + std::string(command);
  const std::optional<Json> holder(args);
  const Args in(name, holder);
  FileDialogOptions o;
  HALVEK_TRY(title, in.opt_text("title"));
  o.title = std::move(title);
  HALVEK_TRY(default_path, in.opt_text("defaultPath"));
  o.default_path = std::move(default_path);
  HALVEK_TRY(multiple, opt_flag(in, args, "multiple"));
  HALVEK_TRY(directory, opt_flag(in, args, "directory"));
  o.multiple = multiple;
  o.directory = directory;
  if (args.is_object()) {
    // A null filters value counts as absent. One bad filter fails the whole call, so no partial
    // list is returned.
    if (auto it = args.find("filters"); it != args.end() && !it->is_null()) {
      if (!it->is_array()) return std::unexpected(in.invalid("filters", json::invalid_type(*it, "a sequence")));
      for (const auto& f : *it) {
        auto filter = read_filter(f);
        if (!filter) return std::unexpected(in.invalid("filters", filter.error()));
        o.filters.push_back(std::move(*filter));
      }
    }
  }
  return o;
}

std::expected<MessageOptions, std::string> parse_message_options(std::string_view command, const Json& args) {
  const std::string name = "plugin:dialog|" + std::string(command);
  const std::optional<Json> holder(args);
  const Args in(name, holder);
  MessageOptions o;
  HALVEK_TRY(message, in.text("message"));
  o.message = std::move(message);
  HALVEK_TRY(title, in.opt_text("title"));
  o.title = std::move(title);
  HALVEK_TRY(ok, in.opt_text("okLabel"));
  o.ok_label = std::move(ok);
  HALVEK_TRY(cancel, in.opt_text("cancelLabel"));
  o.cancel_label = std::move(cancel);
  HALVEK_TRY(kind, in.opt_text("kind"));
  // An absent kind leaves the default Info. Any other text is refused, even a different letter
  // case.
  if (kind) {
    if (*kind == "info")
      o.kind = MessageKind::Info;
    else if (*kind == "warning")
      o.kind = MessageKind::Warning;
    else if (*kind == "error")
      o.kind = MessageKind::Error;
    else
      return std::unexpected(in.invalid("kind", "unknown variant, expected one of `info`, `warning`, `error`"));
  }
  return o;
}

// Letters become a two-case bracket class. The glob characters are bracketed so they match only
// themselves, and anything else is copied as is. Example: "a*" gives "*.[aA][*]". Only "*" on its
// own stays a wildcard.
std::string extension_pattern(std::string_view extension) {
  if (extension == "*") return "*";
  std::string out = "*.";
  for (char c : extension) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      out += '[';
      out += static_cast<char>(std::tolower(u));
      out += static_cast<char>(std::toupper(u));
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      out += '[';  // taken literally
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

DialogStart plan_dialog_start(const std::optional<std::string>& default_path, bool save) {
  DialogStart start;
  if (!default_path || default_path->empty()) return start;
  const std::filesystem::path p(*default_path);
  std::error_code ec;
  if (!p.is_absolute()) {
    // A bare name ("halvek.db") is what the save dialog proposes; open has nothing to select.
    if (save) start.name = p.filename().string();
    return start;
  }
  // The error_code overloads make a filesystem error read as false instead of throwing.
  if (std::filesystem::is_directory(p, ec)) {
    start.folder = p.string();
    return start;
  }
  // The folder is set only when the parent exists, but a save still proposes the name. For
  // example, "/no/such/dir/x.db" gives just the name "x.db".
  if (std::filesystem::is_directory(p.parent_path(), ec)) start.folder = p.parent_path().string();
  if (save)
    start.name = p.filename().string();
  else if (std::filesystem::exists(p, ec))
    start.file = p.string();
  return start;
}

std::string save_dialog_folder(const std::optional<std::string>& documents, const std::string& home) {
  std::error_code ec;
  if (documents && !documents->empty() && std::filesystem::is_directory(*documents, ec)) return *documents;
  return home;
}

Json picked_answer(const std::vector<std::string>& paths, bool multiple) {
  if (paths.empty()) return nullptr;
  // Without multiple, only the first path is returned even when several were passed.
  if (!multiple) return paths.front();
  Json out = Json::array();
  for (const auto& p : paths) out.push_back(p);
  return out;
}

}  // namespace halvek::plugins
