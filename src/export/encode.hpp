#pragma once
// Encoding a finished RGBA canvas and putting it on disk: a temporary file in
// the target's folder, flushed to disk, then renamed over the target, so a
// failed export never damages the file that was there before.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app_error.hpp"
#include "export/export_params.hpp"
#include "export/file_sink.hpp"
#include "export/pixel_buffer.hpp"

namespace nuvra {

struct ExportResult {
  std::string file_path;
  uint64_t bytes_written = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  ExportFormat format = ExportFormat::Png;
};

nlohmann::ordered_json to_json(const ExportResult& result);

// Encodes width x height RGBA pixels (rows top to bottom) into OUT. The
// encoder may rewrite the pixels in place (WebP wants them in its own channel
// order), so it takes the canvas for good. Failures read
// "<FORMAT> encode failed: <reason>".
using ImageEncoder = std::function<Result<void>(PixelBuffer& pixels, uint32_t width, uint32_t height,
                                                BufferedFile& out)>;

// PNG: fast deflate, adaptive filters. JPEG: baseline at QUALITY, flattened
// onto BACKGROUND. WebP: lossless, every pixel kept exactly. GIF: one frame,
// best-quality palette of at most 256 colours, no loop count.
ImageEncoder make_image_encoder(ExportFormat format, uint8_t quality, Rgba background);

// The encoders' own size limits, known before a pixel is placed: libwebp
// cannot write a side of 16384. Fails with the encoder's own failure text.
Result<void> check_encoder_limits(ExportFormat format, uint32_t width, uint32_t height);

// The one place pixels become a file. Answers the size read back after the
// rename (0 when it cannot be read).
Result<ExportResult> encode_and_write_image(PixelBuffer pixels, uint32_t width, uint32_t height, ExportFormat format,
                                            uint8_t quality, Rgba background, const std::filesystem::path& target);

// One flattened channel: round((1 - a) * background + a * pixel) with
// a = alpha / 255 in single precision, halves away from zero.
uint8_t flatten_channel(uint8_t background, uint8_t pixel, uint8_t alpha);

}  // namespace nuvra
