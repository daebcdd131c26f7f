#pragma once
// The application host: the main window, its web view on the embedded page,
// the command channel with its permission check, host events, and the
// plug-ins (navigation guard, save dialog, window state).
#include <functional>
#include <memory>
#include <string>

#include "host/router.hpp"

namespace nuvra {

struct HostOptions {
  bool automation = false;  // let WebKitWebDriver drive the window
  // Called once while the application starts, after the main window exists.
  std::function<void(const AppHandle&)> setup_hook;
  // Called once the main window is shown, with a function (main thread only)
  // that brings the window to the front.
  std::function<void(std::function<void()> present)> window_shown;
};

class EventSink;  // delivers host events to the page; filled once the view exists

struct HostSetup {
  AppHandle app;
  std::shared_ptr<EventSink> events;
};

// Creates the handle whose emit() reaches the page of the host built from it.
HostSetup make_app_handle(AppPaths paths);

// Builds the window and runs the event loop until the main window closes.
// Returns non-zero (after printing why) when the host cannot start.
int run_host(const HostSetup& setup, const CommandRegistry& registry, TaskRuntime& runtime, HostOptions options);

// The script injected into the page before its own: window.__NUVRA_HOST__.
extern const char* const kBridgeScript;
// The script that hands one host event to the page's bridge. The payload
// travels as JSON text and is parsed there: evaluated as an object literal, a
// member named "__proto__" would become the prototype instead of a member.
std::string event_dispatch_script(const std::string& event, const json& payload);
// Logs "nuvra-first-paint <epoch ms>" once the page first paints content.
extern const char* const kFirstPaintProbeScript;

}  // namespace nuvra
