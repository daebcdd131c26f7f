/*
 * Answers the commands that set up the command-line tool and the browser extension folder, and
 * reports whether the companion server is listening. Apart from that status report, each command
 * starts by copying a bundled folder into the per-user data folder and then works with the copy,
 * so even a plain query writes to disk. Installing adds a small shell wrapper under the home
 * folder that runs the copied script. Failures travel back as Result values, and the first one
 * ends the command.
 */
#include "commands/cli_provisioning.hpp"

#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "companion/server.hpp"
#include "core/fs_util.hpp"
#include "platform/file_manager.hpp"

namespace nuvra {

namespace fs = std::filesystem;

namespace {

AppError io_error(const std::error_code& ec) { return AppError::from_errno(ec.value()); }

// An error while looking counts as absent, and so does a link whose target is gone, because exists
// follows links.
bool exists_quietly(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !ec;
}

Result<void> open_in_file_manager(const fs::path& item) {
  auto shown = platform::show_in_file_manager(item);
  if (!shown) return fail(AppError::storage("Failed to open file manager: " + shown.error()));
  return {};
}

// The returned path is only joined, not checked: a copy that lacks the script still yields a path
// here.
Result<fs::path> cli_script(const AppHandle& app) {
  auto folder = resolve_bundled_resource(app, "cli", "cli");
  if (!folder) return fail(folder.error());
  return *folder / kCliScriptName;
}

Result<json> cli_info_answer(const fs::path& script) { return json(serialize_cli_info(build_cli_info(script))); }

Result<json> get_cli_info_body(DecodedArgs&, const AppHandle& app) {
  auto script = cli_script(app);
  if (!script) return fail(script.error());
  return cli_info_answer(*script);
}

Result<json> install_cli_wrapper_body(DecodedArgs&, const AppHandle& app) {
  auto script = cli_script(app);
  if (!script) return fail(script.error());
  const fs::path wrapper = cli_wrapper_install_path();
  std::error_code ec;
  fs::create_directories(wrapper.parent_path(), ec);
  if (ec) return fail(io_error(ec));
  if (auto written = write_file_atomic(wrapper, cli_wrapper_text(*script)); !written) return fail(written.error());
  // The wrapper must be executable to be started by name, so the mode is set once the final file
  // is in place. If this fails, the command answers an error but the written wrapper stays.
  if (::chmod(wrapper.c_str(), 0755) != 0) return fail(AppError::from_errno(errno));
  return cli_info_answer(*script);
}

Result<json> open_cli_folder_body(DecodedArgs&, const AppHandle& app) {
  auto script = cli_script(app);
  if (!script) return fail(script.error());
  if (auto shown = open_in_file_manager(*script); !shown) return fail(shown.error());
  return json(path_to_text(*script));
}

Result<json> get_extension_folder_path_body(DecodedArgs&, const AppHandle& app) {
  auto folder = resolve_bundled_resource(app, "extension", kExtensionCopyName);
  if (!folder) return fail(folder.error());
  return json(path_to_text(*folder));
}

Result<json> open_extension_folder_body(DecodedArgs&, const AppHandle& app) {
  auto folder = resolve_bundled_resource(app, "extension", kExtensionCopyName);
  if (!folder) return fail(folder.error());
  if (auto shown = open_in_file_manager(*folder); !shown) return fail(shown.error());
  return json(path_to_text(*folder));
}

// Whether the companion server took its address, so that the dialogs do not
// call the bridge live when agents and the extension cannot reach it.
Result<json> get_companion_status_body(DecodedArgs&, const AppHandle&) {
  const CompanionListenStatus status = companion_listen_status();
  const char* state = status.state == CompanionListenState::Listening ? "listening"
                      : status.state == CompanionListenState::Failed  ? "failed"
                                                                      : "starting";
  json answer = {{"listening", status.state == CompanionListenState::Listening}, {"state", state}};
  // The "error" member is present only when there is a message, so a reader must not expect it in
  // every answer.
  if (!status.error.empty()) answer["error"] = status.error;
  return answer;
}

}  // namespace

// The order is the priority, since the copy takes the first candidate that exists: the installed
// locations come before the source tree. An empty folder setting adds no candidate, so the list
// can be empty.
std::vector<fs::path> bundled_resource_candidates(const AppHandle& app, std::string_view name) {
  std::vector<fs::path> out;
  if (const fs::path& installed = app.paths().resource_dir; !installed.empty()) {
    out.push_back(installed / "resources" / name);
    out.push_back(installed / name);
  }
  if (const fs::path& source = app.paths().source_dir; !source.empty()) out.push_back(source / "resources" / name);
  return out;
}

Result<fs::path> copy_bundled_resource(const std::vector<fs::path>& candidates, std::string_view name,
                                       const fs::path& data_dir, std::string_view copy_name) {
  // Points into the caller's vector, which outlives this call; null after the loop means that no
  // candidate exists.
  const fs::path* source = nullptr;
  for (const auto& c : candidates) {
    if (exists_quietly(c)) {
      source = &c;
      break;
    }
  }
  if (!source) return fail(AppError::storage("Bundled resource '" + std::string(name) + "' was not found"));
  // Without this check the target would be just the copy name, a relative path, and the copy would
  // land in the working directory.
  if (data_dir.empty()) return fail(AppError::storage("Failed to resolve app data dir: no per-user data folder"));
  fs::path target = data_dir / copy_name;
  if (auto copied = copy_dir_recursive(*source, target); !copied) return fail(copied.error());
  return target;
}

Result<fs::path> resolve_bundled_resource(const AppHandle& app, std::string_view name, std::string_view copy_name) {
  return copy_bundled_resource(bundled_resource_candidates(app, name), name, app.data_dir(), copy_name);
}

// Merges into the target: files of the same name are overwritten, and files that the source no
// longer has stay. A failure part way leaves what was already copied.
Result<void> copy_dir_recursive(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return fail(io_error(ec));
  fs::directory_iterator it(source, ec);
  if (ec) return fail(io_error(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(io_error(ec));
    const fs::path& from = it->path();
    const fs::path to = target / from.filename();
    std::error_code type_ec;
    // A link is copied as the file it points to, never followed as a folder.
    if (it->symlink_status(type_ec).type() == fs::file_type::directory) {
      if (auto copied = copy_dir_recursive(from, to); !copied) return copied;
    } else {
      fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
      if (ec) return fail(io_error(ec));
    }
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops before its own
  // check can run. Without this test, a half-read folder would pass as a full copy.
  if (ec) return fail(io_error(ec));
  return {};
}

fs::path cli_wrapper_install_path() {
  const char* home = std::getenv("HOME");
  // A HOME that is unset or not valid UTF-8 falls back to the working directory, giving
  // ./.local/bin/nuvra.
  fs::path base = (home && g_utf8_validate(home, -1, nullptr)) ? fs::path(home) : fs::path(".");
  return base / ".local" / "bin" / "nuvra";
}

std::string cli_wrapper_text(const fs::path& script) {
  // Inside double quotes the shell still expands $, ` and \, and " ends the
  // word: those are escaped so that any script path stays one literal argument.
  std::string quoted;
  // For example, /opt/a$b becomes /opt/a\$b, which the shell reads back as the original path.
  for (char c : script.native()) {
    if (c == '$' || c == '`' || c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  // With exec, node takes the shell's place and its exit status reaches the caller directly. The
  // quoted $@ passes each argument on unchanged, even with spaces in it.
  return "#!/bin/sh\nexec node \"" + quoted + "\" \"$@\"\n";
}

CliInfo build_cli_info(const fs::path& script) {
  const fs::path wrapper = cli_wrapper_install_path();
  return CliInfo{
      .endpoint = std::string(kCliEndpoint),
      .scriptPath = path_to_text(script),
      .installedBinPath = path_to_text(wrapper),
      .isInstalled = exists_quietly(wrapper),
      .platform = std::string(kCliPlatform),
  };
}

nlohmann::ordered_json serialize_cli_info(const CliInfo& info) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["endpoint"] = info.endpoint;
  j["scriptPath"] = info.scriptPath;
  j["installedBinPath"] = info.installedBinPath;
  j["isInstalled"] = info.isInstalled;
  j["platform"] = info.platform;
  return j;
}

std::string path_to_text(const fs::path& path) {
  const std::string& bytes = path.native();
  // Bytes that are not UTF-8 are replaced, so the text suits a JSON answer but may no longer name
  // the same file. GLib allocates the result, which is freed once copied.
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

void register_cli_commands(CommandRegistry& registry) {
  registry.add_main("get_cli_info", get_cli_info_body);
  registry.add_main("install_cli_wrapper", install_cli_wrapper_body);
  registry.add_main("open_cli_folder", open_cli_folder_body);
  registry.add_main("get_extension_folder_path", get_extension_folder_path_body);
  registry.add_main("open_extension_folder", open_extension_folder_body);
  registry.add_main("get_companion_status", get_companion_status_body);
}

}  // namespace nuvra
