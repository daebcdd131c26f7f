#include "platform/file_manager.hpp"

#include <memory>

namespace nuvra::platform {

namespace {

// A file manager that is being started by the bus may take a while to answer;
// when the call times out the request is considered delivered rather than
// opening a second window through the fallback.
constexpr int kShowItemsTimeoutMs = 5000;

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

std::expected<void, std::string> open_containing_folder(const std::filesystem::path& item) {
  std::filesystem::path folder = item.parent_path();
  if (folder.empty()) folder = ".";
  const char* argv[] = {"xdg-open", folder.c_str(), nullptr};
  GError* raw = nullptr;
  // Without DO_NOT_REAP_CHILD, GLib detaches the child so no zombie is left behind.
  const gboolean ok = g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                             G_SPAWN_STDERR_TO_DEV_NULL),
                                    nullptr, nullptr, nullptr, &raw);
  ErrorPtr error(raw);
  if (!ok) return std::unexpected(std::string(error ? error->message : "xdg-open could not be started"));
  return {};
}

}  // namespace

namespace {

struct PendingShow {
  std::filesystem::path item;
};

// The file manager's answer, on the caller's main context. A refusal (no file
// manager owns the name, or it failed) opens the folder instead; a time-out
// counts as delivered, so a slow file manager does not get a second window.
void on_show_items_answered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingShow> pending(static_cast<PendingShow*>(data));
  GError* raw = nullptr;
  GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
  ErrorPtr error(raw);
  if (answer) {
    g_variant_unref(answer);
    return;
  }
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return;
  if (auto opened = open_containing_folder(pending->item); !opened)
    g_warning("Failed to open file manager: %s", opened.error().c_str());
}

}  // namespace

std::expected<void, std::string> show_in_file_manager_via(GDBusConnection* bus, const std::filesystem::path& item) {
  if (bus) {
    GError* raw = nullptr;
    char* uri = g_filename_to_uri(item.c_str(), nullptr, &raw);
    ErrorPtr uri_error(raw);
    if (uri) {
      const char* uris[] = {uri, nullptr};
      // Asynchronous: a file manager that is still starting must not hold up
      // the window. The answer arrives on the caller's main context.
      g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                             "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                             G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, on_show_items_answered,
                             new PendingShow{item});
      g_free(uri);
      return {};
    }
  }
  return open_containing_folder(item);
}

std::expected<void, std::string> show_in_file_manager(const std::filesystem::path& item) {
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  ErrorPtr error(raw);
  auto result = show_in_file_manager_via(bus, item);
  if (bus) g_object_unref(bus);
  return result;
}

}  // namespace nuvra::platform
