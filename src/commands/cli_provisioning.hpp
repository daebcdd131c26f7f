#pragma once
// Makes the command-line tool and the browser extension usable: copies their
// installed folders into the data folder, installs the `nuvra` wrapper on the
// user's PATH, reports where everything is, and shows the folders in the file
// manager. Five main-thread commands carry it.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "core/app_handle.hpp"
#include "lib/dispatch.hpp"

namespace nuvra {

inline constexpr std::string_view kCliEndpoint = "http://127.0.0.1:48123";
inline constexpr std::string_view kCliPlatform = "linux";
inline constexpr std::string_view kCliScriptName = "nuvra-cli.mjs";
inline constexpr std::string_view kExtensionCopyName = "Nuvra-Browser-Extension";

struct CliInfo {
  std::string endpoint;
  std::string scriptPath;
  std::string installedBinPath;
  bool isInstalled = false;
  std::string platform;
};

// Where an installed resource folder may be, in the order they are tried: the
// install folder's "resources/NAME", the install folder's "NAME", then the
// source tree the program was built from.
std::vector<std::filesystem::path> bundled_resource_candidates(const AppHandle& app, std::string_view name);

// Copies the first existing candidate over DATA_DIR/COPY_NAME and returns that path.
Result<std::filesystem::path> copy_bundled_resource(const std::vector<std::filesystem::path>& candidates,
                                                    std::string_view name, const std::filesystem::path& data_dir,
                                                    std::string_view copy_name);

Result<std::filesystem::path> resolve_bundled_resource(const AppHandle& app, std::string_view name,
                                                       std::string_view copy_name);

// Files are replaced, folders merged; files found only in the target stay.
Result<void> copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target);

// $HOME/.local/bin/nuvra, or ./.local/bin/nuvra when HOME is unset or not UTF-8.
std::filesystem::path cli_wrapper_install_path();
// "#!/bin/sh" and "exec node "<script>" "$@"", each line ended by a line feed.
std::string cli_wrapper_text(const std::filesystem::path& script);

CliInfo build_cli_info(const std::filesystem::path& script);
// Keys in the order the page documents: endpoint, scriptPath, installedBinPath, isInstalled, platform.
nlohmann::ordered_json serialize_cli_info(const CliInfo& info);

// A path as text for the page; bytes that are not UTF-8 become U+FFFD.
std::string path_to_text(const std::filesystem::path& path);

void register_cli_commands(CommandRegistry& registry);

}  // namespace nuvra
