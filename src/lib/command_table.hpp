#pragma once
// The page's named commands, their arguments in decoding order, and the decoder
// that turns one incoming argument object into typed values (or the exact
// refusal text the page receives).
#include <cstdint>
#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvra {

// Answers keep the member order their writers give (some records fix it).
using json = nlohmann::ordered_json;

enum class ArgType { String, U32, U64, OptU8, OptString };

struct ArgSpec {
  std::string_view key;
  ArgType type;
};

enum class Runs { MainThread, Task };

struct CommandSpec {
  std::string_view name;
  Runs runs;
  std::vector<ArgSpec> args;
};

// All eighteen commands, in the order the page documentation lists them.
const std::vector<CommandSpec>& command_table();
// Exact, case-sensitive lookup; nullptr when the name is not a command.
const CommandSpec* find_command(std::string_view name);

// The arguments of one call: a JSON object, or raw bytes (no object at all).
struct CallArgs {
  std::optional<json> object;  // nullopt: the call carried a bytes payload
  static CallArgs bytes() { return {std::nullopt}; }
  static CallArgs of(json j) { return {std::move(j)}; }
};

class DecodedArgs {
 public:
  const std::string& str(std::string_view key) const;
  uint32_t u32(std::string_view key) const;
  uint64_t u64(std::string_view key) const;
  std::optional<uint8_t> opt_u8(std::string_view key) const;
  std::optional<std::string> opt_str(std::string_view key) const;

  // Moves a string argument out (large payloads such as base64 tiles).
  std::string take_str(std::string_view key);

  json& raw(std::string_view key) { return values_[std::string(key)]; }

 private:
  friend std::expected<DecodedArgs, std::string> decode_args(const CommandSpec&, CallArgs&&);
  std::map<std::string, json, std::less<>> values_;
};

// How a JSON value is named in a type mismatch: "integer `5`", "map", a
// string's first 64 characters. Shared by every decoder of page input.
std::string describe_json_value(const json& v);

// Decodes in table order and stops at the first failure with
// "invalid args `KEY` for command `NAME`: CAUSE".
std::expected<DecodedArgs, std::string> decode_args(const CommandSpec& spec, CallArgs&& args);
// Same, leaving the caller's arguments intact (copies them).
std::expected<DecodedArgs, std::string> decode_args(const CommandSpec& spec, const CallArgs& args);

}  // namespace nuvra
