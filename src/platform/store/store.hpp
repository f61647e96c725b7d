#pragma once
// The key-value store file ("store.json"): one in-memory JSON object per file, shared by the
// page's store commands and the core's readers, so the core sees a value the page has set even
// before it was saved. Thread-safe.
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/json/json.hpp"

namespace halvek::store {

using json::Json;

class Store {
 public:
  // Loads `file` if it exists (an absent file is an empty store). A damaged file (not a regular
  // file, too large, not a JSON object) is renamed aside and the store starts empty, with a
  // notice saying so; a file that cannot be read fails with a message of our own.
  static std::expected<std::shared_ptr<Store>, std::string> open(std::filesystem::path file);

  // The text about a damaged file that `open` set aside, once; none afterwards.
  std::optional<std::string> take_notice();

  std::optional<Json> get(const std::string& key) const;
  void set(const std::string& key, Json value);
  bool has(const std::string& key) const;
  bool remove(const std::string& key);
  void clear();
  std::vector<std::string> keys() const;
  std::vector<Json> values() const;
  std::vector<std::pair<std::string, Json>> entries() const;
  std::size_t length() const;

  // Writes the file atomically (temporary file, then rename); the directory is made 0700.
  std::expected<void, std::string> save() const;
  // Replaces the memory contents with the file's; a damaged file fails and changes nothing.
  std::expected<void, std::string> reload();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit Store(std::filesystem::path path) : path_(std::move(path)) {}
  struct ReadFailure {
    std::string text;
    bool damaged;  // the file is there but is no store file; else it could not be read
  };
  static std::expected<Json, ReadFailure> read_file(const std::filesystem::path& file);

  std::filesystem::path path_;
  mutable std::mutex mutex_;
  // Serialises whole saves, so an older snapshot never replaces a newer one.
  mutable std::mutex save_mutex_;
  Json data_ = Json::object();
  std::optional<std::string> notice_;
};

// One Store per file name inside one directory.
class StoreRegistry {
 public:
  explicit StoreRegistry(std::filesystem::path directory) : directory_(std::move(directory)) {}
  // `name` is a plain file name ("store.json"); separators and ".." are refused.
  std::expected<std::shared_ptr<Store>, std::string> open(const std::string& name);
  // The instance of `name` if one was opened in this run; never touches the disk.
  std::shared_ptr<Store> find(const std::string& name);
  const std::filesystem::path& directory() const { return directory_; }

 private:
  std::filesystem::path directory_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::shared_ptr<Store>>> stores_;
};

// $XDG_DATA_HOME/<identifier> (or ~/.local/share/<identifier>).
std::filesystem::path default_directory(const std::string& identifier);

}  // namespace halvek::store
