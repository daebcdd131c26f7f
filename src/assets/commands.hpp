#pragma once
#include "lib/dispatch.hpp"

namespace nuvra {

// "fetch_remote_image", "store_asset_bytes" and "import_asset_from_path".
void register_guard_commands(CommandRegistry& registry);

// The byte payload of "store_asset_bytes": the text after the first comma
// (when that comma is not the first character), trimmed, base64-decoded.
Result<std::string> decode_store_payload(std::string_view base64_data);

}  // namespace nuvra
