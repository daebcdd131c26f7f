#pragma once
// Content-addressed image store: images identified by their bytes, SVGs
// screened, pixel size bounded, one file per distinct content named after its
// SHA-256. The same identification serves the remote image fetch.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "core/app_error.hpp"
#include "core/app_handle.hpp"

namespace nuvra {

enum class AssetFormat { Png, Jpeg, WebP, Gif, Svg };

std::string_view asset_extension(AssetFormat f);
std::string_view asset_mime_type(AssetFormat f);

struct AssetRecord {
  std::string asset_id;  // 64 lower-case hex digits
  std::string mime_type;
  uint64_t byte_size = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  std::string file_path;
  bool operator==(const AssetRecord&) const = default;
};

inline constexpr uint64_t kMaxAssetBytes = 26'214'400;  // 25 MiB
inline constexpr uint32_t kMaxImageSide = 16'384;
inline constexpr uint32_t kSvgWidth = 800;
inline constexpr uint32_t kSvgHeight = 600;

// The refusal of a payload above kMaxAssetBytes.
AppError asset_too_large_error(uint64_t size);

// The "assets" folder in the data folder, created with its parents when missing.
Result<std::filesystem::path> resolve_assets_dir(const AppHandle& app);

Result<AssetRecord> store_asset_bytes_core(const std::filesystem::path& assets_dir, std::string_view bytes);

// The blocking work of both store commands: the record as the page receives it.
Result<nlohmann::ordered_json> blocking_store_asset(const std::filesystem::path& assets_dir, std::string bytes);

Result<AssetFormat> sniff_image_format(std::string_view bytes);
Result<void> validate_svg_text(std::string_view bytes);
// `lowered` must already be ASCII lower-cased.
bool svg_has_external_href(std::string_view lowered);
// Reads only the image header; never decodes pixels.
Result<std::pair<uint32_t, uint32_t>> inspect_image_dimensions(AssetFormat format, std::string_view bytes);
std::string sha256_hex_of_bytes(std::string_view bytes);

// Keys in the order asset_id, mime_type, byte_size, width, height, file_path.
nlohmann::ordered_json serialize_asset_record(const AssetRecord& r);

}  // namespace nuvra
