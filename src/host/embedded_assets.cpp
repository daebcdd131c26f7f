/*
 * Finds a page file by its exact path and decompresses it in one call, with an empty path or "/"
 * standing for "/index.html".
 */
#include "host/embedded_assets.hpp"

#include <brotli/decode.h>

namespace nuvra {

std::optional<ServedAsset> load_embedded_asset(std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  for (const auto& a : embedded_assets()) {
    if (path != a.path) continue;
    ServedAsset out{a.mime, std::string(a.size, '\0')};
    // Goes in as the buffer's capacity and comes back as the length written; any length but the
    // recorded one counts as not found.
    size_t decoded = a.size;
    if (BrotliDecoderDecompress(a.compressed_size, a.data, &decoded, reinterpret_cast<uint8_t*>(out.bytes.data())) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        decoded != a.size)
      return std::nullopt;
    return out;
  }
  return std::nullopt;
}

}  // namespace nuvra
