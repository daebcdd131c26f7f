#pragma once
// Files the page has already encoded (images, animations, videos, board JSON)
// arrive as data URLs and are written where the user chose to save them.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_error.hpp"

namespace nuvra {

// The bytes a data URL stands for. No comma: the text itself. A header with
// ";base64": the trimmed payload decoded as strict Base64. Otherwise the
// payload percent-decoded, where a "%" without two hex digits stays as it is.
Result<std::string> decode_data_url(std::string_view data_url);

// Writes BYTES to DESTINATION (already through the export-target check).
Result<void> write_export_bytes(const std::filesystem::path& destination, std::string_view bytes);

}  // namespace nuvra
