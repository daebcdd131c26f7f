#pragma once
// Small copies of the board's pictures for its far-away views. A WebP picture
// of 2560 px costs the web view 50-65 ms to decode in full before it can be
// scaled; libwebp decodes it straight to the small size in a fraction of that
// (no full-size pixels, no full-size colour conversion), and the host has more
// threads to spare for it than the page has workers.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/app_error.hpp"
#include "lib/dispatch.hpp"

namespace nuvra {

// The longest copy side asked for: the page keeps copies up to 512 px, and
// a larger one would cost as much as the picture itself.
inline constexpr uint32_t kMaxPictureCopySide = 2048;

struct PictureCopy {
  uint32_t width = 0;   // the picture's own size
  uint32_t height = 0;
  uint32_t copy_width = 0;   // 0 x 0 when there is no copy
  uint32_t copy_height = 0;
  std::string webp;     // the copy's bytes; empty when the picture is no longer than `side`
};

// The picture of a "data:image/webp;base64," URL scaled so that its longer
// side is `side` (the other rounded, at least 1), encoded as lossy WebP at
// quality 92 with its transparency. Never throws; every refusal is an
// "Asset validation error".
Result<PictureCopy> make_picture_copy(std::string_view data_url, uint32_t side);

// {"width", "height", "copy"}: the picture's size and the copy as base64
// (null when the picture is no longer than the side asked for).
json to_json(const PictureCopy& copy);

// "make_picture_copy" {dataUrl, side}.
void register_picture_commands(CommandRegistry& registry);

}  // namespace nuvra
