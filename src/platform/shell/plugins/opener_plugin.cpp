/*
 * Opens URLs in the desktop's default handler and reveals files in a file manager, answering each
 * request asynchronously. A Pending holds the Respond and a fallback URI, and passes from callback
 * to callback until one of them answers and deletes it. A reveal first gets the session bus, then
 * asks the FileManager1 service to show the item. If there is no bus, or the call fails, the
 * reveal opens the parent folder through the same launch path that open_url uses.
 */
#include <gio/gio.h>

#include "platform/invoke/command.hpp"
#include "platform/plugins/opener_scope.hpp"
#include "platform/shell/plugin.hpp"

namespace halvek::shell {
namespace {

struct Pending {
  Respond respond;
  std::string uri;  // for reveal: the folder to open when no file manager answers on D-Bus
};

void on_launched(GObject*, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GError* error = nullptr;
  // Any launch failure, such as having no handler for the URI, answers with GLib's message.
  if (g_app_info_launch_default_for_uri_finish(result, &error)) {
    pending->respond(Json(nullptr));
  } else {
    pending->respond(
        std::unexpected(std::string("cannot open: ") + (error != nullptr ? error->message : "unknown error")));
    g_clear_error(&error);
  }
  // Both the open and the fallback paths end here, so this is where the Pending is freed.
  delete pending;
}

void launch(Pending* pending) {
  g_app_info_launch_default_for_uri_async(pending->uri.c_str(), nullptr, nullptr, on_launched, pending);
}

void on_show_items(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply != nullptr) {
    g_variant_unref(reply);
    pending->respond(Json(nullptr));
    delete pending;
    return;
  }
  // Any D-Bus failure, including no file manager on the bus or the 5000 ms call timeout, falls
  // back to opening the parent folder with the same Pending.
  g_clear_error(&error);
  launch(pending);
}

// Carries the Pending to the bus callback together with the file's own URI, while the Pending's
// uri holds the parent folder for the fallback.
struct Reveal {
  Pending* pending;
  std::string file_uri;
};

void on_session_bus(GObject*, GAsyncResult* result, gpointer data) {
  auto* reveal = static_cast<Reveal*>(data);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    launch(reveal->pending);
  } else {
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&items, "s", reveal->file_uri.c_str());
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &items, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_show_items, reveal->pending);
    // Drops the reference that g_bus_get_finish returned.
    g_object_unref(bus);
  }
  // Only the Reveal is freed here; the Pending passes on to on_show_items or on_launched.
  delete reveal;
}

std::string file_uri(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  // A path that GLib cannot turn into a URI gives an empty string.
  std::string out = uri != nullptr ? uri : "";
  g_free(uri);
  return out;
}

class OpenerPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }

  void invoke(const std::string& command, const Json& args, Respond respond) override {
    const std::string full = "plugin:opener|" + command;
    const std::optional<Json> holder(args);
    // Args takes the full command name and an optional Json, which is why the arguments are
    // wrapped in holder.
    const Args in(full, holder);
    if (command == "open_url") {
      auto url = in.text("url");
      if (!url) return respond(std::unexpected(url.error()));
      if (auto ok = plugins::check_open_url(*url); !ok) return respond(std::unexpected(ok.error()));
      launch(new Pending{std::move(respond), *url});
      return;
    }
    if (command == "reveal_item_in_dir") {
      auto path = in.text("path");
      if (!path) return respond(std::unexpected(path.error()));
      auto checked = plugins::check_reveal_path(*path);
      if (!checked) return respond(std::unexpected(checked.error()));
      // The parent folder's URI is stored for the fallback, and the file's own URI goes into the
      // ShowItems request.
      auto* pending = new Pending{std::move(respond), file_uri(checked->parent_path().string())};
      g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus, new Reveal{pending, file_uri(checked->string())});
      return;
    }
    respond(std::unexpected("opener command `" + command + "` is not supported"));
  }
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin() { return std::make_unique<OpenerPlugin>(); }

}  // namespace halvek::shell
