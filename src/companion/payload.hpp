#pragma once
// What the companion server checks in a request body before anything reaches
// the page: UTF-8 text, one JSON value, and for agent requests the shape of a
// command or a batch of commands.
#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace nuvra::companion {

// Bodies above this size are refused; a body of exactly this size passes.
inline constexpr std::size_t kMaxBodyBytes = 5'242'880;

// Deeper nesting is refused as invalid JSON: the page's event delivery and the
// JSON writer both recurse once per level, so an unbounded depth (a few
// megabytes of "[") would overflow the stack and end the whole application.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Extra bytes the fast JSON reader may read past the end of its input. A body
// whose string has at least this much spare capacity is parsed without a copy.
std::size_t json_reader_padding();

bool is_valid_utf8(std::string_view bytes);

// The body as one JSON value, or the whole message of the refusal:
// "Request body must be valid UTF-8" or "Invalid JSON: " + the reader's
// description with line and column.
std::expected<nlohmann::json, std::string> parse_body(const std::string& body);

// The number of commands of an agent payload, or the message that refuses it.
std::expected<std::size_t, std::string> validate_agent_payload(const nlohmann::json& value);

// Reply bodies: compact JSON, keys in byte order where the server builds them.
const std::string& status_reply_body();
std::string accept_reply_body(std::size_t count);
std::string error_reply_body(std::string_view message);
inline constexpr std::string_view kClipReplyBody = R"({"ok":true,"success":true})";
inline constexpr std::string_view kNotFoundBody = R"({"ok":false,"error":"Not found"})";
inline constexpr std::string_view kMethodNotAllowedBody = R"({"ok":false,"error":"Method not allowed"})";
inline constexpr std::string_view kEmptyBoardBody = R"({"title":"Untitled","items":[],"connections":[]})";

}  // namespace nuvra::companion
