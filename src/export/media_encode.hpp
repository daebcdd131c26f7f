#pragma once
// Files the page's web engine cannot write itself, encoded here from the
// canvas pixels it sends: WebP pictures (WebKitGTK's canvas answers a WebP
// request with PNG) and short WebM videos (its media recorder has no
// encoder behind it). The answer is the file as a data URL, which the page
// saves through the save dialog like any other export.
#include <cstdint>
#include <string>

#include "core/app_error.hpp"
#include "export/pixel_buffer.hpp"

namespace nuvra {

// Frames per second of an exported video.
inline constexpr uint32_t kVideoFrameRate = 30;
// Longest video the page may ask for.
inline constexpr uint32_t kMaxVideoMs = 10000;

// Lossless WebP of width x height RGBA pixels, as bytes.
Result<std::string> encode_webp_bytes(PixelBuffer pixels, uint32_t width, uint32_t height);

// A VP8 WebM that shows the RGBA picture for duration_ms, as bytes.
Result<std::string> encode_still_webm(const PixelBuffer& pixels, uint32_t width, uint32_t height,
                                      uint32_t duration_ms);

// "data:<mime>;base64,<bytes>".
std::string to_data_url(std::string_view mime, std::string_view bytes);

}  // namespace nuvra
