#pragma once
// What both benchmark programs share: the page probe and the report of one run.
#include <dirent.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

// Injected after everything else: reports the first painted frame after load, then 1000
// sequential invocations through whatever bridge the page has.
inline const char* kProbe = R"JS((() => {
  if (window.top !== window) return;
  const report = (m) => window.webkit.messageHandlers.bench.postMessage(JSON.stringify(m));
  const call = window.__HALVEK__
    ? () => window.__HALVEK__.invoke("logout")
    : async () => JSON.parse(await window.webkit.messageHandlers.halvek.postMessage(JSON.stringify({ cmd: "logout", args: {} }))).ok;
  addEventListener("load", () => requestAnimationFrame(() => requestAnimationFrame(async () => {
    report({ painted: true });
    await new Promise((r) => setTimeout(r, 1500));
    report({ rtt_begin: true });
    const start = performance.now();
    for (let i = 0; i < 1000; i++) {
      await call();
    }
    const total = performance.now() - start;
    report({ mean_ms: total / 1000 });
    await new Promise((r) => setTimeout(r, 2000));
    report({ idle: true });
  })));
})();)JS";

// The login benchmarks' probe: reports the first frame painted with the login card on it
// (a frame callback queued from inside a frame callback runs after that frame was drawn).
inline const char* kCardProbe = R"JS((() => {
  if (window.top !== window) return;
  const report = (m) => window.webkit.messageHandlers.bench.postMessage(JSON.stringify(m));
  const card = '[data-testid="login-card"]';
  // Where the page's time went, in ms since its navigation began: the page's own file, the marks
  // the interface sets (its bundle evaluated, its texts loaded), the card in the document, the
  // frame that drew it and the painted card.
  const phases = () => {
    const nav = performance.getEntriesByType("navigation")[0];
    const out = { page_ms: nav ? nav.responseEnd : null };
    for (const m of performance.getEntriesByType("mark")) out[m.name] = m.startTime;
    out.card_ms = performance.now();
    return out;
  };
  // Afterwards every change of the background: a canvas added or taken away.
  const watchCanvas = (had) => {
    new MutationObserver(() => {
      const has = !!document.querySelector("canvas");
      if (has !== had) report({ fluid: (had = has) });
    }).observe(document, { childList: true, subtree: true });
  };
  const marks = {};
  const painted = () => {
    marks.card_dom_ms = performance.now();
    requestAnimationFrame(() => {
      marks.frame_ms = performance.now();
      requestAnimationFrame(() => {
        const canvas = !!document.querySelector("canvas");
        const f = document.activeElement?.matches("input") ? document.activeElement.getBoundingClientRect() : null;
        const field = f && { x: f.left, y: f.top, width: f.width, height: f.height };
        report({ card: true, canvas, field, phases: { ...marks, ...phases() } });
        watchCanvas(canvas);
      });
    });
  };
  if (document.querySelector(card)) return painted();
  const seen = new MutationObserver(() => {
    if (!document.querySelector(card)) return;
    seen.disconnect();
    painted();
  });
  seen.observe(document, { childList: true, subtree: true });
})();)JS";

// How a run ends: "full" measures start-up, round trips and memory; "card" ends at the painted
// login card; "idle" reports the painted card and keeps running for the caller to watch.
inline std::string mode() {
  const char* m = std::getenv("HALVEK_BENCH_MODE");
  return m ? m : "full";
}

inline std::int64_t monotonic_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline long rss_kb(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

inline int parent_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = all.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(all.substr(close + 2));
  char state;
  int ppid = -1;
  rest >> state >> ppid;
  return ppid;
}

// This process and every descendant (the web and network processes).
inline long tree_rss_kb(int root) {
  long total = rss_kb(root);
  DIR* dir = opendir("/proc");
  if (dir == nullptr) return total;
  while (dirent* e = readdir(dir)) {
    const int pid = std::atoi(e->d_name);
    if (pid <= 0 || pid == root) continue;
    for (int p = parent_of(pid), hops = 0; p > 1 && hops < 8; p = parent_of(p), ++hops)
      if (p == root) {
        total += rss_kb(pid);
        break;
      }
  }
  closedir(dir);
  return total;
}

// Arrival times of the page's bridge messages during the round-trip loop. The loop is sequential,
// so the gap between two arrivals is one whole round trip, measured at microsecond precision
// (the page's own clock is coarsened to a millisecond).
inline std::vector<std::int64_t>& arrivals() {
  static std::vector<std::int64_t> v;
  return v;
}
inline bool recording = false;

inline double median_gap_us() {
  const auto& a = arrivals();
  std::vector<std::int64_t> gaps;
  for (std::size_t i = 1; i < a.size(); ++i) gaps.push_back(a[i] - a[i - 1]);
  if (gaps.empty()) return 0;
  std::sort(gaps.begin(), gaps.end());
  return static_cast<double>(gaps[gaps.size() / 2]) / 1000.0;
}

// Dark pixels where the caret of an empty field stands: its left padding, inside the border.
// Read from the window on the screen, so a caret the engine has stopped in its hidden phase counts 0.
inline int caret_pixels(WebKitWebView* view, int x, int y, int width, int height) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
  if (window == nullptr || width < 32 || height < 12) return -1;
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, x + 4, y + 4, 24, height - 8);
  if (shot == nullptr) return -1;
  const int channels = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
  const guchar* px = gdk_pixbuf_get_pixels(shot);
  int dark = 0;
  for (int row = 0; row < gdk_pixbuf_get_height(shot); ++row)
    for (int col = 0; col < gdk_pixbuf_get_width(shot); ++col) {
      const guchar* p = px + row * stride + col * channels;
      if (p[0] + p[1] + p[2] < 3 * 80) ++dark;
    }
  g_object_unref(shot);
  return dark;
}

inline int field_number(const std::string& text, const char* key) {
  const auto at = text.find(std::string("\"") + key + "\":");
  return at == std::string::npos ? 0 : static_cast<int>(std::strtod(text.c_str() + at + std::strlen(key) + 3, nullptr));
}

// Registers the "bench" handler; prints one JSON line when the page is idle and ends the process.
// In "idle" mode SIGUSR1 prints the caret's dark pixels in the field focused when the card was painted.
inline void attach(WebKitWebView* view) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  // An emission hook runs before any handler, so it sees the bridge's messages in both programs.
  g_signal_add_emission_hook(
      g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER),
      g_quark_from_static_string("halvek"),
      +[](GSignalInvocationHint*, guint, const GValue*, gpointer) -> gboolean {
        if (recording) arrivals().push_back(monotonic_ns());
        return TRUE;
      },
      nullptr, nullptr);
  static std::int64_t painted_ns = 0;
  static std::string rtt;
  g_signal_connect(
      content, "script-message-received::bench",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
        gchar* s = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
        const std::string text = s;
        g_free(s);
        if (text.find("\"fluid\"") != std::string::npos) {
          std::printf("{\"fluid_ns\":%lld,\"page\":%s}\n", static_cast<long long>(monotonic_ns()), text.c_str());
          std::fflush(stdout);
        } else if (text.find("\"card\"") != std::string::npos) {
          static std::string card;
          card = text;
          if (mode() == "idle" && text.find("\"field\":{") != std::string::npos)
            g_unix_signal_add(
                SIGUSR1,
                +[](gpointer v) -> gboolean {
                  const auto field = card.substr(card.find("\"field\":{"));
                  std::printf("{\"caret_px\":%d}\n",
                              caret_pixels(WEBKIT_WEB_VIEW(v), field_number(field, "x"), field_number(field, "y"),
                                           field_number(field, "width"), field_number(field, "height")));
                  std::fflush(stdout);
                  return G_SOURCE_CONTINUE;
                },
                view);
          std::printf("{\"painted_ns\":%lld,\"page\":%s}\n", static_cast<long long>(monotonic_ns()), text.c_str());
          std::fflush(stdout);
          if (mode() == "card") std::_Exit(0);
        } else if (text.find("painted") != std::string::npos) {
          painted_ns = monotonic_ns();
        } else if (text.find("rtt_begin") != std::string::npos) {
          recording = true;
        } else if (text.find("mean_ms") != std::string::npos) {
          recording = false;
          rtt = text;
        } else if (text.find("idle") != std::string::npos) {
          std::printf("{\"painted_ns\":%lld,\"rss_kb\":%ld,\"median_gap_us\":%.1f,\"calls\":%zu,\"rtt\":%s}\n",
                      static_cast<long long>(painted_ns), tree_rss_kb(getpid()), median_gap_us(), arrivals().size(),
                      rtt.c_str());
          std::fflush(stdout);
          std::_Exit(0);
        }
      }),
      view);
  WebKitUserScript* script =
      webkit_user_script_new(mode() == "full" ? kProbe : kCardProbe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace bench
