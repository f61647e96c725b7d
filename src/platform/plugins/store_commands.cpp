#include "platform/plugins/store_commands.hpp"

#include <string>

#include "platform/util/try.hpp"

namespace halvek::plugins {

Answer run_store_command(store::StoreRegistry& stores, std::string_view command, const Json& args) {
  const std::string name = "plugin:store|" + std::string(command);
  const std::optional<Json> holder(args);
  const Args in(name, holder);
  HALVEK_TRY(path, in.text("path"));

  if (command == "get_store") {
    // Answers the name while the store is open in this run, as the handle of the page's API.
    if (stores.find(path)) return Json(path);
    return Json(nullptr);
  }

  HALVEK_TRY(store, stores.open(path));
  // Null, or once the text about a damaged file that opening set aside, for the page to show.
  if (command == "load") {
    auto notice = store->take_notice();
    return notice ? Json(std::move(*notice)) : Json(nullptr);
  }
  if (command == "get") {
    HALVEK_TRY(key, in.text("key"));
    auto value = store->get(key);
    return value ? std::move(*value) : Json(nullptr);
  }
  if (command == "set") {
    HALVEK_TRY(key, in.text("key"));
    HALVEK_TRY(value, in.any("value"));
    store->set(key, std::move(value));
    return Json(nullptr);
  }
  if (command == "has") {
    HALVEK_TRY(key, in.text("key"));
    return Json(store->has(key));
  }
  if (command == "delete") {
    HALVEK_TRY(key, in.text("key"));
    return Json(store->remove(key));
  }
  // The store has no defaults, so reset and clear both leave it empty.
  if (command == "clear" || command == "reset") {
    store->clear();
    return Json(nullptr);
  }
  if (command == "save") {
    HALVEK_TRY_VOID(store->save());
    return Json(nullptr);
  }
  if (command == "reload") {
    HALVEK_TRY_VOID(store->reload());
    return Json(nullptr);
  }
  if (command == "keys") {
    Json out = Json::array();
    for (auto& k : store->keys()) out.push_back(std::move(k));
    return out;
  }
  if (command == "values") {
    Json out = Json::array();
    for (auto& v : store->values()) out.push_back(std::move(v));
    return out;
  }
  if (command == "entries") {
    Json out = Json::array();
    for (auto& [k, v] : store->entries()) out.push_back(Json::array({std::move(k), std::move(v)}));
    return out;
  }
  if (command == "length") return Json(store->length());
  return std::unexpected("store command `" + std::string(command) + "` is not supported");
}

}  // namespace halvek::plugins
