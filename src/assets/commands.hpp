#pragma once
#include "assets/base64.hpp"
#include "lib/dispatch.hpp"

namespace nuvra {

// "fetch_remote_image", "store_asset_bytes" and "import_asset_from_path".
void register_guard_commands(CommandRegistry& registry);

// The byte payload of "store_asset_bytes": the text after the first comma
// (when that comma is not the first character), trimmed, base64-decoded.
Result<std::string> decode_store_payload(std::string_view base64_data);

// The store's own wording of a decoding fault, older than the export's: an
// '=' where a symbol must stand, or a padded text of the wrong length, is
// "Invalid padding"; a wrong length otherwise "Invalid input length" (no full
// stop). Every other fault reads as describe() has it.
std::string describe_store_payload_fault(const Base64Error& error);

}  // namespace nuvra
