// Format sniffing, the SVG rules and the header readers of the four codecs on
// arbitrary bytes: no crash, no leak, and an accepted size within bounds.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "assets/asset_store.hpp"

using namespace nuvra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto format = sniff_image_format(bytes);
  if (!format) return 0;
  auto dims = inspect_image_dimensions(*format, bytes);
  if (dims && (dims->first > kMaxImageSide || dims->second > kMaxImageSide)) std::abort();
  return 0;
}
