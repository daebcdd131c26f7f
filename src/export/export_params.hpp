#pragma once
// The checks and parsers shared by the tiled and the single-shot export: size
// limits, format names, background colour and JPEG quality.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/app_error.hpp"

namespace nuvra {

enum class ExportFormat { Png, Jpeg, Webp, Gif };

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba&) const = default;
};

inline constexpr uint32_t kMaxExportSide = 16384;
inline constexpr uint64_t kMaxExportPixels = 67108864;  // 8192 x 8192

// The name an export reports for its format ("png", "jpg", "webp", "gif").
std::string_view export_format_name(ExportFormat format);

// The alpha a background gets when the caller gives none: JPEG has no
// transparency, so its background is opaque; the others stay see-through.
uint8_t default_background_alpha(ExportFormat format);

Result<void> validate_export_dimensions(uint32_t width, uint32_t height);
Result<ExportFormat> parse_export_format(std::string_view text);

// Never fails: unreadable parts fall back to #0f1117 and the default alpha.
Rgba parse_background_color(std::optional<std::string_view> text, uint8_t default_alpha);

// Absent gives 90, 0 gives 1, anything above 100 gives 100.
uint8_t normalize_quality(std::optional<uint8_t> quality);

}  // namespace nuvra
