/*
 * Turns the raw settings of an export request into values the encoders can use. A bad size or
 * format name is refused with an export error, while colour and quality resolve to something
 * usable whatever the input. No state is shared, but the format has to be parsed before the colour
 * when its default alpha is to be passed to parse_background_color.
 */
#include "export/export_params.hpp"

#include <fmt/format.h>

#include <string>

namespace nuvra {

namespace {

// The alpha here is only a placeholder: parse_background_color overwrites it with the caller's
// default before it returns.
constexpr Rgba kFallbackColor{0x0F, 0x11, 0x17, 0};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two characters as an unsigned hexadecimal number, the way an integer parser
// with a leading sign reads them: "+7" is 7, "-7" is not a number.
std::optional<uint8_t> read_pair(std::string_view pair) {
  if (pair[0] == '+') {
    int d = hex_digit(pair[1]);
    if (d < 0) return std::nullopt;
    return static_cast<uint8_t>(d);
  }
  int hi = hex_digit(pair[0]), lo = hex_digit(pair[1]);
  if (hi < 0 || lo < 0) return std::nullopt;
  return static_cast<uint8_t>(hi * 16 + lo);
}

}  // namespace

std::string_view export_format_name(ExportFormat format) {
  switch (format) {
    case ExportFormat::Png: return "png";
    case ExportFormat::Jpeg: return "jpg";
    case ExportFormat::Webp: return "webp";
    case ExportFormat::Gif: return "gif";
  }
  return "png";
}

uint8_t default_background_alpha(ExportFormat format) { return format == ExportFormat::Jpeg ? 255 : 0; }

Result<void> validate_export_dimensions(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return fail(AppError::export_error("Width and height must be greater than zero"));
  if (width > kMaxExportSide || height > kMaxExportSide)
    return fail(AppError::export_error(fmt::format("Dimension exceeds limit: {}x{} (maximum allowed side is {}px)",
                                                   width, height, kMaxExportSide)));
  // Two legal sides can still make too large an area: 16384 x 4096 is exactly 67108864 and passes,
  // 16384 x 4097 is refused.
  const uint64_t pixels = uint64_t{width} * height;
  if (pixels > kMaxExportPixels)
    return fail(AppError::export_error(
        fmt::format("Total pixels exceed limit: {}px (maximum allowed is {}px)", pixels, kMaxExportPixels)));
  return {};
}

Result<ExportFormat> parse_export_format(std::string_view text) {
  // Only ASCII letters are folded, whatever the locale, and the error below quotes the text as it
  // was given.
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "png") return ExportFormat::Png;
  if (lower == "jpg" || lower == "jpeg") return ExportFormat::Jpeg;
  if (lower == "webp") return ExportFormat::Webp;
  if (lower == "gif") return ExportFormat::Gif;
  return fail(AppError::export_error(fmt::format("Unsupported export format: {}", text)));
}

Rgba parse_background_color(std::optional<std::string_view> text, uint8_t default_alpha) {
  std::string_view hex = text.value_or("#0f1117");
  while (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);

  // Channels fall back one by one: "12zz56" gives red 0x12 and blue 0x56 but keeps green 0x11. A
  // three-digit "#fff" fails the length test and returns the whole fallback colour.
  Rgba out = kFallbackColor;
  out.a = default_alpha;
  if (hex.size() != 6 && hex.size() != 8) return out;
  if (auto v = read_pair(hex.substr(0, 2))) out.r = *v;
  if (auto v = read_pair(hex.substr(2, 2))) out.g = *v;
  if (auto v = read_pair(hex.substr(4, 2))) out.b = *v;
  if (hex.size() == 8)
    if (auto v = read_pair(hex.substr(6, 2))) out.a = *v;
  return out;
}

uint8_t normalize_quality(std::optional<uint8_t> quality) {
  if (!quality) return 90;
  if (*quality == 0) return 1;
  if (*quality > 100) return 100;
  return *quality;
}

}  // namespace nuvra
