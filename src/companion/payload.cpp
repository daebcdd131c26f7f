/*
 * Reads a request body into JSON, counts the commands in it and words the JSON replies. parse_body
 * tries simdjson first and falls back to the nlohmann reader, which takes some numbers simdjson
 * refuses and reports error positions. validate_agent_payload works on the parsed value, and
 * accept_reply_body can report a count such as it returns. The simdjson reader is kept per thread,
 * so parsing needs no lock.
 */
#include "companion/payload.hpp"

#include "core/simdjson_value.hpp"

#include <simdjson.h>

#include <algorithm>
#include <cstring>

#include <cstdint>
#include <optional>

namespace nuvra::companion {

using json = nlohmann::json;

namespace {

// The general reader, bounded in depth and answering its error as text.
class BoundedDomReader : public nlohmann::detail::json_sax_dom_parser<json> {
  using Base = nlohmann::detail::json_sax_dom_parser<json>;

 public:
  // The false turns exceptions off in the base class, so a bad text ends the parse with a false
  // result instead of a throw.
  explicit BoundedDomReader(json& root) : Base(root, false) {}

  // The depth is checked before the base class stores anything; a false return stops the parse at
  // once.
  bool start_object(std::size_t len) { return enter() && Base::start_object(len); }
  bool end_object() {
    --depth_;
    return Base::end_object();
  }
  bool start_array(std::size_t len) { return enter() && Base::start_array(len); }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    std::string_view what = ex.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
    if (what.starts_with('[')) {
      if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    // Copies the text, because the exception that what points into does not outlive this call.
    error_ = what;
    return false;
  }

  std::string error() const {
    // Stopping at the depth limit does not go through parse_error, so error_ is still empty then
    // and the flag has to be asked first.
    if (too_deep_) return "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    return error_.empty() ? std::string("syntax error") : error_;
  }

 private:
  bool enter() {
    if (++depth_ > kMaxJsonDepth) {
      too_deep_ = true;
      return false;
    }
    return true;
  }
  std::size_t depth_ = 0;
  bool too_deep_ = false;
  std::string error_;
};

std::expected<json, std::string> parse_general(std::string_view text) {
  json root;
  BoundedDomReader reader(root);
  if (!json::sax_parse(text.begin(), text.end(), &reader)) return std::unexpected("Invalid JSON: " + reader.error());
  return root;
}

// Kept for the thread's lifetime: its buffers grow to the largest body seen
// and are reused, which costs less than reallocating them for every request.
simdjson::dom::parser& fast_reader() {
  thread_local std::optional<simdjson::dom::parser> reader;
  if (!reader) {
    reader.emplace();
    // Runs once per thread, to set the depth limit and a first capacity of 64 KiB; the reader
    // grows by itself for larger bodies.
    [[maybe_unused]] auto ignored = reader->allocate(64 * 1024, kMaxJsonDepth);
  }
  return *reader;
}

}  // namespace

// Spare capacity a caller should reserve behind the body so that parse_body can read it in place.
std::size_t json_reader_padding() { return simdjson::SIMDJSON_PADDING; }

bool is_valid_utf8(std::string_view bytes) { return simdjson::validate_utf8(bytes.data(), bytes.size()); }

std::expected<json, std::string> parse_body(const std::string& body) {
  if (!is_valid_utf8(body)) return std::unexpected(std::string("Request body must be valid UTF-8"));
  auto& reader = fast_reader();
  // simdjson reads past the end of the text in wide steps. Without enough spare capacity it is
  // told to copy the body into a padded buffer of its own.
  const bool padded = body.capacity() - body.size() >= simdjson::SIMDJSON_PADDING;
  simdjson::dom::element root;
  std::optional<std::expected<json, std::string>> out;
  // A raw NUL is never JSON, yet both readers take one after a value for the
  // end of the text and accept what came before it.
  if (const void* nul = std::memchr(body.data(), 0, body.size())) {
    // The general reader goes first so that an earlier mistake, or a NUL inside a string, is
    // reported at its own place. Only a text it accepts gets the message below.
    auto refused = parse_general(body);
    if (!refused) return refused;
    const std::string_view before(body.data(), static_cast<const char*>(nul) - body.data());
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t column = before.size() - (before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1) + 1;
    return std::unexpected("Invalid JSON: parse error at line " + std::to_string(line) + ", column " +
                           std::to_string(column) + ": unexpected NUL byte after the value");
  }
  if (reader.parse(body.data(), body.size(), !padded).get(root) == simdjson::SUCCESS) {
    // The element points into the thread's reader and is overwritten by its next parse, so it is
    // converted before returning.
    out.emplace(simdjson_to_json(root));
  } else {
    // The fast reader refuses a few texts that are still JSON (integers beyond
    // 64 bits); the general reader decides those, and words every refusal
    // with its line and column.
    out.emplace(parse_general(body));
  }
  return std::move(*out);
}

std::expected<std::size_t, std::string> validate_agent_payload(const json& value) {
  auto has_string_action = [](const json& v) {
    if (!v.is_object()) return false;
    auto it = v.find("action");
    return it != v.end() && it->is_string();
  };
  if (value.is_object()) {
    auto commands = value.find("commands");
    // A commands array decides the result even when a top-level action exists; a commands field of
    // another type is ignored and the action is tried instead.
    if (commands != value.end() && commands->is_array()) {
      if (commands->empty()) return std::unexpected(std::string("commands array cannot be empty"));
      for (std::size_t i = 0; i < commands->size(); ++i) {
        if (!has_string_action((*commands)[i]))
          return std::unexpected("commands[" + std::to_string(i) + "] is missing string field 'action'");
      }
      return commands->size();
    }
  }
  if (has_string_action(value)) return std::size_t{1};
  return std::unexpected(std::string("Payload must include 'action' string or 'commands' array"));
}

const std::string& status_reply_body() {
  // Built on the first call and shared afterwards. The outer list becomes an object because its
  // entries are pairs that start with a string; the endpoints list holds plain strings and becomes
  // an array.
  static const std::string body = json{
      {"app", "nuvra"},
      {"cli", true},
      {"companion", true},
      {"endpoints",
       {"GET /api/status", "GET /api/board", "POST /api/agent/command", "POST /api/cli", "POST /api/image",
        "POST /api/text", "POST /api/queue"}},
      {"status", "ok"},
      {"version", "1.2.1"},
  }.dump();
  return body;
}

std::string accept_reply_body(std::size_t count) {
  return json{{"accepted", true}, {"count", static_cast<uint64_t>(count)}, {"ok", true}}.dump();
}

std::string error_reply_body(std::string_view message) {
  // The message may hold bytes that are not UTF-8. The default handler would throw on them; this
  // one writes U+FFFD in their place.
  return json{{"error", std::string(message)}, {"ok", false}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace nuvra::companion
