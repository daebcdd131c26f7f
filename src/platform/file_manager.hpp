#pragma once
// Shows an item selected in the user's file manager: the freedesktop
// FileManager1 D-Bus interface when a file manager answers it, otherwise
// `xdg-open` on the folder that holds the item. No shell is ever involved.
#include <gio/gio.h>

#include <expected>
#include <filesystem>
#include <string>

namespace nuvra::platform {

// Returns at once: the file manager is asked over D-Bus without waiting, and
// its refusal, which arrives on the caller's main context, opens the folder
// with xdg-open instead. The error text only when no way could be started.
std::expected<void, std::string> show_in_file_manager(const std::filesystem::path& item);

// Same, over the given bus connection (nullptr: no session bus).
std::expected<void, std::string> show_in_file_manager_via(GDBusConnection* bus, const std::filesystem::path& item);

}  // namespace nuvra::platform
