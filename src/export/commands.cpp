/*
 * Connects the page's export commands to the session registry, the encoders and the file writer.
 * The six commands added with add_task work in two steps: a body reads the decoded arguments and,
 * where there is a target path, checks it; the BlockingWork it returns then decodes, encodes or
 * writes. That work runs after the body has returned, so it captures its arguments by value. The
 * session commands share one ExportSessionRegistry, while single_shot and encode_media carry a
 * whole picture through in one call. Failures travel up as Result errors, and a command with
 * nothing to report answers null.
 */
#include "export/commands.hpp"

#include <fmt/format.h>

#include "export/encode.hpp"
#include "export/media_encode.hpp"
#include "export/write_file.hpp"
#include "security/path_checks.hpp"

namespace nuvra {

namespace {

// Called from the command bodies before any work is built, so a refused path ends the command
// before its payload is decoded.
Result<std::filesystem::path> checked_target(const DecodedArgs& args, std::string_view key) {
  return validate_export_target_path(args.str(key), kAllowedExportExtensions);
}

// A whole picture's pixels from base64: exactly width x height RGBA, or why not.
Result<PixelBuffer> frame_pixels(const std::string& rgba_base64, uint32_t width, uint32_t height) {
  auto pixels = decode_pixel_payload(rgba_base64);
  if (!pixels) return fail(pixels.error());
  // Starting from uint64_t makes the whole product 64-bit. In 32 bits 65536 x 65536 would already
  // wrap to 0, and an empty payload would match.
  const uint64_t expected = uint64_t{width} * height * 4;
  // The encoders step through the buffer by width and height without asking for its length, so the
  // match must be exact: a 2 x 2 picture needs 16 bytes, and both 15 and 17 are refused.
  if (pixels->size() != expected)
    return fail(AppError::export_error(
        fmt::format("Payload size mismatch: expected {} bytes, received {}", expected, pixels->size())));
  return pixels;
}

// Runs the cheap checks first and decodes the payload only once dimensions and format are known to
// be good. The target has already been checked by the command body.
Result<json> single_shot(uint32_t width, uint32_t height, const std::string& format_text,
                         std::optional<uint8_t> quality, const std::optional<std::string>& background_color,
                         const std::filesystem::path& target, const std::string& rgba_base64) {
  if (auto r = validate_export_dimensions(width, height); !r) return fail(r.error());
  auto format = parse_export_format(format_text);
  if (!format) return fail(format.error());
  auto pixels = frame_pixels(rgba_base64, width, height);
  if (!pixels) return fail(pixels.error());
  // The default alpha depends on the format, so the format has to be parsed before the background.
  const Rgba background = parse_background_color(background_color, default_background_alpha(*format));
  // The pixels are handed over for good, because the WebP encoder rewrites them in place.
  auto result = encode_and_write_image(std::move(*pixels), width, height, *format, normalize_quality(quality),
                                       background, target);
  if (!result) return fail(result.error());
  return to_json(*result);
}

// The picture as a WebP image or a still WebM video, answered as a data URL.
Result<json> encode_media(const std::string& format, uint32_t width, uint32_t height, uint32_t duration_ms,
                          const std::string& rgba_base64) {
  // The comparison is exact, so "WEBP" is refused. Past this point anything that is not "webp"
  // must be "webm", which the code below relies on.
  if (format != "webp" && format != "webm")
    return fail(AppError::export_error(fmt::format("Unsupported export format: {}", format)));
  if (auto r = validate_export_dimensions(width, height); !r) return fail(r.error());
  // Only video has a duration: a WebP request with 0 passes, while WebM accepts 1 up to and
  // including kMaxVideoMs.
  if (format == "webm" && (duration_ms == 0 || duration_ms > kMaxVideoMs))
    return fail(AppError::export_error(
        fmt::format("Video duration must be between 1 and {} ms, got {}", kMaxVideoMs, duration_ms)));
  auto pixels = frame_pixels(rgba_base64, width, height);
  if (!pixels) return fail(pixels.error());
  // The WebP branch gives the pixels away and returns, so the WebM call below still finds them
  // whole.
  if (format == "webp") {
    auto bytes = encode_webp_bytes(std::move(*pixels), width, height);
    if (!bytes) return fail(bytes.error());
    return to_data_url("image/webp", *bytes);
  }
  auto bytes = encode_still_webm(*pixels, width, height, duration_ms);
  if (!bytes) return fail(bytes.error());
  return to_data_url("video/webm", *bytes);
}

}  // namespace

void register_export_commands(CommandRegistry& registry) {
  register_export_commands(registry, ExportSessionRegistry::global());
}

// The lambdas copy the pointer, not the registry, so start, append, finalize and cancel all act on
// the same sessions.
void register_export_commands(CommandRegistry& registry, ExportSessionRegistry& sessions_ref) {
  ExportSessionRegistry* sessions = &sessions_ref;  // outlives the registry: process-wide or the test's own

  registry.add_task(
      "export_start_session",
      TaskBody{[sessions](DecodedArgs& args, const AppHandle&) -> Result<BlockingWork> {
                 auto target = checked_target(args, "targetPath");
                 if (!target) return fail(target.error());
                 // The values fill the request's fields by position, so their order must follow
                 // the struct's declaration. The page generation is read here, when the command is
                 // handled, and not later when the work runs.
                 StartSessionRequest req{args.str("sessionId"), args.u32("width"),     args.u32("height"),
                                         args.str("format"),    args.opt_u8("quality"), args.opt_str("backgroundColor"),
                                         std::move(*target),    args.u64("totalTiles"),
                                         sessions->page_generation()};
                 // Without mutable the captured request would be const and could not be moved into
                 // start. Moving it out also means this work is good for one run.
                 return BlockingWork([sessions, req = std::move(req)]() mutable -> Result<json> {
                   if (auto r = sessions->start(std::move(req)); !r) return fail(r.error());
                   return json(nullptr);
                 });
               },
               ErrorKind::Export, "Task spawn error: "});

  registry.add_task(
      "export_append_tile",
      TaskBody{[sessions](DecodedArgs& args, const AppHandle&) -> Result<BlockingWork> {
                 TileRequest tile{args.str("sessionId"), args.u32("tileX"), args.u32("tileY"), args.u32("tileWidth"),
                                  args.u32("tileHeight")};
                 // The payload travels as Base64 text and is decoded inside the work, which keeps
                 // the body short for large tiles.
                 return BlockingWork([sessions, tile = std::move(tile),
                                      payload = args.take_str("rgbaBase64")]() -> Result<json> {
                   auto pixels = decode_pixel_payload(payload);
                   if (!pixels) return fail(pixels.error());
                   // The span points into pixels, which lasts only until this lambda returns, so
                   // the bytes have to be used within the call. This is also the step that sees
                   // the tile's size and its byte count together.
                   auto progress = sessions->append(tile, pixels->span());
                   if (!progress) return fail(progress.error());
                   return to_json(*progress);
                 });
               },
               ErrorKind::Export, "Task spawn error: "});

  registry.add_task("export_finalize_session",
                    TaskBody{[sessions](DecodedArgs& args, const AppHandle&) -> Result<BlockingWork> {
                               // The id is copied because args is only a reference, valid for the
                               // body's own call.
                               return BlockingWork([sessions, id = args.str("sessionId")]() -> Result<json> {
                                 auto result = sessions->finalize(id);
                                 if (!result) return fail(result.error());
                                 return to_json(*result);
                               });
                             },
                             ErrorKind::Export, "Task spawn error: "});

  registry.add_task(
      "export_single_shot",
      TaskBody{[](DecodedArgs& args, const AppHandle&) -> Result<BlockingWork> {
                 auto target = checked_target(args, "targetPath");
                 if (!target) return fail(target.error());
                 // The captures hold everything single_shot needs, so the work no longer touches
                 // args.
                 return BlockingWork([width = args.u32("width"), height = args.u32("height"),
                                      format = args.str("format"), quality = args.opt_u8("quality"),
                                      background = args.opt_str("backgroundColor"), target = std::move(*target),
                                      payload = args.take_str("rgbaBase64")]() -> Result<json> {
                   return single_shot(width, height, format, quality, background, target, payload);
                 });
               },
               ErrorKind::Export, "Task spawn error: "});

  registry.add_task("write_export_file",
                    TaskBody{[](DecodedArgs& args, const AppHandle&) -> Result<BlockingWork> {
                               auto target = checked_target(args, "destinationPath");
                               if (!target) return fail(target.error());
                               return BlockingWork([target = std::move(*target),
                                                    data_url = args.take_str("dataUrl")]() -> Result<json> {
                                 // The whole data URL is decoded before the target is touched, so
                                 // a malformed one fails without writing anything.
                                 auto bytes = decode_data_url(data_url);
                                 if (!bytes) return fail(bytes.error());
                                 if (auto r = write_export_bytes(target, *bytes); !r) return fail(r.error());
                                 return json(nullptr);
                               });
                             },
                             ErrorKind::Export, "Async export task failed: "});

  registry.add_task("encode_export_media",
                    TaskBody{[](DecodedArgs& args, const AppHandle&) -> Result<BlockingWork> {
                               // There is no path to check here: the encoded bytes go back in the
                               // answer as a data URL.
                               return BlockingWork([format = args.str("format"), width = args.u32("width"),
                                                    height = args.u32("height"), duration = args.u32("durationMs"),
                                                    payload = args.take_str("rgbaBase64")]() -> Result<json> {
                                 return encode_media(format, width, height, duration, payload);
                               });
                             },
                             ErrorKind::Export, "Task spawn error: "});

  // Added with add_main and without BlockingWork, so the cancel happens within the call itself.
  // The answer is null whatever cancel found under that id.
  registry.add_main("export_cancel_session", [sessions](DecodedArgs& args, const AppHandle&) -> Result<json> {
    sessions->cancel(args.str("sessionId"));
    return json(nullptr);
  });
}

}  // namespace nuvra
