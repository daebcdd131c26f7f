#pragma once
// The handle through which host code reaches the application's folders and
// sends events to the page. Cheap to copy; every copy speaks for the same app.
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace nuvra {

struct AppPaths {
  std::filesystem::path data_dir;    // per-user data folder, named after the identifier
  std::filesystem::path cache_dir;   // per-user cache folder
  std::filesystem::path config_dir;  // per-user configuration folder (window state)
  std::filesystem::path log_dir;     // where the rotating log file lives
  std::filesystem::path home_dir;    // the user's home folder
  std::filesystem::path resource_dir;  // installed resources, empty when running from the build tree
  std::filesystem::path source_dir;    // the development tree, only for a program run from its build tree
};

class AppHandle {
 public:
  using Emitter = std::function<void(const std::string& event, const nlohmann::json& payload)>;
  // Hands over a payload that is already JSON text, so a large one is not
  // written out again from its parsed tree.
  using TextEmitter = std::function<void(const std::string& event, std::string_view json_text)>;

  AppHandle(AppPaths paths, Emitter emitter, TextEmitter text_emitter = nullptr)
      : state_(std::make_shared<State>(State{std::move(paths), std::move(emitter), std::move(text_emitter)})) {}

  const AppPaths& paths() const { return state_->paths; }
  const std::filesystem::path& data_dir() const { return state_->paths.data_dir; }
  const std::filesystem::path& cache_dir() const { return state_->paths.cache_dir; }
  const std::filesystem::path& config_dir() const { return state_->paths.config_dir; }

  // Safe from any thread: the host marshals delivery to the main loop.
  void emit(const std::string& event, const nlohmann::json& payload) const {
    if (state_->emitter) state_->emitter(event, payload);
  }

  // `json_text` must be one valid JSON value (the caller has parsed it).
  void emit_json_text(const std::string& event, std::string_view json_text) const {
    if (state_->text_emitter)
      state_->text_emitter(event, json_text);
    else if (state_->emitter)
      state_->emitter(event, nlohmann::json::parse(json_text));
  }

 private:
  struct State {
    AppPaths paths;
    Emitter emitter;
    TextEmitter text_emitter;
  };
  std::shared_ptr<State> state_;
};

}  // namespace nuvra
