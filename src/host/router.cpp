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
    it->second(args.object ? *args.object : json::object(), reply);
    return;
  }
  if (!registry->dispatch_own_commands(IncomingCall{command, std::move(args), reply}, app, *runtime))
    reply->reject("Command " + command + " not found");
}

}  // namespace nuvra
