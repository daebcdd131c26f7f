#include "host/router.hpp"

#include "config/capabilities.hpp"

namespace nuvra {

void Router::route(std::string_view window_label, const std::string& command, CallArgs args, ReplyPtr reply) const {
  switch (config::check_command(window_label, command)) {
    case config::AclDecision::Unknown: reply->reject("Command " + command + " not found"); return;
    case config::AclDecision::Refused: reply->reject("Command " + command + " not allowed by ACL"); return;
    case config::AclDecision::Allowed: break;
  }
  if (command.starts_with("plugin:")) {
    auto it = plugins->find(command);
    if (it == plugins->end()) {
      reply->reject("Command " + command + " not found");
      return;
    }
    // Plug-ins read named options: anything but an object has none.
    static const json kNoOptions = json::object();
    it->second(args.object && args.object->is_object() ? *args.object : kNoOptions, reply);
    return;
  }
  if (!registry->dispatch_own_commands(IncomingCall{command, std::move(args), reply}, app, *runtime))
    reply->reject("Command " + command + " not found");
}

std::expected<ScriptMessage, std::string> decode_script_message(std::optional<std::string_view> text) {
  auto refuse = [](std::string_view why) { return std::unexpected("invalid command message: " + std::string(why)); };
  if (!text) return refuse("the message has no JSON form");
  json msg = json::parse(*text, nullptr, false);
  if (msg.is_discarded()) return refuse("the message is not JSON");
  if (!msg.is_object()) return refuse("expected an object");
  auto cmd = msg.find("cmd");
  if (cmd == msg.end() || !cmd->is_string()) return refuse("`cmd` must be a string");
  bool bytes = false;
  if (auto b = msg.find("bytes"); b != msg.end()) {
    if (!b->is_boolean()) return refuse("`bytes` must be a boolean");
    bytes = b->get<bool>();
  }
  ScriptMessage out{std::move(cmd->get_ref<std::string&>()), CallArgs::bytes()};
  if (!bytes) {
    // Moved, never copied: copying follows the nesting recursively, and a page
    // can nest deeper than any stack.
    auto args = msg.find("args");
    out.args = CallArgs::of(args != msg.end() ? std::move(*args) : json::object());
  }
  return out;
}

void Router::route_message(std::string_view window_label, std::optional<std::string_view> message,
                           ReplyPtr reply) const {
  auto decoded = decode_script_message(message);
  if (!decoded) {
    reply->reject(std::move(decoded.error()));
    return;
  }
  route(window_label, decoded->command, std::move(decoded->args), std::move(reply));
}

}  // namespace nuvra
