/*
 * Collects the tiles of large exports in canvases held in memory, then hands each finished canvas
 * to the encoder. A session is started under an id, filled by append and taken out by finalize or
 * cancel; decode_pixel_payload turns Base64 text into the pixels that append expects. The
 * registry's mutex guards the session map, the damage flag, the memory reservation and the page
 * generation. Slow work, such as building a canvas or encoding, happens outside that lock.
 */
#include "export/session.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "assets/base64.hpp"

namespace nuvra {

namespace {

constexpr std::string_view kDamagedDescription = "poisoned lock: another task failed inside";

AppError damaged_error() {
  return AppError::export_error(fmt::format("Session registry lock failed: {}", kDamagedDescription));
}

AppError not_found(std::string_view id) { return AppError::export_error(fmt::format("Export session not found: {}", id)); }

// Mixes the colour channels by the source alpha, but keeps the larger of the two alphas instead of
// compositing them. A source of 200 with alpha 128 over an opaque 100 gives 150, and the pixel
// stays at alpha 255.
void blend_pixel(uint8_t* dst, const uint8_t* src) {
  const uint8_t a8 = src[3];
  const float a = static_cast<float>(a8) / 255.0f;
  for (int c = 0; c < 3; ++c) {
    float v = std::round(static_cast<float>(dst[c]) * (1.0f - a) + static_cast<float>(src[c]) * a);
    dst[c] = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
  }
  dst[3] = std::max(dst[3], a8);
}

// True when every pixel of the run is opaque.
bool all_opaque(const uint8_t* src, uint32_t count) {
  uint32_t i = 0;
#if defined(__SSE2__)
  // Sixteen pixels per step: AND the bytes together, then test the alpha lanes once.
  const __m128i ones = _mm_set1_epi8(static_cast<char>(0xFF));
  // A byte of the combined vector is 0xFF only if it is so in all four loads. The mask 0x8888
  // picks bytes 3, 7, 11 and 15, the alphas, so colour bytes cannot affect the answer.
  for (; i + 16 <= count; i += 16) {
    const auto* p = reinterpret_cast<const __m128i*>(src + size_t{i} * 4);
    __m128i v = _mm_and_si128(_mm_and_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                              _mm_and_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
    if ((_mm_movemask_epi8(_mm_cmpeq_epi8(v, ones)) & 0x8888) != 0x8888) return false;
  }
#endif
  // Handles the up to 15 pixels left over, or the whole run where SSE2 is absent.
  for (; i < count; ++i)
    if (src[size_t{i} * 4 + 3] != 255) return false;
  return true;
}

// Length of the opaque run at the start of SRC.
uint32_t opaque_run(const uint8_t* src, uint32_t count) {
  uint32_t i = 0;
#if defined(__SSE2__)
  const __m128i ones = _mm_set1_epi8(static_cast<char>(0xFF));
  for (; i + 4 <= count; i += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + size_t{i} * 4));
    // Leaves the loop without returning, because this group of four may still begin with opaque
    // pixels; the scalar loop finds the exact end of the run.
    if ((_mm_movemask_epi8(_mm_cmpeq_epi8(v, ones)) & 0x8888) != 0x8888) break;
  }
#endif
  while (i < count && src[size_t{i} * 4 + 3] == 255) ++i;
  return i;
}

// Opaque runs, the bulk of any rendered tile, are copied as blocks; only the
// translucent edge pixels pay for the blend.
void blend_row(uint8_t* dst, const uint8_t* src, uint32_t count) {
  if (all_opaque(src, count)) {
    std::memcpy(dst, src, size_t{count} * 4);
    return;
  }
  uint32_t i = 0;
  while (i < count) {
    const uint32_t j = i + opaque_run(src + size_t{i} * 4, count - i);
    if (j > i) {
      std::memcpy(dst + size_t{i} * 4, src + size_t{i} * 4, size_t{j - i} * 4);
      i = j;
      continue;
    }
    // This pixel is known not to be opaque, since the run had length zero. At alpha 0 the canvas
    // is left alone, and either way i advances, so the loop ends.
    if (src[size_t{i} * 4 + 3] != 0) blend_pixel(dst + size_t{i} * 4, src + size_t{i} * 4);
    ++i;
  }
}

ExportProgress progress_of(const ExportSession& s) {
  ExportProgress p;
  p.session_id = s.session_id;
  p.tiles_done = s.tiles_done;
  p.total_tiles = s.total_tiles;
  // The division relies on start storing a total of at least 1.
  const float percent =
      std::round(static_cast<float>(s.tiles_done) / static_cast<float>(s.total_tiles) * 100.0f);
  // More tiles than announced may arrive: 5 of 4 computes 125 and is reported as 100.
  p.percent = percent >= 100.0f ? 100u : static_cast<uint32_t>(percent);
  p.stage = s.tiles_done < s.total_tiles ? fmt::format("Rendering tile {} of {}...", s.tiles_done, s.total_tiles)
                                         : std::string("Encoding image...");
  return p;
}

}  // namespace

nlohmann::ordered_json to_json(const ExportProgress& p) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["session_id"] = p.session_id;
  j["percent"] = p.percent;
  j["tiles_done"] = p.tiles_done;
  j["total_tiles"] = p.total_tiles;
  j["stage"] = p.stage;
  return j;
}

void place_tile(ExportSession& s, const TileRequest& t, std::span<const uint8_t> pixels) {
  // Besides skipping tiles that show nothing, this keeps the subtractions below from wrapping
  // around.
  if (t.tile_width == 0 || t.tile_height == 0 || t.tile_x >= s.width || t.tile_y >= s.height) return;
  // Clips to the canvas edge: a tile 256 wide at x 900 on a canvas 1000 wide keeps 100 columns.
  const uint32_t cols = static_cast<uint32_t>(std::min<uint64_t>(t.tile_width, uint64_t{s.width} - t.tile_x));
  const uint32_t rows = static_cast<uint32_t>(std::min<uint64_t>(t.tile_height, uint64_t{s.height} - t.tile_y));
  // Taken from the unclipped width, because the source rows still hold the columns that are cut
  // off. In the example above that is 1024 bytes per row, of which 400 are used.
  const size_t src_stride = size_t{t.tile_width} * 4;
  const size_t dst_stride = size_t{s.width} * 4;
  const uint8_t* src = pixels.data();
  uint8_t* dst = s.canvas.data() + (size_t{t.tile_y} * s.width + t.tile_x) * 4;
  for (uint32_t r = 0; r < rows; ++r, src += src_stride, dst += dst_stride) {
    // On a transparent session every source pixel replaces the canvas as it is.
    if (s.background.a == 0) std::memcpy(dst, src, size_t{cols} * 4);
    else blend_row(dst, src, cols);
  }
}

// The mutex is not recursive, so BODY must not call back into the registry. An exception still
// reaches the caller after the damage is recorded, and an error result means BODY did not run.
Result<void> ExportSessionRegistry::with_sessions(const std::function<void(Sessions&)>& body) {
  std::lock_guard lock(mu_);
  if (damaged_) return fail(damaged_error());
  try {
    body(sessions_);
  } catch (...) {
    damaged_ = true;
    throw;
  }
  return {};
}

bool ExportSessionRegistry::contains(const std::string& session_id) {
  std::lock_guard lock(mu_);
  return sessions_.contains(session_id);
}

Result<void> ExportSessionRegistry::start(StartSessionRequest req) {
  if (auto r = validate_export_dimensions(req.width, req.height); !r) return r;
  auto format = parse_export_format(req.format);
  if (!format) return fail(format.error());
  if (auto r = check_encoder_limits(*format, req.width, req.height); !r) return r;
  const Rgba bg = parse_background_color(req.background_color, default_background_alpha(*format));
  const size_t count = size_t{req.width} * req.height;
  const uint64_t need = uint64_t{count} * 4;

  // Reads generation_, so it may be called only with the lock held. A request that names no
  // generation is never stale.
  auto stale = [&] { return req.page_generation && *req.page_generation != generation_; };
  auto ended = [&] {
    return fail(AppError::export_error(
        fmt::format("Export session not found: {} (the page that started it has reloaded)", req.session_id)));
  };
  // The budget is claimed before the canvas exists, so that starts running
  // side by side cannot all pass the check and then all allocate.
  {
    std::lock_guard lock(mu_);
    if (damaged_) return fail(damaged_error());
    if (stale()) return ended();
    // Counts canvases still being built as well as the open ones. A session with the same id is
    // left out because this start replaces it. With 256 MiB held, another 256 MiB just fits the
    // default budget.
    uint64_t held = reserved_;
    for (const auto& [id, s] : sessions_)
      if (id != req.session_id) held += s.canvas.size();
    if (held + need > budget_)
      return fail(AppError::export_error(fmt::format(
          "Export sessions would exceed their memory budget: this session needs {} bytes, open sessions hold {} of {} "
          "bytes; finish or cancel them first",
          need, held, budget_)));
    reserved_ += need;
  }
  // Returns the reservation on every way out, including an exception from the allocation. On
  // success it runs after the session is in the map, so the bytes are briefly counted twice but
  // never missed. It takes the lock itself and so must not be destroyed while the lock is held.
  struct Release {
    ExportSessionRegistry* reg;
    uint64_t bytes;
    ~Release() {
      std::lock_guard lock(reg->mu_);
      reg->reserved_ -= bytes;
    }
  } release{this, need};

  ExportSession session;
  session.session_id = req.session_id;
  session.target_path = std::move(req.target_path);
  session.width = req.width;
  session.height = req.height;
  session.total_tiles = std::max<uint64_t>(req.total_tiles, 1);
  session.background = bg;
  session.format = *format;
  session.quality = normalize_quality(req.quality);
  session.canvas = PixelBuffer::zeroed(count * 4);
  // A background with alpha 0 leaves the canvas as zero bytes, whatever its colour, and so keeps
  // the zeroed pages untouched.
  if (bg.a != 0) {
    const uint8_t px[4] = {bg.r, bg.g, bg.b, bg.a};
    uint32_t word;
    // Copying the bytes keeps them in R, G, B, A order in memory on any byte order; a shifted
    // integer would not.
    std::memcpy(&word, px, 4);
    std::fill_n(reinterpret_cast<uint32_t*>(session.canvas.data()), count, word);
  }

  ExportSession replaced;  // released after the lock: freeing a large canvas takes a moment
  bool reloaded = false;
  auto locked = with_sessions([&](Sessions& sessions) {
    // The page may have reloaded while the canvas was being built without the lock, so the earlier
    // check has to be repeated in the same locked step as the insertion.
    if (stale()) {
      reloaded = true;
      return;
    }
    auto [it, inserted] = sessions.try_emplace(req.session_id);
    if (!inserted) replaced = std::move(it->second);
    it->second = std::move(session);
  });
  if (!locked) return locked;
  if (reloaded) return ended();
  return {};
}

uint64_t ExportSessionRegistry::page_generation() {
  std::lock_guard lock(mu_);
  return generation_;
}

// The generation changes and the map empties under one lock. A start still building its canvas for
// the old page therefore finds itself stale and cannot slip into the emptied map.
void ExportSessionRegistry::end_page_sessions() {
  Sessions ended;  // freed after the lock
  std::lock_guard lock(mu_);
  ++generation_;
  ended.swap(sessions_);
}

Result<ExportProgress> ExportSessionRegistry::append(const TileRequest& tile, std::span<const uint8_t> pixels) {
  // Computed exactly: a product that wrapped around could match a short payload.
  const unsigned __int128 expected = static_cast<unsigned __int128>(tile.tile_width) * tile.tile_height * 4;
  // place_tile reads the source by the tile's stated size without checking it, so this test is
  // what keeps it inside the payload.
  if (pixels.size() != expected)
    return fail(AppError::export_error(fmt::format("Invalid tile buffer size: got {}, expected {}", pixels.size(), expected)));

  std::optional<ExportProgress> progress;
  auto locked = with_sessions([&](Sessions& sessions) {
    auto it = sessions.find(tile.session_id);
    if (it == sessions.end()) return;
    place_tile(it->second, tile, pixels);
    // Counts accepted calls, not covered area: a tile sent twice, or one wholly outside the
    // canvas, counts too.
    ++it->second.tiles_done;
    progress = progress_of(it->second);
  });
  if (!locked) return fail(locked.error());
  if (!progress) return fail(not_found(tile.session_id));
  return std::move(*progress);
}

Result<ExportResult> ExportSessionRegistry::finalize(const std::string& session_id) {
  std::optional<ExportSession> session;
  auto locked = with_sessions([&](Sessions& sessions) {
    // The session leaves the map before encoding, so a failed encode does not put it back and a
    // second finalize reports it as not found.
    if (auto node = sessions.extract(session_id)) session = std::move(node.mapped());
  });
  if (!locked) return fail(locked.error());
  if (!session) return fail(not_found(session_id));
  return encode_and_write_image(std::move(session->canvas), session->width, session->height, session->format,
                                session->quality, session->background, session->target_path);
}

void ExportSessionRegistry::cancel(const std::string& session_id) {
  // Declared before the lock so that it is destroyed after it, and the canvas is freed without
  // holding up other sessions.
  std::optional<ExportSession> dropped;
  std::lock_guard lock(mu_);
  if (damaged_) return;
  if (auto node = sessions_.extract(session_id)) dropped = std::move(node.mapped());
}

ExportSessionRegistry& ExportSessionRegistry::global() {
  // Never deleted, so the registry stays usable for code that still runs while the process exits.
  static ExportSessionRegistry* registry = new ExportSessionRegistry();
  return *registry;
}

Result<PixelBuffer> decode_pixel_payload(std::string_view text) {
  text = base64_payload_text(text);
  auto fault = [](const Base64Error& e) { return AppError::export_error("Base64 decode error: " + describe(e)); };
  // The size is worked out first, so text that fails this step is refused before anything is
  // allocated.
  auto size = base64_decoded_size(text);
  if (!size) return fail(fault(size.error()));
  // Straight into the block the tile is placed from: a payload can be a
  // quarter of a gigabyte, too much to hold twice.
  PixelBuffer pixels = PixelBuffer::uninitialized(*size);
  // The block starts uninitialized. If decoding fails partway, it is released with the error and
  // its contents never reach the caller.
  auto decoded = base64_decode_into(text, pixels.span());
  if (!decoded) return fail(fault(decoded.error()));
  return pixels;
}

}  // namespace nuvra
