#pragma once
// Tiled export: a picture too large for one message arrives as tiles of raw
// RGBA pixels that are placed into a full-size canvas held by the host, then
// encoded once at the end.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app_error.hpp"
#include "export/encode.hpp"
#include "export/export_params.hpp"
#include "export/pixel_buffer.hpp"

namespace nuvra {

struct ExportSession {
  std::string session_id;
  std::filesystem::path target_path;
  PixelBuffer canvas;  // width * height * 4 bytes, RGBA, rows top to bottom
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t tiles_done = 0;
  uint64_t total_tiles = 1;
  Rgba background;
  ExportFormat format = ExportFormat::Png;
  uint8_t quality = 90;
};

struct ExportProgress {
  std::string session_id;
  uint32_t percent = 0;
  uint64_t tiles_done = 0;
  uint64_t total_tiles = 0;
  std::string stage;
};

nlohmann::ordered_json to_json(const ExportProgress& progress);

struct StartSessionRequest {
  std::string session_id;
  uint32_t width = 0;
  uint32_t height = 0;
  std::string format;
  std::optional<uint8_t> quality;
  std::optional<std::string> background_color;
  std::filesystem::path target_path;  // already through the export-target check
  uint64_t total_tiles = 0;
  // The page load that asked for the session (see page_generation()); a start
  // from a page that has reloaded since inserts nothing.
  std::optional<uint64_t> page_generation;
};

// What open sessions may hold in canvas memory together: two of the largest
// canvas (16384 x 4096 or 8192 x 8192, 256 MiB each).
inline constexpr uint64_t kExportSessionMemoryBudget = uint64_t{512} << 20;

struct TileRequest {
  std::string session_id;
  uint32_t tile_x = 0;
  uint32_t tile_y = 0;
  uint32_t tile_width = 0;
  uint32_t tile_height = 0;
};

// Places one tile's pixels (tile_width * tile_height * 4 bytes) into the
// canvas; what falls outside the canvas is dropped. Where the session has a
// transparent background, or the source pixel is opaque, the pixel is copied
// as it is; otherwise a translucent source is blended over the canvas and a
// fully transparent one leaves it alone.
void place_tile(ExportSession& session, const TileRequest& tile, std::span<const uint8_t> pixels);

// All sessions of the process behind one lock. A body that throws while
// holding the lock leaves the sessions in an unknown state; from then on the
// registry refuses start, append and finalize instead of working on them.
class ExportSessionRegistry {
 public:
  explicit ExportSessionRegistry(uint64_t memory_budget = kExportSessionMemoryBudget) : budget_(memory_budget) {}

  // Refuses a session whose canvas would take the sessions past the memory
  // budget, and a WebP session larger than the encoder can write.
  Result<void> start(StartSessionRequest request);
  Result<ExportProgress> append(const TileRequest& tile, std::span<const uint8_t> pixels);
  // Takes the session out and encodes it after the lock is released, so other
  // sessions keep receiving tiles meanwhile.
  Result<ExportResult> finalize(const std::string& session_id);
  // Never fails: an unknown id or a damaged registry is ignored.
  void cancel(const std::string& session_id);

  bool contains(const std::string& session_id);

  // Sessions belong to the page that started them. A page that reloads never
  // comes back for them: the host ends them all when a new page loads.
  uint64_t page_generation();
  void end_page_sessions();

  // Runs BODY with the sessions under the lock. Exposed so that every
  // operation, including a failing one, goes through the same damage rule.
  using Sessions = std::map<std::string, ExportSession, std::less<>>;
  Result<void> with_sessions(const std::function<void(Sessions&)>& body);

  // The registry the commands use.
  static ExportSessionRegistry& global();

 private:
  std::mutex mu_;
  bool damaged_ = false;
  Sessions sessions_;
  const uint64_t budget_;
  uint64_t reserved_ = 0;  // canvases being built for starts that passed the budget check
  uint64_t generation_ = 0;
};

// Decodes a tile or single-shot payload: the Base64 after a data-URL header,
// trimmed. Fails with "Base64 decode error: <description>".
Result<PixelBuffer> decode_pixel_payload(std::string_view text);

}  // namespace nuvra
