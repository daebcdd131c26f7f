#pragma once
// Every call from the page passes here: permission check first, then the
// plug-in commands the host implements, then the application's own commands.
#include <functional>
#include <map>
#include <string>

#include "lib/dispatch.hpp"

namespace nuvra {

// A plug-in command runs on the main thread and answers through the reply (maybe later).
using PluginCommand = std::function<void(const json& args, ReplyPtr reply)>;
using PluginTable = std::map<std::string, PluginCommand, std::less<>>;

struct Router {
  const CommandRegistry* registry;
  const PluginTable* plugins;
  AppHandle app;
  TaskRuntime* runtime;

  void route(std::string_view window_label, const std::string& command, CallArgs args, ReplyPtr reply) const;
};

}  // namespace nuvra
