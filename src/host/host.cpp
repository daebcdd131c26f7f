/*
 * Runs the desktop window: a GTK top-level holding one WebKit view whose page comes from the
 * embedded assets. Commands from the page enter through on_script_message, go to the router, and
 * are answered through a WebKitReply from whichever thread finishes. Events travel the other way
 * through EventSink, which hops to the main thread and evaluates a script. One HostState is shared
 * by the signal handlers, the scheme handlers and the plug-in commands. Closing takes two steps,
 * begin_close and then finish_close, so that the page can flush its save before the window is
 * destroyed and the main loop ends.
 */
#include "host/host.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <spdlog/spdlog.h>
#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <set>

#include "config/app_config.hpp"
#include "export/session.hpp"
#include "host/embedded_assets.hpp"
#include "host/event_script.hpp"
#include "host/main_loop.hpp"
#include "host/navigation.hpp"
#include "host/pinch.hpp"
#include "host/save_dialog_options.hpp"
#include "host/window_state.hpp"
#include "platform/folders.hpp"

#include <fmt/format.h>

namespace nuvra {

// Receives events from any thread and evaluates them in the page on the main
// thread, only for events the page listens to.
class EventSink {
 public:
  // Called while the window is being built. Until then view_ is null, and deliver drops events
  // whose turn comes on the main thread.
  void attach(WebKitWebView* view) { view_ = view; }
  // The set holds pairs, so one event may have several ids, and registering the same pair twice
  // changes nothing.
  void listen(const std::string& event, int64_t id) {
    std::lock_guard lock(mu_);
    listeners_.emplace(event, id);
  }
  void unlisten(const std::string& event, int64_t id) {
    std::lock_guard lock(mu_);
    listeners_.erase({event, id});
  }
  void clear() {
    std::lock_guard lock(mu_);
    listeners_.clear();
  }
  // Pairs sort by name and then by id, so the lowest possible id finds the first entry of an
  // event, if there is one. With {"a", 3} and {"b", 1} stored, "a" lands on {"a", 3}, while "aa"
  // lands on {"b", 1}, whose name differs, and gives false.
  bool has_listener(const std::string& event) {
    std::lock_guard lock(mu_);
    auto it = listeners_.lower_bound({event, INT64_MIN});
    return it != listeners_.end() && it->first == event;
  }
  void emit(const std::string& event, const json& payload) {
    deliver(event, event_dispatch_script(event, payload));
  }
  void emit_text(const std::string& event, std::string_view json_text) {
    deliver(event, json_text_dispatch_script(event, json_text));
  }
  // The script is built on the caller's thread, and only the evaluation waits for the main one.
  // Listeners are checked when the task runs, not when the event is emitted, so a page change in
  // between is taken into account. The task holds a plain this, so the sink must outlive queued
  // tasks.
  void deliver(const std::string& event, std::string script) {
    run_on_main([this, event, script = std::move(script)] {
      if (!view_ || !has_listener(event)) return;
      webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    });
  }

 private:
  // Not covered by mu_: deliver reads it inside its main-thread task.
  WebKitWebView* view_ = nullptr;
  std::mutex mu_;
  std::set<std::pair<std::string, int64_t>> listeners_;
};

// Both callbacks share ownership of the sink, and the caller gets it too, because the view it
// needs does not exist until run_host creates and attaches it.
HostSetup make_app_handle(AppPaths paths) {
  auto sink = std::make_shared<EventSink>();
  AppHandle app(
      std::move(paths), [sink](const std::string& e, const json& p) { sink->emit(e, p); },
      [sink](const std::string& e, std::string_view text) { sink->emit_text(e, text); });
  return {std::move(app), sink};
}

namespace {

// Answers one script message on the main thread, from whatever thread is done.
class WebKitReply final : public Reply {
 public:
  // Takes its own references, since the answer may come long after the signal handler that
  // supplied these pointers has returned.
  WebKitReply(WebKitScriptMessageReply* reply, JSCContext* ctx)
      : reply_(webkit_script_message_reply_ref(reply)), ctx_(JSC_CONTEXT(g_object_ref(ctx))) {}
  // do_resolve and do_reject set reply_ to null, so a pointer still here means nobody answered.
  // The page's promise would then stay pending for good; it gets an error instead. The references
  // are released on the main thread as well.
  ~WebKitReply() override {
    if (reply_) {
      auto* r = reply_;
      auto* c = ctx_;
      run_on_main([r, c] {
        webkit_script_message_reply_return_error_message(r, "Command was dropped without an answer");
        webkit_script_message_reply_unref(r);
        g_object_unref(c);
      });
    }
  }

 protected:
  void do_resolve(json value) override {
    // Clearing the members hands both references to the task below, which releases them, and tells
    // the destructor that there is nothing left to answer.
    auto* r = std::exchange(reply_, nullptr);
    auto* c = std::exchange(ctx_, nullptr);
    // Serialized here to keep that work off the main thread. JSON escapes control characters, so
    // the text has no NUL inside it and c_str() passes it on whole.
    std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    run_on_main([r, c, text = std::move(text)] {
      // Sent as JSON text and parsed by the bridge: WebKit's own conversion of
      // objects loses member order, which some answers fix.
      JSCValue* v = jsc_value_new_string(c, text.c_str());
      webkit_script_message_reply_return_value(r, v);
      g_object_unref(v);
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    });
  }
  void do_reject(std::string error) override {
    auto* r = std::exchange(reply_, nullptr);
    auto* c = std::exchange(ctx_, nullptr);
    run_on_main([r, c, error = std::move(error)] {
      webkit_script_message_reply_return_error_message(r, error.c_str());
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    });
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* ctx_;
};

// Gives a new Base64 text of 24 characters for each call. 18 bytes are a multiple of three, so 18
// / 3 * 4 = 24 and no "=" padding appears.
std::string random_nonce() {
  unsigned char raw[18];
  if (RAND_bytes(raw, sizeof raw) != 1) {
    for (auto& b : raw) b = static_cast<unsigned char>(g_random_int());
  }
  // EVP_EncodeBlock also writes a closing NUL, so 25 of the 32 bytes are used; the count it
  // returns leaves the NUL out.
  unsigned char out[32];
  int n = EVP_EncodeBlock(out, raw, sizeof raw);
  return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
}

// Continues after the inserted text, so a replacement that contains the searched text is not
// replaced again. The searched text must not be empty, since it would match at every position and
// the loop would not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) s.replace(pos, from.size(), to);
}

// Text for a double-quoted attribute value.
std::string html_attribute_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      // Each input character is looked at once, so the ampersands that the escapes bring in are
      // not escaped again: a&"b becomes a&amp;&quot;b.
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Answers a scheme request with status 200 and the given body. A null csp or allow_origin leaves
// that header out.
void finish_with(WebKitURISchemeRequest* request, std::string bytes, const std::string& mime, const char* csp,
                 const char* allow_origin = nullptr) {
  // The body moves to the heap because WebKit reads it after this function has returned. The
  // GBytes points into this string without copying it, and deletes it when its last reference
  // goes.
  auto* holder = new std::string(std::move(bytes));
  GBytes* gb = g_bytes_new_with_free_func(holder->data(), holder->size(),
                                          [](gpointer p) { delete static_cast<std::string*>(p); }, holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gb);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(gb)));
  webkit_uri_scheme_response_set_status(resp, 200, "OK");
  webkit_uri_scheme_response_set_content_type(resp, mime.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Content-Type", mime.c_str());
  soup_message_headers_append(h, "Cache-Control", "no-store");
  soup_message_headers_append(h, "X-Content-Type-Options", "nosniff");
  if (csp) soup_message_headers_append(h, "Content-Security-Policy", csp);
  if (allow_origin) soup_message_headers_append(h, "Access-Control-Allow-Origin", allow_origin);
  webkit_uri_scheme_response_set_http_headers(resp, h);  // takes ownership of h
  webkit_uri_scheme_request_finish_with_response(request, resp);
  // These drop the local references only; the response keeps the stream, and the stream keeps the
  // bytes, for as long as WebKit needs them.
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(gb);
}

// Fails the request with an error instead of sending a 404 response, so the page sees a failed
// load.
void finish_not_found(WebKitURISchemeRequest* request) {
  GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", webkit_uri_scheme_request_get_path(request));
  webkit_uri_scheme_request_finish_error(request, err);
  g_error_free(err);
}

// The state behind one run of the window. Signal handlers get its address as user data and plug-in
// commands capture it, so it must neither move nor go away while the main loop runs.
struct HostState {
  Router router;
  std::shared_ptr<EventSink> events;
  // router.plugins points at this member.
  PluginTable plugins;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WindowState win_state;
  std::filesystem::path state_file;
  HostOptions options;
  // The scale reported by the latest event of the current pinch, from which on_view_event works
  // out the next step.
  double pinch_scale = 1.0;
  // Set by the first request to close; later requests then do nothing.
  bool close_started = false;
  // Set once the window is about to be destroyed. The page's answer and the timeout both lead
  // there, and the flag lets only the first of them through.
  bool close_finished = false;
};

// The longest wait for the page's flush, in milliseconds.
constexpr guint kCloseFlushTimeoutMs = 2000;

// Serves the page's own files. HTML gets its placeholders filled in and a content security policy;
// other types go out as stored.
void serve_page(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = load_embedded_asset(path ? path : "/");
  if (!asset) {
    finish_not_found(request);
    return;
  }
  if (asset->mime == "text/html") {
    // A fresh nonce on every serve: only the document's own style element may apply.
    std::string nonce = random_nonce();
    // The document and the policy header below must carry the same nonce, or the browser refuses
    // the style element.
    replace_all(asset->bytes, config::kStyleNoncePlaceholder, nonce);
    replace_all(asset->bytes, config::kNoticeBasePlaceholder, html_attribute_text(config::notice_api_base()));
    std::string csp = config::content_security_policy(nonce);
    finish_with(request, std::move(asset->bytes), asset->mime, csp.c_str());
    return;
  }
  finish_with(request, std::move(asset->bytes), asset->mime, nullptr);
}

// The asset scheme serves files only below the data and cache folders.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* st = static_cast<HostState*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // The path is kept encoded so that it is decoded exactly once, below. A file named "a%20b"
  // arrives as "a%2520b" and comes out right; a second decoding would look for "a b".
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED_PATH, nullptr);
  std::string path;
  // A URI that does not parse, or a broken escape, leaves path empty, which is refused further
  // down.
  if (parsed) {
    char* unescaped = g_uri_unescape_string(g_uri_get_path(parsed), nullptr);
    if (unescaped) path = unescaped;
    g_free(unescaped);
    g_uri_unref(parsed);
  }
  std::error_code ec;
  // Resolves symbolic links and ".." first, so the folder check looks at where the file really is.
  // A path that does not exist sets ec.
  auto canon = std::filesystem::canonical(path, ec);
  // Compares whole path components, not text prefixes. For the root /d/app, /d/app/img/a.png gives
  // "img/a.png" and passes, while /d/app2/a.png gives "../app2/a.png" and is refused. A root that
  // cannot be resolved contains nothing.
  auto inside = [&](const std::filesystem::path& root) {
    auto r = std::filesystem::canonical(root, ec);
    if (ec) return false;
    auto rel = canon.lexically_relative(r);
    return !rel.empty() && *rel.begin() != "..";
  };
  const auto& paths = st->router.app.paths();
  // The order matters: ec still belongs to the requested file at this point, and inside()
  // overwrites it.
  if (path.empty() || ec || !std::filesystem::is_regular_file(canon) ||
      !(inside(paths.data_dir) || inside(paths.cache_dir))) {
    finish_not_found(request);
    return;
  }
  gchar* contents = nullptr;
  gsize len = 0;
  if (!g_file_get_contents(canon.c_str(), &contents, &len, nullptr)) {
    finish_not_found(request);
    return;
  }
  std::string bytes(contents, len);
  g_free(contents);
  gboolean uncertain = FALSE;
  // Guesses from both the name and the content, so a file without a telling extension can still
  // get a fitting type.
  gchar* type = g_content_type_guess(canon.c_str(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &uncertain);
  gchar* mime = g_content_type_get_mime_type(type);
  std::string m = mime ? mime : "application/octet-stream";
  g_free(mime);
  g_free(type);
  // The page reads the pixels of a picture it imported (a file pasted or
  // dropped from a file manager) to prepare it: only its own origin may.
  static const std::string page_origin = std::string(config::kInternalScheme) + "://localhost";
  finish_with(request, std::move(bytes), m, nullptr, page_origin.c_str());
}

// Entry point for the page's commands. Returning TRUE tells WebKit that the reply is taken care
// of, even if the answer comes later from another thread.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* st = static_cast<HostState*>(data);
  auto r = std::make_shared<WebKitReply>(reply, jsc_value_get_context(value));
  gchar* text = jsc_value_to_json(value, 0);
  // Stays empty when the value has no JSON form, which the router is told apart from an empty
  // text.
  std::optional<std::string_view> message;
  if (text) message = std::string_view(text);
  try {
    st->router.route_message(config::kMainWindowLabel, message, r);
  } catch (const std::exception& e) {
    // Nothing may unwind into WebKit: a call that fails this way (out of
    // memory, say) is answered and the host stays up.
    spdlog::error("command message failed: {}", e.what());
    r->reject(AppError::generic(e.what()).to_string());
  }
  // message is a view into this buffer, so the router must be done with it by the time
  // route_message returns.
  g_free(text);
  return TRUE;
}

// Recognises data URLs and blobs of the page's own origin, whatever the letter case:
// "DATA:image/png" matches, a blob of another origin does not.
bool is_page_made_file(std::string_view url) {
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(g_ascii_tolower(c));
    return out;
  };
  // A data URL can be many megabytes long, and the longer of the two prefixes has 23 characters,
  // so 32 are enough to compare. substr copes with shorter text, including none.
  std::string head = lower(url.substr(0, 32));
  return head.starts_with("data:") || head.starts_with("blob:nuvra://localhost/");
}

// Decides where the view may go. FALSE leaves the decision to WebKit's default handling, and TRUE
// means it was settled here.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
  std::string_view target = uri ? uri : "";
  // Limited to navigation in the view itself; a new window asked for with such a URL is refused
  // further down.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_page_made_file(target)) {
    // A file the page made itself (the save fallback's download link) is saved,
    // never shown: the view stays on the page.
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !navigation_guard_allows_url(target)) {
    // The app has one window: new windows are never opened, and the view never
    // leaves the application's own origins.
    spdlog::warn("navigation refused: {}", uri ? uri : "");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// Turns a touchpad pinch into scroll events with Ctrl held, the form in which browsers usually
// hand a pinch to a page. TRUE for the other phases keeps the gesture from WebKit's own handling.
gboolean on_view_event(GtkWidget* view, GdkEvent* ev, gpointer data) {
  if (ev->type != GDK_TOUCHPAD_PINCH) return FALSE;
  auto* st = static_cast<HostState*>(data);
  const GdkEventTouchpadPinch& pinch = ev->touchpad_pinch;
  if (pinch.phase == GDK_TOUCHPAD_GESTURE_PHASE_BEGIN) st->pinch_scale = 1.0;
  if (pinch.phase != GDK_TOUCHPAD_GESTURE_PHASE_UPDATE) return TRUE;
  // GDK reports the scale since the gesture began, while a scroll event needs the change since the
  // last one. Scales of 1.2 and then 1.5 give ratios of 1.2 and 1.25.
  const double ratio = pinch.scale / st->pinch_scale;
  st->pinch_scale = pinch.scale;
  const double delta = pinch_ratio_to_scroll_delta(ratio, gtk_widget_get_allocated_height(view));
  if (delta == 0) return TRUE;
  GdkEvent* scroll = gdk_event_new(GDK_SCROLL);
  // gdk_event_free drops a reference to the window, so the event needs one of its own.
  scroll->scroll.window = GDK_WINDOW(g_object_ref(pinch.window));
  scroll->scroll.send_event = TRUE;
  scroll->scroll.time = pinch.time;
  scroll->scroll.x = pinch.x;
  scroll->scroll.y = pinch.y;
  scroll->scroll.x_root = pinch.x_root;
  scroll->scroll.y_root = pinch.y_root;
  scroll->scroll.state = static_cast<GdkModifierType>(pinch.state | GDK_CONTROL_MASK);
  scroll->scroll.direction = GDK_SCROLL_SMOOTH;
  scroll->scroll.delta_x = 0;
  scroll->scroll.delta_y = delta;
  // A synthetic event has no device until one is set; both are taken over from the pinch.
  gdk_event_set_device(scroll, gdk_event_get_device(ev));
  gdk_event_set_source_device(scroll, gdk_event_get_source_device(ev));
  // This emits "event" again and so comes back to this handler, where the type check at the top
  // lets a scroll through to WebKit.
  gtk_widget_event(view, scroll);
  gdk_event_free(scroll);
  return TRUE;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, WebKitHitTestResult* hit, gpointer) {
  // Only editable text keeps its menu (cut, copy, paste).
  return !webkit_hit_test_result_context_is_editable(hit);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Until the commit the old page is still in place and needs its listeners, so the earlier stages
  // are ignored.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // A new document has new listeners; the old ones are gone with the old page.
  static_cast<HostState*>(data)->events->clear();
  // So are its export sessions: nothing will finish them, and their canvases
  // can hold hundreds of megabytes.
  ExportSessionRegistry::global().end_page_sessions();
}

// The reload commits a new document, so on_load_changed then clears the listeners and export
// sessions of the page that died.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  spdlog::error("web process ended ({}); reloading the page", static_cast<int>(reason));
  webkit_web_view_reload(view);
}

// Records the window's geometry for the next start. FALSE lets GTK go on with its own handling.
gboolean on_configure(GtkWidget* w, GdkEventConfigure*, gpointer data) {
  auto* st = static_cast<HostState*>(data);
  // A maximized or fullscreen size is not recorded, so the stored one remains the size to return
  // to.
  if (st->win_state.maximized || st->win_state.fullscreen) return FALSE;
  int wd, ht, x, y;
  gtk_window_get_size(GTK_WINDOW(w), &wd, &ht);
  gtk_window_get_position(GTK_WINDOW(w), &x, &y);
  st->win_state.width = wd;
  st->win_state.height = ht;
  // The old position must be kept before x and y are overwritten: a move from (10, 20) to (50, 60)
  // leaves 10, 20 in prev_x and prev_y.
  st->win_state.prev_x = st->win_state.x;
  st->win_state.prev_y = st->win_state.y;
  st->win_state.x = x;
  st->win_state.y = y;
  return FALSE;
}

// Keeps the two flags current; on_configure relies on them to tell a normal geometry from a
// temporary one.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* ev, gpointer data) {
  auto* st = static_cast<HostState*>(data);
  st->win_state.maximized = (ev->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  st->win_state.fullscreen = (ev->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

// Asks GTK about the window, so it has to run before the window is destroyed. A failed save is
// logged and does not hold up closing.
void save_window_state(HostState* st) {
  st->win_state.visible = gtk_widget_get_visible(st->window);
  st->win_state.decorated = gtk_window_get_decorated(GTK_WINDOW(st->window));
  // Read again so that entries under other labels survive; only the main window's entry is
  // replaced.
  WindowStates states = load_window_states(st->state_file);
  states[std::string(config::kMainWindowLabel)] = st->win_state;
  if (auto r = save_window_states(st->state_file, states); !r)
    spdlog::warn("window state not saved: {}", r.error().to_string());
}

// Reached from both the flush callback and the timer. The second caller must stop at the flag,
// because st->window has been destroyed by then.
void finish_close(HostState* st) {
  if (st->close_finished) return;
  st->close_finished = true;
  save_window_state(st);
  // Emits "destroy", which is connected to gtk_main_quit and so ends run_host.
  gtk_widget_destroy(st->window);
}

// Closing first lets the page write its pending save (it may be up to 250 ms
// behind the last edit), bounded so that a stuck page cannot keep the window open.
void begin_close(HostState* st) {
  if (st->close_started) return;
  st->close_started = true;
  static constexpr const char* kFlush =
      "if (typeof window.__NUVRA_FLUSH_SAVE__ === 'function') { await window.__NUVRA_FLUSH_SAVE__(); } return true;";
  // The callback does not look at the result, so a flush that throws closes the window just as one
  // that succeeds.
  webkit_web_view_call_async_javascript_function(
      st->view, kFlush, -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject*, GAsyncResult*, gpointer data) { finish_close(static_cast<HostState*>(data)); }, st);
  // Not cancelled when the page answers first; it then fires, if the loop still runs, and
  // finish_close ignores it.
  g_timeout_add(kCloseFlushTimeoutMs, +[](gpointer data) -> gboolean {
    finish_close(static_cast<HostState*>(data));
    return G_SOURCE_REMOVE;
  }, st);
}

// Called when the user closes the window. TRUE stops GTK from destroying it at once, so it stays
// up while the page flushes; finish_close destroys it later.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* st = static_cast<HostState*>(data);
  if (st->close_finished) return FALSE;
  begin_close(st);
  return TRUE;
}

// Without a logo, or with one that does not decode, the window keeps its default icon.
void set_window_icon(GtkWindow* window) {
  auto logo = load_embedded_asset("/assets/icons/logo-icon48.png");
  if (!logo) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(logo->bytes.data()), logo->bytes.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    // The pixbuf belongs to the loader. The window takes its own reference, so the loader can be
    // released afterwards.
    if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, pb);
  }
  g_object_unref(loader);
}

// The save dialog: one native chooser, answered from its response.
void dialog_save(HostState* st, const json& args, ReplyPtr reply) {
  // Options that do not decode are rejected before any dialog is built. Otherwise the function
  // returns as soon as the dialog is shown, and the reply waits for the response.
  auto options = decode_save_dialog_options(args);
  if (!options) {
    reply->reject(std::move(options.error()));
    return;
  }
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      options->title.c_str(), GTK_WINDOW(st->window), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  if (options->default_path) {
    std::filesystem::path p = *options->default_path;
    // An absolute "/home/u/a.png" sets both the folder /home/u and the name a.png; a relative
    // "a.png" sets the name and leaves the folder to GTK.
    if (p.is_absolute() && p.has_parent_path()) gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
    gtk_file_chooser_set_current_name(fc, p.filename().c_str());
  }
  for (const auto& f : options->filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    // GTK filters take glob patterns, so the extension "png" becomes "*.png".
    for (const auto& e : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + e).c_str());
    gtk_file_chooser_add_filter(fc, filter);
  }
  // A C callback gets a single pointer, so the reply moves to the heap. The response handler
  // deletes it and drops the chooser's reference, which makes it a handler that must run once.
  auto* held = new ReplyPtr(std::move(reply));
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
                     auto* r = static_cast<ReplyPtr*>(p);
                     // Any other response, such as Cancel, resolves with null instead of
                     // rejecting, so the page can tell a dismissed dialog from an error.
                     if (response == GTK_RESPONSE_ACCEPT) {
                       gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
                       (*r)->resolve(file ? json(file) : json(nullptr));
                       g_free(file);
                     } else {
                       (*r)->resolve(nullptr);
                     }
                     delete r;
                     g_object_unref(d);
                   }),
                   held);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Builds the table of commands the host itself answers, keyed by name. The lambdas read the window
// and view through st when they are called, which is why run_host can build the table before
// either exists.
PluginTable build_plugins(HostState* st) {
  PluginTable t;
  t["plugin:dialog|save"] = [st](const json& a, ReplyPtr r) { dialog_save(st, a, std::move(r)); };
  t["plugin:event|listen"] = [st](const json& a, ReplyPtr r) {
    // Reading a missing key of a const json is undefined, so contains must come first; it also
    // gives false when the arguments are not an object.
    if (!a.contains("event") || !a["event"].is_string() || !a.contains("handler") || !a["handler"].is_number_integer()) {
      r->reject("invalid args for command `listen`: expected an event name and a handler id");
      return;
    }
    st->events->listen(a["event"].get<std::string>(), a["handler"].get<int64_t>());
    // The page chose this id; it is echoed here and comes back as eventId in unlisten.
    r->resolve(a["handler"]);
  };
  t["plugin:event|unlisten"] = [st](const json& a, ReplyPtr r) {
    // Malformed arguments remove nothing and still get a null answer, so giving up a listener does
    // not fail in the page.
    if (a.contains("event") && a["event"].is_string() && a.contains("eventId") && a["eventId"].is_number_integer())
      st->events->unlisten(a["event"].get<std::string>(), a["eventId"].get<int64_t>());
    r->resolve(nullptr);
  };
  t["plugin:app|name"] = [](const json&, ReplyPtr r) { r->resolve(std::string(config::kProductName)); };
  t["plugin:app|version"] = [](const json&, ReplyPtr r) { r->resolve(std::string(config::kVersion)); };
  t["plugin:app|identifier"] = [](const json&, ReplyPtr r) { r->resolve(std::string(config::kIdentifier)); };
  t["plugin:app|host_version"] = [](const json&, ReplyPtr r) { r->resolve(std::string(config::kHostVersion)); };
  t["plugin:window|title"] = [st](const json&, ReplyPtr r) {
    const char* title = gtk_window_get_title(GTK_WINDOW(st->window));
    r->resolve(title ? title : "");
  };
  t["plugin:window|is_maximized"] = [st](const json&, ReplyPtr r) {
    r->resolve(static_cast<bool>(gtk_window_is_maximized(GTK_WINDOW(st->window))));
  };
  t["plugin:window|scale_factor"] = [st](const json&, ReplyPtr r) {
    r->resolve(static_cast<double>(gtk_widget_get_scale_factor(st->window)));
  };
  // Sizes are physical pixels, as the page expects from the window plug-in.
  auto size = [st](bool inner) {
    // inner is copied into the returned command, so one function yields both size commands.
    return [st, inner](const json&, ReplyPtr r) {
      int scale = gtk_widget_get_scale_factor(st->window);
      int w, h;
      if (inner) {
        w = gtk_widget_get_allocated_width(GTK_WIDGET(st->view));
        h = gtk_widget_get_allocated_height(GTK_WIDGET(st->view));
      } else {
        gtk_window_get_size(GTK_WINDOW(st->window), &w, &h);
      }
      // GTK measures in logical pixels: 1200 by 800 at scale 2 is answered as 2400 by 1600.
      r->resolve({{"width", w * scale}, {"height", h * scale}});
    };
  };
  t["plugin:window|inner_size"] = size(true);
  t["plugin:window|outer_size"] = size(false);
  return t;
}

// Picks a free name for a download in FOLDER: "name.ext", then "name (1).ext", ...
std::filesystem::path unique_download_path(const std::filesystem::path& folder, std::string suggested) {
  // Only a plain file name survives: no folders, no hidden or parent names.
  auto slash = suggested.find_last_of("/\\");
  // Both kinds of slash count as separators. "../../.profile" becomes ".profile" here and
  // "profile" after the loop below; ".." ends up empty and becomes "download".
  if (slash != std::string::npos) suggested = suggested.substr(slash + 1);
  while (!suggested.empty() && (suggested.front() == '.' || suggested.front() == ' ')) suggested.erase(0, 1);
  if (suggested.empty()) suggested = "download";
  std::filesystem::path name(suggested);
  // Only the last extension is split off, so a second "board.tar.gz" is named "board.tar (1).gz".
  std::string stem = name.stem().string(), ext = name.extension().string();
  std::error_code ec;
  auto candidate = folder / name;
  // Tries numbers 1 to 9999 and then keeps the last candidate, taken or not. An error while
  // checking counts as "does not exist" and ends the search.
  for (int i = 1; std::filesystem::exists(candidate, ec) && i < 10000; ++i)
    candidate = folder / fmt::format("{} ({}){}", stem, i, ext);
  return candidate;
}

// Downloads the page starts (the save fallback) land in the Downloads folder.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  // The destination is asked for once WebKit has a suggested name. TRUE says that it has been
  // decided here.
  g_signal_connect(download, "decide-destination", G_CALLBACK(+[](WebKitDownload* d, gchar* suggested, gpointer p) -> gboolean {
                     auto* st = static_cast<HostState*>(p);
                     // Falls back to "Downloads" in the home folder when the platform names none.
                     auto folder = platform::known_folder(platform::KnownFolder::Downloads)
                                       .value_or(st->router.app.paths().home_dir / "Downloads");
                     std::error_code ec;
                     std::filesystem::create_directories(folder, ec);
                     auto target = unique_download_path(folder, suggested ? suggested : "");
                     // A file that appears after the name was picked, or a last candidate that was
                     // already taken, makes the download fail instead of being replaced.
                     webkit_download_set_allow_overwrite(d, FALSE);
                     webkit_download_set_destination(d, target.c_str());
                     spdlog::info("download saved to {}", target.string());
                     return TRUE;
                   }),
                   data);
}

// Set by run_host and read by the automation callback below, which gets no user data.
WebKitWebView* automation_view = nullptr;

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(config::kProductName).c_str());
  webkit_application_info_set_version(info, 1, 2, 1);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // An automation session asks for a view to drive; it gets the one the app already shows, not a
  // new one.
  g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer) -> WebKitWebView* {
                     return automation_view;
                   }),
                   nullptr);
}

}  // namespace

// Builds everything in order, then blocks in the main loop. Returns 0 after the window is
// destroyed, or 101 if GTK cannot start.
int run_host(const HostSetup& setup, const CommandRegistry& registry, TaskRuntime& runtime, HostOptions options) {
  GError* err = nullptr;
  // Unlike gtk_init, this reports a missing display to the caller instead of ending the process.
  if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &err)) {
    std::fprintf(stderr, "error while running Nuvra desktop application: %s\n", err ? err->message : "no display");
    if (err) g_error_free(err);
    return 101;
  }
  g_set_prgname("nuvra");
  g_set_application_name(std::string(config::kProductName).c_str());

  // The router starts without plug-ins, because their commands capture st and so can be built only
  // once it exists; the two statements below complete it.
  auto* st = new HostState{Router{&registry, nullptr, setup.app, &runtime}, setup.events, {}, nullptr, nullptr, {},
                           setup.app.config_dir() / kWindowStateFile, options};
  st->plugins = build_plugins(st);
  st->router.plugins = &st->plugins;

  const auto& paths = setup.app.paths();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", (paths.data_dir / "webview").c_str(), "base-cache-directory",
      (paths.cache_dir / "webview").c_str(), nullptr);
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // The model with the least caching, which saves memory; the page's files come from the program
  // itself and are sent as "no-store".
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(ctx, std::string(config::kInternalScheme).c_str(), serve_page, st, nullptr);
  webkit_web_context_register_uri_scheme(ctx, std::string(config::kAssetScheme).c_str(), serve_asset, st, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
  // Marking the schemes as secure gives the page the features browsers keep for secure origins.
  // CORS must be enabled for requests from the page's scheme to the asset scheme, where
  // serve_asset adds the matching header.
  for (auto scheme : {config::kInternalScheme, config::kAssetScheme}) {
    std::string s(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(sec, s.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, s.c_str());
  }
  g_signal_connect(ctx, "download-started", G_CALLBACK(on_download_started), st);
  if (options.automation) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  // The name must be the one the bridge looks up under window.webkit.messageHandlers, and the
  // signal detail below must repeat it.
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "nuvra", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::nuvra", G_CALLBACK(on_script_message), st);
  WebKitUserScript* bridge = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, bridge);
  webkit_user_script_unref(bridge);
  if (options.automation) {
    // Tests that drive the app reach the page's store through this flag.
    WebKitUserScript* flag = webkit_user_script_new("window.__NUVRA_AUTOMATION__ = true;", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, flag);
    webkit_user_script_unref(flag);
  }
  if (g_getenv("NUVRA_BENCH_STARTUP")) {
    // The start-up benchmark reads the first paint from standard output.
    WebKitUserScript* probe = webkit_user_script_new(kFirstPaintProbeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, probe);
    webkit_user_script_unref(probe);
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // The benchmark needs this as well, since its probe reports through console.log.
  webkit_settings_set_enable_write_console_messages_to_stdout(
      settings, g_getenv("NUVRA_CONSOLE_STDOUT") != nullptr || g_getenv("NUVRA_BENCH_STARTUP") != nullptr);
  // Without a compositor the web view needs about a third less memory; the
  // canvas moves with one transform, which the non-composited path draws fast enough.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // The context, the content manager and the automation flag can be set only at construction,
  // hence g_object_new with properties.
  st->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm,
                                          "settings", settings, "is-controlled-by-automation",
                                          static_cast<gboolean>(options.automation), nullptr));
  g_object_unref(settings);
  g_object_unref(ucm);
  automation_view = st->view;
  // Must come before the page loads, or events sent to its first listeners would be dropped.
  st->events->attach(st->view);
  g_signal_connect(st->view, "decide-policy", G_CALLBACK(on_decide_policy), st);
  g_signal_connect(st->view, "context-menu", G_CALLBACK(on_context_menu), st);
  g_signal_connect(st->view, "event", G_CALLBACK(on_view_event), st);
  g_signal_connect(st->view, "load-changed", G_CALLBACK(on_load_changed), st);
  g_signal_connect(st->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), st);
  // WebDriver ends a session by closing its view: end the app with it.
  g_signal_connect(st->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     // The driver may end the process right after this signal: keep
                     // the window state first, then close as usual.
                     auto* s = static_cast<HostState*>(data);
                     save_window_state(s);
                     begin_close(s);
                   }),
                   st);

  st->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(st->window);
  gtk_window_set_title(win, std::string(config::kWindowTitle).c_str());
  gtk_window_set_default_size(win, config::kWindowWidth, config::kWindowHeight);
  GdkGeometry hints{};
  hints.min_width = config::kMinWidth;
  hints.min_height = config::kMinHeight;
  // The user cannot shrink the window below this; the restored size is raised to the same limits
  // further down.
  gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  set_window_icon(win);
  // Gives the state a usable size in case it is saved before a configure event has arrived.
  st->win_state.width = config::kWindowWidth;
  st->win_state.height = config::kWindowHeight;

  WindowStates saved = load_window_states(st->state_file);
  if (auto it = saved.find(std::string(config::kMainWindowLabel)); it != saved.end()) {
    const WindowState& s = it->second;
    // A stored size below the present minimum is raised to it.
    gtk_window_resize(win, std::max(s.width, config::kMinWidth), std::max(s.height, config::kMinHeight));
    gtk_window_move(win, s.x, s.y);
    gtk_window_set_decorated(win, s.decorated);
    // Taken over together with its flags before the loop runs, so on_configure already ignores the
    // sizes that a maximized start brings and the stored normal size survives.
    st->win_state = s;
    if (s.maximized) gtk_window_maximize(win);
    if (s.fullscreen) gtk_window_fullscreen(win);
  } else if (config::kOpensMaximized) {
    gtk_window_maximize(win);
    // Set by hand for the same reason: a configure event may arrive before GTK reports the
    // maximized state.
    st->win_state.maximized = true;
  }
  g_signal_connect(st->window, "configure-event", G_CALLBACK(on_configure), st);
  g_signal_connect(st->window, "window-state-event", G_CALLBACK(on_window_state), st);
  g_signal_connect(st->window, "delete-event", G_CALLBACK(on_delete), st);
  // The end of every closing path: destroying the window stops gtk_main.
  g_signal_connect(st->window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // A session logout or kill asks politely: close the window the same way the user would.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    // GLib runs this callback from the main loop and not inside the signal handler, so calling GTK
    // and WebKit from it is allowed.
    g_unix_signal_add(sig, +[](gpointer data) -> gboolean {
      begin_close(static_cast<HostState*>(data));
      return G_SOURCE_REMOVE;
    }, st);
  }

  gtk_container_add(GTK_CONTAINER(st->window), GTK_WIDGET(st->view));
  // Runs before the page starts to load, so what the hook sets up is in place before the first
  // command can arrive.
  if (options.setup_hook) options.setup_hook(setup.app);
  webkit_web_view_load_uri(st->view, std::string(config::kPageUrl).c_str());
  gtk_widget_show_all(st->window);
  gtk_widget_grab_focus(GTK_WIDGET(st->view));
  // Hands out a function that brings the window to the front. It calls GTK directly, so it has to
  // be called on the main thread.
  if (options.window_shown) options.window_shown([st] { gtk_window_present(GTK_WINDOW(st->window)); });

  gtk_main();
  return 0;
}

}  // namespace nuvra
