#pragma once
// Every call from the page passes here: permission check first, then the
// plug-in commands the host implements, then the application's own commands.
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "lib/dispatch.hpp"

namespace nuvra {

// A plug-in command runs on the main thread and answers through the reply (maybe later).
using PluginCommand = std::function<void(const json& args, ReplyPtr reply)>;
using PluginTable = std::map<std::string, PluginCommand, std::less<>>;

struct ScriptMessage {
  std::string command;
  CallArgs args;
};

// Reads one posted message; a malformed one gives the refusal text
// "invalid command message: <why>".
std::expected<ScriptMessage, std::string> decode_script_message(std::optional<std::string_view> text);

struct Router {
  const CommandRegistry* registry;
  const PluginTable* plugins;
  AppHandle app;
  TaskRuntime* runtime;

  void route(std::string_view window_label, const std::string& command, CallArgs args, ReplyPtr reply) const;

  // One message from the page's bridge, as the JSON text of the value the page
  // posted (nullopt when the value has no JSON form): {"cmd": name, "args":
  // object} or {"cmd": name, "bytes": true}. Decodes it and routes the call.
  void route_message(std::string_view window_label, std::optional<std::string_view> message, ReplyPtr reply) const;
};

}  // namespace nuvra
