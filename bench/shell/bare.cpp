// The baseline: a bare GTK + WebKitGTK program that serves the same packed page over the same
// kind of scheme and answers every bridge message with {"ok":null} on the spot.
#include <optional>

#include "bench/shell/probe.hpp"
#include "platform/assets/assets.hpp"

namespace {

// Enough of the page's bridge for the page to start; every call answers null.
const char* kShim = R"JS((() => {
  const post = (m) => window.webkit.messageHandlers.halvek.postMessage(JSON.stringify(m));
  window.__HALVEK__ = {
    invoke: async (cmd, args = {}) => JSON.parse(await post({ cmd, args })).ok,
    listen: async () => () => {},
    emit: async () => {},
    dispatch: () => {},
  };
})();)JS";

// The "tiny page" baseline: a card and nothing else.
const char* kTinyPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Halvek</title></head>"
    "<body><div data-testid=\"login-card\" style=\"margin:20vh auto;width:360px;padding:24px;"
    "border:1px solid #ccc;border-radius:8px;font:16px sans-serif\">Halvek</div></body></html>";

// With HALVEK_BENCH_TINY set to any value, even an empty one, every path gets the inline card page
// as index.html with type text/html. Otherwise the path is looked up in the embedded assets, and
// an empty optional means nothing matched.
std::optional<halvek::assets::Asset> page(const char* path) {
  if (std::getenv("HALVEK_BENCH_TINY") != nullptr) {
    const std::string html(kTinyPage);
    return halvek::assets::Asset{"index.html", std::vector<unsigned char>(html.begin(), html.end()), "text/html"};
  }
  return halvek::assets::serve(halvek::assets::embedded(), path);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  auto asset = page(webkit_uri_scheme_request_get_path(request));
  // A miss gives an empty body, which still yields a valid zero-length stream and response.
  auto* body = new std::vector<unsigned char>(asset ? std::move(asset->bytes) : std::vector<unsigned char>());
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::vector<unsigned char>*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
  // The type falls back to text/plain, so the 404 case always has a type.
  const std::string type(asset ? asset->mime_type : "text/plain");
  // The status is 200 for a found asset and 404 otherwise, with the default reason phrase.
  webkit_uri_scheme_response_set_status(response, asset ? 200 : 404, nullptr);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // The same type is also sent as an explicit Content-Type header, alongside the response's
  // content-type setting.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The local references are dropped only after the request has been finished with the response.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

// Wires one context, one content manager and one view, then loads the page and runs the GTK main
// loop until the probe ends the process.
int main() {
  gtk_init(nullptr, nullptr);
  WebKitWebContext* ctx = webkit_web_context_new();
  const char* langs[] = {"en-US", nullptr};
  webkit_web_context_set_preferred_languages(ctx, langs);
  webkit_web_context_register_uri_scheme(ctx, "halvek", serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
  // The scheme is registered as both secure and CORS-enabled on the same context that serves it.
  webkit_security_manager_register_uri_scheme_as_secure(security, "halvek");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "halvek");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The handler name must match window.webkit.messageHandlers.halvek, which the shim posts to.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "halvek", nullptr);
  // Ignores the message and replies {"ok":null} at once, so the shim's invoke resolves to null for
  // every command. Returning TRUE marks the reply as given.
  g_signal_connect(content, "script-message-with-reply-received::halvek",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer) -> gboolean {
                     JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":null}");
                     webkit_script_message_reply_return_value(reply, answer);
                     g_object_unref(answer);
                     return TRUE;
                   }),
                   nullptr);
  // Injected at document start in the top frame, so __HALVEK__ exists before the page's own
  // scripts run.
  WebKitUserScript* shim = webkit_user_script_new(kShim, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, shim);
  webkit_user_script_unref(shim);

  // The view is built on this context and content manager, so both the scheme and the halvek
  // handler apply to it.
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 2048, 1080);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // The probe is attached before the load starts, so its document-start script and bench handler
  // are in place for the first page.
  bench::attach(view);
  webkit_web_view_load_uri(view, "halvek://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
}
