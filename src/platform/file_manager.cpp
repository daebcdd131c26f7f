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

std::expected<void, std::string> show_in_file_manager_via(GDBusConnection* bus, const std::filesystem::path& item) {
  if (bus) {
    GError* raw = nullptr;
    char* uri = g_filename_to_uri(item.c_str(), nullptr, &raw);
    ErrorPtr uri_error(raw);
    if (uri) {
      const char* uris[] = {uri, nullptr};
      raw = nullptr;
      GVariant* result = g_dbus_connection_call_sync(
          bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
          "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs,
          nullptr, &raw);
      ErrorPtr call_error(raw);
      g_free(uri);
      if (result) {
        g_variant_unref(result);
        return {};
      }
      if (call_error && g_error_matches(call_error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return {};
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
