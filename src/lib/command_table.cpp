/*
 * Holds the command table and checks the arguments of a call against it. decode_args walks the
 * argument list of a CommandSpec, looks up each key, checks its type and stores the value in
 * DecodedArgs. The accessors at the end do no checks of their own, so they may be used only after
 * a successful decode, with keys and types that the table gives for that command.
 */
#include "lib/command_table.hpp"

#include <fmt/format.h>
#include <limits>

namespace nuvra {

// Built on the first call and kept until the program ends, so pointers and references into it stay
// valid, including those that tasks hold on to.
const std::vector<CommandSpec>& command_table() {
  using enum ArgType;
  static const std::vector<CommandSpec> table = {
      {"load_board_state", Runs::Task, {}},
      {"save_board_state", Runs::Task, {{"jsonContent", String}}},
      {"store_asset_bytes", Runs::Task, {{"base64Data", String}}},
      {"import_asset_from_path", Runs::Task, {{"sourcePath", String}}},
      {"fetch_remote_image", Runs::Task, {{"url", String}}},
      {"make_picture_copy", Runs::Task, {{"dataUrl", String}, {"side", U32}}},
      {"export_start_session",
       Runs::Task,
       {{"sessionId", String},
        {"width", U32},
        {"height", U32},
        {"format", String},
        {"quality", OptU8},
        {"backgroundColor", OptString},
        {"targetPath", String},
        {"totalTiles", U64}}},
      {"export_append_tile",
       Runs::Task,
       {{"sessionId", String},
        {"tileX", U32},
        {"tileY", U32},
        {"tileWidth", U32},
        {"tileHeight", U32},
        {"rgbaBase64", String}}},
      {"export_finalize_session", Runs::Task, {{"sessionId", String}}},
      {"export_single_shot",
       Runs::Task,
       {{"width", U32},
        {"height", U32},
        {"format", String},
        {"quality", OptU8},
        {"backgroundColor", OptString},
        {"targetPath", String},
        {"rgbaBase64", String}}},
      {"write_export_file", Runs::Task, {{"destinationPath", String}, {"dataUrl", String}}},
      {"encode_export_media",
       Runs::Task,
       {{"format", String}, {"width", U32}, {"height", U32}, {"durationMs", U32}, {"rgbaBase64", String}}},
      {"export_cancel_session", Runs::MainThread, {{"sessionId", String}}},
      {"list_system_fonts", Runs::MainThread, {}},
      {"get_cli_info", Runs::MainThread, {}},
      {"install_cli_wrapper", Runs::MainThread, {}},
      {"open_cli_folder", Runs::MainThread, {}},
      {"get_extension_folder_path", Runs::MainThread, {}},
      {"open_extension_folder", Runs::MainThread, {}},
      {"get_companion_status", Runs::MainThread, {}},
      {"set_dock_icon", Runs::MainThread, {{"theme", String}}},
      {"open_external_url", Runs::MainThread, {{"url", String}}},
  };
  return table;
}

// The result points into the static table, so callers may keep it but must not free it.
const CommandSpec* find_command(std::string_view name) {
  for (const auto& c : command_table())
    if (c.name == name) return &c;
  return nullptr;
}

std::string describe_json_value(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", v.get<int64_t>());
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<uint64_t>());
    case json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
    case json::value_t::string: {
      std::string s = v.get<std::string>();
      // The limit counts bytes, not characters. If a two-byte character fills bytes 63 and 64,
      // s[64] is a continuation byte, cut steps back to 63 and the text keeps 63 bytes plus the
      // dots.
      if (s.size() > 64) {
        // Cut before a character, never inside one: the text goes out as JSON.
        size_t cut = 64;
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
        s = s.substr(0, cut) + "...";
      }
      // Dumping the text as JSON adds the quotes and escapes quotes and line breaks inside it, so
      // the message stays on one line.
      return fmt::format("string {}", json(s).dump());
    }
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

namespace {

std::string describe(const json& v) { return describe_json_value(v); }

std::string_view expected_name(ArgType t) {
  switch (t) {
    case ArgType::String:
    case ArgType::OptString: return "a string";
    case ArgType::U32: return "u32";
    case ArgType::U64: return "u64";
    case ArgType::OptU8: return "u8";
  }
  return "a value";
}

// Checks an integer against [0, max]; the cause text when it does not fit.
std::optional<std::string> check_unsigned(const json& v, uint64_t max, ArgType t) {
  // Unsigned storage has to be tested first, because is_number_integer() is true for it as well.
  // Read as int64_t, 18446744073709551615 would turn into -1 and be refused for a U64.
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() <= max) return std::nullopt;
    // For example, 256 for an OptU8 gives "invalid value: integer `256`, expected u8".
    return fmt::format("invalid value: {}, expected {}", describe(v), expected_name(t));
  }
  if (v.is_number_integer()) {  // signed storage: built in code, or negative
    // The sign is tested before the cast: -1 cast to uint64_t is the largest U64 and would pass
    // that limit.
    if (v.get<int64_t>() >= 0 && static_cast<uint64_t>(v.get<int64_t>()) <= max) return std::nullopt;
    return fmt::format("invalid value: {}, expected {}", describe(v), expected_name(t));
  }
  // Floating-point storage ends here too, so 2.0 is refused although it is a whole number.
  return fmt::format("invalid type: {}, expected {}", describe(v), expected_name(t));
}

}  // namespace

std::expected<DecodedArgs, std::string> decode_args(const CommandSpec& spec, const CallArgs& args) {
  // The move selects the rvalue overload. Passing copy as a plain lvalue would select this
  // overload again and recurse without end.
  CallArgs copy = args;
  return decode_args(spec, std::move(copy));
}

// Consumes args: values accepted before a failure have already been moved out, so the object can't
// be decoded a second time. Keys that the table doesn't list are ignored.
std::expected<DecodedArgs, std::string> decode_args(const CommandSpec& spec, CallArgs&& args) {
  DecodedArgs out;
  auto refuse = [&](std::string_view key, const std::string& cause) {
    return std::unexpected(fmt::format("invalid args `{}` for command `{}`: {}", key, spec.name, cause));
  };
  for (const auto& a : spec.args) {
    // Tested inside the loop, so a command without arguments accepts a bytes payload.
    if (!args.object) {
      return refuse(a.key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                       spec.name, a.key));
    }
    json& obj = *args.object;
    json* v = nullptr;
    // JSON that is not an object, such as an array, is treated as having no keys: required
    // arguments are reported missing and optional ones become null.
    if (obj.is_object()) {
      auto it = obj.find(std::string(a.key));
      if (it != obj.end()) v = &*it;
    }
    const bool optional = a.type == ArgType::OptU8 || a.type == ArgType::OptString;
    if (!v) {
      if (optional) {
        // An absent optional still gets an entry, because opt_u8 and opt_str dereference the
        // lookup without testing it.
        out.values_[std::string(a.key)] = nullptr;
        continue;
      }
      return refuse(a.key, fmt::format("command {} missing required key {}", spec.name, a.key));
    }
    // Only optional arguments accept an explicit null. For a required one it goes on to the type
    // check and fails with "invalid type: null".
    if (optional && v->is_null()) {
      out.values_[std::string(a.key)] = nullptr;
      continue;
    }
    std::optional<std::string> cause;
    switch (a.type) {
      case ArgType::String:
      case ArgType::OptString:
        if (!v->is_string()) cause = fmt::format("invalid type: {}, expected a string", describe(*v));
        break;
      case ArgType::U32: cause = check_unsigned(*v, std::numeric_limits<uint32_t>::max(), a.type); break;
      case ArgType::U64: cause = check_unsigned(*v, std::numeric_limits<uint64_t>::max(), a.type); break;
      case ArgType::OptU8: cause = check_unsigned(*v, 255, a.type); break;
    }
    // This has to come before the move below, which empties the value.
    if (cause) return refuse(a.key, *cause);
    // Moved, not copied: a tile or image payload can be hundreds of megabytes.
    out.values_[std::string(a.key)] = std::move(*v);
  }
  return out;
}

// The reference points into this object, so it must not outlive it or be used after take_str on
// the same key.
const std::string& DecodedArgs::str(std::string_view key) const {
  return values_.find(key)->second.get_ref<const std::string&>();
}
// get<uint32_t>() narrows without a check and relies on decode_args having refused values above
// 4294967295.
uint32_t DecodedArgs::u32(std::string_view key) const { return values_.find(key)->second.get<uint32_t>(); }
uint64_t DecodedArgs::u64(std::string_view key) const { return values_.find(key)->second.get<uint64_t>(); }
std::optional<uint8_t> DecodedArgs::opt_u8(std::string_view key) const {
  const json& v = values_.find(key)->second;
  if (v.is_null()) return std::nullopt;
  // The cast loses nothing, since decoding limits the value to 255.
  return static_cast<uint8_t>(v.get<uint64_t>());
}
std::optional<std::string> DecodedArgs::opt_str(std::string_view key) const {
  const json& v = values_.find(key)->second;
  if (v.is_null()) return std::nullopt;
  return v.get<std::string>();
}
// The entry stays in the map with a moved-from string, so take each key once and don't read it
// with str afterwards.
std::string DecodedArgs::take_str(std::string_view key) {
  return std::move(values_.find(key)->second.get_ref<std::string&>());
}

}  // namespace nuvra
