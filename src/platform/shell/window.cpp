// The GTK side of the shell: window, web view, the halvek: scheme, the script-message handler,
// navigation policy and automation. Everything here runs on the GTK main thread.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "platform/shell/bridge.hpp"
#include "platform/shell/languages.hpp"
#include "platform/shell/painting.hpp"
#include "platform/shell/shell.hpp"
#include "platform/shell/single_instance.hpp"
#include "platform/store/store.hpp"
#include "platform/util/secret.hpp"
#include "platform/util/try.hpp"

#ifndef HALVEK_AUTOMATION
#define HALVEK_AUTOMATION 0
#endif

namespace halvek::shell {
namespace {

constexpr bool kAutomationBuild = HALVEK_AUTOMATION != 0;
// The web process's memory budget: it starts handing memory back at a third of it and more
// firmly at half. It is never killed for going over.
constexpr guint kWebMemoryLimitMiB = 1536;

std::filesystem::path executable_path() {
  std::error_code ec;
  auto path = std::filesystem::canonical("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

// A loopback port bound for the life of the process and never listened on, so every connection
// to it is refused at once and no other program can take it.
std::expected<int, std::string> closed_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    const std::string error = std::strerror(errno);
    ::close(fd);
    return std::unexpected(error);
  }
  return ntohs(addr.sin_port);
}

// Why the engine's sandbox cannot start on this machine; nothing when it can. The engine runs
// the web process through bubblewrap and its D-Bus through xdg-dbus-proxy, at these fixed
// paths, and takes a missing one or forbidden namespaces for a web process that keeps dying.
std::optional<std::string> sandbox_unavailable() {
  for (const char* tool : {"/usr/bin/bwrap", "/usr/bin/xdg-dbus-proxy"})
    if (::access(tool, X_OK) != 0) return std::string(tool) + " is missing";
  const gchar* argv[] = {"/usr/bin/bwrap",
                         "--unshare-pid",
                         "--unshare-ipc",
                         "--unshare-uts",
                         "--unshare-user-try",
                         "--unshare-cgroup-try",
                         "--ro-bind",
                         "/",
                         "/",
                         "--dev",
                         "/dev",
                         "--proc",
                         "/proc",
                         "--",
                         "/bin/true",
                         nullptr};
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const gboolean ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr,
                                    nullptr, nullptr, &err, &status, &error);
  std::optional<std::string> why;
  if (!ran) {
    why = std::string("bubblewrap could not be run: ") + error->message;
    g_error_free(error);
  } else if (!g_spawn_check_wait_status(status, nullptr)) {
    std::string text = err != nullptr ? g_strstrip(err) : "";
    why = "bubblewrap cannot make namespaces here" + (text.empty() ? std::string() : ": " + text);
  }
  g_free(err);
  return why;
}

std::string special_dir(GUserDirectory which, const char* fallback) {
  if (const char* dir = g_get_user_special_dir(which); dir != nullptr && *dir == '/') return dir;
  return (std::filesystem::path(g_get_home_dir()) / fallback).string();
}

class AppHandleImpl final : public AppHandle {
 public:
  AppHandleImpl(EventHub& events, std::shared_ptr<store::StoreRegistry> stores)
      : events_(events), stores_(std::move(stores)) {}
  void emit(std::string_view event, const Json& payload) override { events_.emit(std::string(event), payload); }
  std::expected<std::shared_ptr<store::Store>, std::string> store(const std::string& name) override {
    return stores_->open(name);
  }

 private:
  EventHub& events_;
  std::shared_ptr<store::StoreRegistry> stores_;
};

class WindowControlImpl final : public WindowControl {
 public:
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  struct Press {
    guint button = 0;
    gint x_root = 0, y_root = 0;
    guint32 time = 0;
  };
  std::optional<Press> last_press;

  void minimize() override { gtk_window_iconify(window); }
  void maximize() override { gtk_window_maximize(window); }
  void toggle_maximize() override {
    if (gtk_window_is_maximized(window))
      gtk_window_unmaximize(window);
    else
      gtk_window_maximize(window);
  }
  void close() override { gtk_window_close(window); }
  bool is_maximized() override { return gtk_window_is_maximized(window); }
  void set_zoom(double level) override { webkit_web_view_set_zoom_level(view, level); }

  std::expected<void, std::string> start_dragging() override {
    if (!last_press) return std::unexpected(std::string("no button press to start dragging from"));
    // The page asks after a round trip; if the button is already up, a move now would grab a
    // pointer that no release will ever free.
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk_window));
    GdkModifierType mask{};
    gdk_window_get_device_position(gdk_window, gdk_seat_get_pointer(seat), nullptr, nullptr, &mask);
    const guint button_mask = last_press->button >= 1 && last_press->button <= 5
                                  ? static_cast<guint>(GDK_BUTTON1_MASK) << (last_press->button - 1)
                                  : 0;
    if ((mask & button_mask) == 0) return {};
    gtk_window_begin_move_drag(window, static_cast<gint>(last_press->button), last_press->x_root, last_press->y_root,
                               last_press->time);
    return {};
  }
};

// The engine's caret has no steady state of its own: with the toolkit's blinking turned off it either
// keeps asking for frames while the caret shows, or leaves the caret hidden, by the phase it stopped
// in. A caret whose blink period is days long shows from every start (focus, typing, a click) and
// costs nothing. Used where blinking is not wanted: the desktop turned it off, or the window is drawn
// in software, where every blink composites the page again (about a fifth of a core).
void keep_caret_steady_where_wanted(bool software_rendering) {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  gboolean blink = TRUE;
  g_object_get(settings, "gtk-cursor-blink", &blink, nullptr);
  if (blink && !software_rendering) return;
  // GTK's own fields multiply the period by up to three in an int.
  constexpr gint kDays = G_MAXINT / 3;
  g_object_set(settings, "gtk-cursor-blink", TRUE, "gtk-cursor-blink-time", kDays, nullptr);
}

class ShellApp {
 public:
  ShellApp(context::Context context, std::vector<std::unique_ptr<Plugin>> plugins, CommandHandler handler,
           AtOnceHandler at_once, Options options, std::unique_ptr<PrimaryInstance> instance, bool software_rendering)
      : context_(std::move(context)),
        plugins_(std::move(plugins)),
        at_once_(std::move(at_once)),
        options_(std::move(options)),
        automation_(kAutomationBuild && options_.automation),
        software_rendering_(software_rendering),
        token_(new_token()),
        events_(queue_, [this](const std::string& e, const Json& p) { deliver_event(e, p); }),
        stores_(std::make_shared<store::StoreRegistry>(store::default_directory(context_.config.identifier))),
        app_(std::make_shared<AppHandleImpl>(events_, stores_)),
        dispatcher_(std::move(handler)),
        instance_(std::move(instance)) {}

  std::expected<void, std::string> build() {
    if (context_.config.windows.empty()) return std::unexpected(std::string("the configuration declares no window"));
    const context::WindowConfig& wc = context_.config.windows.front();

    auto closed_port = closed_loopback_port();
    if (!closed_port) return std::unexpected("the web view's network could not be closed: " + closed_port.error());
    keep_caret_steady_where_wanted(software_rendering_);
    WebKitWebContext* web_context = make_web_context(*closed_port);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "halvek", nullptr))
      return std::unexpected(std::string("the script-message handler could not be registered"));
    g_signal_connect(content, "script-message-with-reply-received::halvek", G_CALLBACK(on_script_message), this);
    add_script(content, bridge_script(token_, software_rendering_));
    if (!options_.extra_user_script.empty()) add_script(content, options_.extra_user_script);

    WebKitSettings* settings = webkit_settings_new_with_settings(
        "javascript-can-access-clipboard", TRUE, "enable-developer-extras", FALSE, "enable-webgl", TRUE, nullptr);
    // is-controlled-by-automation can only be given at construction.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                         content, "settings", settings, "is-controlled-by-automation",
                                         automation_ ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    if (view_ == nullptr) return std::unexpected(std::string("the web view could not be created"));
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (window == nullptr) return std::unexpected(std::string("the window could not be created"));
    window_ = GTK_WINDOW(window);
    gtk_window_set_title(window_, wc.title.c_str());
    gtk_window_set_default_size(window_, static_cast<gint>(wc.width), static_cast<gint>(wc.height));
    gtk_window_set_decorated(window_, wc.decorations);
    gtk_window_set_resizable(window_, wc.resizable);
    gtk_window_set_deletable(window_, wc.closable);
    gtk_window_set_keep_above(window_, wc.always_on_top);
    gtk_window_set_keep_below(window_, wc.always_on_bottom);
    gtk_window_set_accept_focus(window_, wc.focusable);
    gtk_window_set_focus_on_map(window_, wc.focus);
    set_icon();
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_));
    // Runs before the window's children go: from here on nothing touches the web view, and the
    // answers and events still queued for the page are dropped.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       static_cast<ShellApp*>(self)->closed_ = true;
                       gtk_main_quit();
                     }),
                     this);
    control_.window = window_;
    control_.view = view_;

    bridge_ = std::make_unique<Bridge>(BridgeDeps{token_, wc.label, &context_, &queue_, &events_, &control_, app_,
                                                  plugin_pointers(),
                                                  [this](Invocation inv) { dispatcher_.submit(std::move(inv)); },
                                                  [this](std::string_view d) { return directory(d); }, at_once_});

    host_.window = window_;
    host_.app = app_;
    host_.stores = stores_;
    host_.executable = executable_path();
    for (auto& p : plugins_) {
      try {
        p->setup(host_);
      } catch (const std::exception& e) {
        return std::unexpected("plug-in " + std::string(p->name()) + " failed to set up: " + e.what());
      } catch (...) {
        return std::unexpected("plug-in " + std::string(p->name()) + " failed to set up");
      }
    }
    if (options_.on_created) options_.on_created(window_, view_);
    instance_->watch([this](const std::string& startup_id) { present(startup_id); });

    // "index.html" is the page; it is served at the origin's root so the interface's router
    // starts at "/".
    webkit_web_view_load_uri(view_, std::string(kAppUrl).c_str());
    if (wc.visible) {
      gtk_widget_show_all(window);
      if (wc.focus) gtk_window_present(window_);
    }
    return {};
  }

 private:
  std::vector<Plugin*> plugin_pointers() const {
    std::vector<Plugin*> out;
    for (const auto& p : plugins_) out.push_back(p.get());
    return out;
  }

  WebKitWebContext* make_web_context(int closed_port) {
    // Local storage (language, colour scheme) persists beside the store file.
    const auto data_dir = store::default_directory(context_.config.identifier) / "webview";
    const auto cache_dir = std::filesystem::path(g_get_user_cache_dir()) / context_.config.identifier / "webview";
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    // The page needs no network (the core does all network work, the page loads only halvek:),
    // yet the engine connects to a link's host before it asks whether it may go there. Every
    // http(s) connection of the web view goes to a local port that refuses it instead.
    const std::string proxy_uri = "http://127.0.0.1:" + std::to_string(closed_port);
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(proxy_uri.c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
    // One page that stays all day: no memory cache or back-forward pages to keep, and the web
    // process hands back caches and collects once it passes a third of kWebMemoryLimitMiB rather
    // than of the machine's memory.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, kWebMemoryLimitMiB);
    auto* ctx = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(data);
    webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    std::vector<std::string_view> names;
    for (const gchar* const* n = g_get_language_names(); *n != nullptr; ++n) names.emplace_back(*n);
    const auto tags = preferred_languages(names);
    std::vector<const gchar*> tag_ptrs;
    for (const auto& t : tags) tag_ptrs.push_back(t.c_str());
    tag_ptrs.push_back(nullptr);
    webkit_web_context_set_preferred_languages(ctx, tag_ptrs.data());

    // The page runs in namespaces of its own under a system-call filter; where that cannot be
    // had, the window still opens.
    if (auto why = sandbox_unavailable())
      std::fprintf(stderr, "the web view runs without its sandbox: %s\n", why->c_str());
    else
      webkit_web_context_set_sandbox_enabled(ctx, TRUE);

    webkit_web_context_register_uri_scheme(ctx, "halvek", on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_secure(security, "halvek");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "halvek");

    if (automation_) {
      webkit_web_context_set_automation_allowed(ctx, TRUE);
      g_signal_connect(ctx, "automation-started", G_CALLBACK(on_automation_started), this);
    }
    return ctx;
  }

  static void add_script(WebKitUserContentManager* content, const std::string& source) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  void set_icon() {
    const context::Icon& icon = context_.default_window_icon;
    if (icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4 || icon.width == 0) return;
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    gtk_window_set_icon(window_, pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  }

  // A later start asked for this window.
  void present(const std::string& startup_id) {
    if (closed_) return;
    gtk_window_deiconify(window_);
    if (startup_id.empty())
      gtk_window_present(window_);
    else
      gtk_window_set_startup_id(window_, startup_id.c_str());  // presents with the launch's time
  }

  std::string directory(std::string_view name) const {
    if (name == "Download") return special_dir(G_USER_DIRECTORY_DOWNLOAD, "Downloads");
    if (name == "Document") return special_dir(G_USER_DIRECTORY_DOCUMENTS, "Documents");
    if (name == "Home") return g_get_home_dir();
    if (name == "AppData") return store::default_directory(context_.config.identifier).string();
    return {};
  }

  void deliver_event(const std::string& event, const Json& payload) {
    if (closed_) return;
    // Events go to the app's page only.
    const char* uri = webkit_web_view_get_uri(view_);
    if (uri == nullptr || !is_app_uri(uri)) return;
    const std::string js =
        "window.__HALVEK__&&window.__HALVEK__.dispatch(" + json::dump(Json(event)) + "," + json::dump(payload) + ")";
    webkit_web_view_evaluate_javascript(view_, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self) {
    auto* app = static_cast<ShellApp*>(self);
    std::string text;
    if (jsc_value_is_string(value)) {
      gchar* s = jsc_value_to_string(value);
      text = s;
      util::secure_wipe(s, text.size());
      g_free(s);
    }
    const char* uri = webkit_web_view_get_uri(app->view_);
    webkit_script_message_reply_ref(reply);
    // Main thread, from the FIFO; possibly long after the page that asked has gone.
    app->bridge_->on_message(text, uri != nullptr ? uri : "", [app, reply](const std::string& reply_text) {
      // After the window closed the reply is left alone: the process is ending, and the page it
      // would go to is gone with the view.
      if (app->closed_) return;
      // The answer goes back as the reply's message text, which the page's bridge reads. A reply
      // value would have to be made in the engine's own script context, which it drops and
      // remakes after idle seconds; one made in any other context corrupts the engine's heap
      // ("pas panic ... free bit set") once large answers flow for a while. A text needs none.
      webkit_script_message_reply_return_error_message(reply, reply_text.c_str());
      webkit_script_message_reply_unref(reply);
    });
    // The request may carry a secret; the bridge keeps its own copies only as long as it needs them.
    util::secure_wipe(text);
    return TRUE;
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* app = static_cast<ShellApp*>(self);
    std::optional<assets::Asset> asset;
    if (GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr)) {
      const char* host = g_uri_get_host(uri);
      if (host != nullptr && std::string_view(host) == "localhost" && app->context_.assets != nullptr)
        asset = assets::serve(*app->context_.assets, g_uri_get_path(uri));
      g_uri_unref(uri);
    }
    guint status = 200;
    std::string_view mime;
    auto* body = new std::vector<unsigned char>();
    if (asset) {
      *body = std::move(asset->bytes);
      mime = asset->mime_type;
    } else {
      status = 404;
      mime = "text/plain";
      const std::string_view text = "not found";
      body->assign(text.begin(), text.end());
    }
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::vector<unsigned char>*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    const std::string type(mime);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    // fetch() sees only real headers; without this, WebAssembly streaming compilation refuses
    // the module for its missing application/wasm type.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri != nullptr && navigation_allowed(uri))
          webkit_policy_decision_use(decision);
        else
          webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        // The interface opens no windows and no links.
        webkit_policy_decision_ignore(decision);
        return TRUE;
      default:
        return FALSE;
    }
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<ShellApp*>(self)->events_.reset();
  }

  // The page's process died (the engine or its graphics driver crashed, or it went over its memory
  // limit). The core and its state live on here, so the interface is loaded again, unless the page
  // keeps dying: then the window stays empty rather than loop.
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    auto* app = static_cast<ShellApp*>(self);
    const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "went over its memory limit" : "crashed";
    const gint64 now = g_get_monotonic_time();
    constexpr gint64 kWindow = 60 * G_USEC_PER_SEC;
    constexpr int kMaxReloads = 3;
    if (now - app->reloads_since_ > kWindow) {
      app->reloads_since_ = now;
      app->reloads_ = 0;
    }
    if (app->reloads_ >= kMaxReloads) {
      std::fprintf(stderr, "the interface's web process %s again; not loading it again\n", why);
      return;
    }
    ++app->reloads_;
    std::fprintf(stderr, "the interface's web process %s; loading the interface again\n", why);
    // From the start page, as at start-up: the router's current path is no file of the origin.
    webkit_web_view_load_uri(view, std::string(kAppUrl).c_str());
  }

  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto* app = static_cast<ShellApp*>(self);
    if (event->type == GDK_BUTTON_PRESS)
      app->control_.last_press = WindowControlImpl::Press{event->button, static_cast<gint>(event->x_root),
                                                          static_cast<gint>(event->y_root), event->time};
    return FALSE;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    auto* app = static_cast<ShellApp*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app->context_.package.name.c_str());
    const auto& v = app->context_.package.version;
    webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                        static_cast<guint64>(v.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                       return static_cast<ShellApp*>(self)->view_;
                     }),
                     app);
  }

  context::Context context_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  Options options_;
  bool automation_;
  bool software_rendering_;
  std::string token_;
  MainQueue queue_;
  EventHub events_;
  std::shared_ptr<store::StoreRegistry> stores_;
  std::shared_ptr<AppHandle> app_;
  AtOnceHandler at_once_;
  Dispatcher dispatcher_;
  std::unique_ptr<PrimaryInstance> instance_;
  WindowControlImpl control_;
  PluginHost host_;
  std::unique_ptr<Bridge> bridge_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool closed_ = false;       // main thread only
  gint64 reloads_since_ = 0;  // web process restarts: main thread only
  int reloads_ = 0;
};

}  // namespace

Options options_from_arguments(std::span<const std::string> args) {
  Options options;
  for (const auto& arg : args) {
    if (arg == "--automation")
      options.automation = true;
    else if (arg == "--help" || arg == "-h")
      options.help = true;
    else if (arg == "--version")
      options.version = true;
    else if (!options.unknown)
      options.unknown = arg;
  }
  return options;
}

Options options_from_command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> args;
  std::size_t start = all.find('\0');  // skip the program name
  while (start != std::string::npos && start + 1 < all.size()) {
    const std::size_t end = all.find('\0', start + 1);
    args.emplace_back(all.data() + start + 1, (end == std::string::npos ? all.size() : end) - start - 1);
    start = end;
  }
  return options_from_arguments(args);
}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::at_once_handler(AtOnceHandler handler) {
  at_once_ = std::move(handler);
  return *this;
}

std::expected<int, std::string> Builder::run(context::Context context, Options options) && {
  auto usage = [&](std::FILE* to) {
    std::fprintf(to,
                 "Usage: %s [--help] [--version]\n"
                 "%s: Solana wallets, token accounts, mints and transfers in one window, kept in one\n"
                 "page-encrypted database file.\n\n"
                 "  --help     show this help and exit\n"
                 "  --version  show the version and exit\n",
                 context.package.library_name.c_str(), context.config.product_name.c_str());
  };
  if (options.unknown) {
    std::fprintf(stderr, "%s: unknown option '%s'\n", context.package.library_name.c_str(), options.unknown->c_str());
    usage(stderr);
    return 2;
  }
  if (options.help) {
    usage(stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s %s\n", context.package.library_name.c_str(), context.config.version.c_str());
    return 0;
  }
  // GTK would take every category from the environment; numbers must keep the "C" form so no
  // formatting anywhere writes a decimal comma into JSON or a message.
  // A large reply's text is a mapping of its own, given back whole when it is freed: a fixed
  // threshold keeps the allocator from raising it to the size of the last such block.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  gtk_disable_setlocale();
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  const bool software_rendering = prefer_cpu_painting_without_gpu();
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display"));
  if (!handler_) return std::unexpected(std::string("no command handler is installed"));

  // One window per store directory: a second one would fight the first over the database file.
  HALVEK_TRY(instance, claim_instance(store::default_directory(context.config.identifier)));
  if (instance == nullptr) {
    std::fprintf(stderr, "%s is already running: its window was brought forward\n", context.package.name.c_str());
    return 0;
  }

  PrimaryInstance* claimed = instance.get();
  // Lives until the process ends: command tasks on other threads may still hold its handle.
  auto* app = new ShellApp(std::move(context), std::move(plugins_), std::move(handler_), std::move(at_once_),
                           std::move(options), std::move(instance), software_rendering);
  HALVEK_TRY_VOID(app->build());
  // The end of a session (SIGTERM, or SIGINT and SIGHUP from a terminal) closes the windows as
  // their close button does, so the program ends through its usual exit.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(
        signal,
        +[](gpointer) -> gboolean {
          GList* windows = gtk_window_list_toplevels();
          for (GList* w = windows; w != nullptr; w = w->next) gtk_window_close(GTK_WINDOW(w->data));
          g_list_free(windows);
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  gtk_main();
  claimed->withdraw();
  return 0;
}

}  // namespace halvek::shell
