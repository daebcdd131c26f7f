#include "host/router.hpp"

#include <simdjson.h>

#include <cstring>
#include <optional>

#include "config/capabilities.hpp"
#include "core/simdjson_value.hpp"

namespace nuvra {

namespace {

// Messages from this size on are read by simdjson first. A picture or a board
// sent to the host is megabytes of text in one JSON string, which the general
// reader takes a character at a time (about 1.2 ms for a picture of 200 KB, on
// the window's thread); simdjson reads it at memory speed.
constexpr std::size_t kFastReadFrom = 4096;
// Deeper messages go to the general reader, which has no depth limit and
// whose answers they keep; this bounds the recursion below.
constexpr std::size_t kFastReadDepth = 1024;

simdjson::dom::parser& fast_reader() {
  // One per thread (the window's, in the app), its buffers kept and reused.
  thread_local std::optional<simdjson::dom::parser> reader;
  if (!reader) {
    reader.emplace();
    [[maybe_unused]] auto ignored = reader->allocate(64 * 1024, kFastReadDepth);
  }
  return *reader;
}

// Whether "-0" may stand in the text as a whole number: simdjson reads it as
// the zero "0" is, the general reader as a signed one. Also true inside a
// string ("item-0"), which only costs such a message the slower reader.
bool may_hold_negative_zero(std::string_view text) {
  for (size_t at = text.find("-0"); at != std::string_view::npos; at = text.find("-0", at + 2)) {
    const char next = at + 2 < text.size() ? text[at + 2] : ' ';
    if (next != '.' && next != 'e' && next != 'E' && (next < '0' || next > '9')) return true;
  }
  return false;
}

// The message's JSON value; discarded when it is not JSON. Whatever simdjson
// refuses or may read differently (integers beyond 64 bits, deeper nesting, a
// NUL byte, "-0") the general reader decides, so both give the same answers.
json parse_message(std::string_view text) {
  if (text.size() >= kFastReadFrom && std::memchr(text.data(), 0, text.size()) == nullptr &&
      !may_hold_negative_zero(text)) {
    simdjson::dom::element root;
    if (fast_reader().parse(text.data(), text.size(), true).get(root) == simdjson::SUCCESS) return simdjson_to_json<json>(root);
  }
  return json::parse(text, nullptr, false);
}

}  // namespace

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
  json msg = parse_message(*text);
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
