#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nuvra {

// One file of the page, brotli-compressed into the program.
struct EmbeddedAsset {
  const char* path;  // "/index.html", "/assets/index-<hash>.js", ...
  const char* mime;
  const unsigned char* data;
  std::size_t compressed_size;
  std::size_t size;
};

std::span<const EmbeddedAsset> embedded_assets();

struct ServedAsset {
  std::string mime;
  std::string bytes;
};

// Looks a request path up in the table and decompresses it.
std::optional<ServedAsset> load_embedded_asset(std::string_view path);

}  // namespace nuvra
