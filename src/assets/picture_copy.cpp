/*
 * Makes a reduced WebP from a WebP data URL and reports it to the page as JSON. The input passes
 * through ever costlier steps: prefix, decoded size, base64, WebP header, and only then pixels, so
 * a bad request is refused as early as possible. A picture that already fits leaves before the
 * pixel step with only its size filled in, and the empty webp string it carries is what later
 * becomes a JSON null.
 */
#include "assets/picture_copy.hpp"

#include <fmt/format.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <cmath>
#include <memory>

#include "assets/asset_store.hpp"
#include "assets/base64.hpp"

namespace nuvra {

namespace {

constexpr std::string_view kWebpDataUrl = "data:image/webp;base64,";
constexpr float kCopyQuality = 92.0f;

AppError refuse(std::string message) { return AppError::validation(std::move(message)); }

}  // namespace

Result<PictureCopy> make_picture_copy(std::string_view data_url, uint32_t side) {
  // With side at least 1, a picture that gets past the `longer <= side` return has a longer side
  // above zero, so the division for the scale is sound.
  if (side == 0 || side > kMaxPictureCopySide)
    return fail(refuse(fmt::format("Picture copy side must be between 1 and {}, got {}", kMaxPictureCopySide, side)));
  // The match is exact, including case, and extra parameters in the header are not accepted.
  if (!data_url.starts_with(kWebpDataUrl)) return fail(refuse("Picture copies are made of WebP data URLs only"));
  const std::string_view text = data_url.substr(kWebpDataUrl.size());
  // Sized before a byte is decoded: a page could send gigabytes of text.
  auto size = base64_decoded_size(text);
  if (!size) return fail(refuse("Invalid base64 encoding: " + describe(size.error())));
  if (*size > kMaxAssetBytes) return fail(asset_too_large_error(*size));
  // base64_decode_into throws std::invalid_argument unless its output has exactly the decoded
  // size, so the string is created at that length and not merely reserved.
  std::string bytes(*size, '\0');
  if (auto r = base64_decode_into(text, {reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()}); !r)
    return fail(refuse("Invalid base64 encoding: " + describe(r.error())));

  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  WebPDecoderConfig config;
  // libwebp answers false here when the library's ABI does not match the headers this was built
  // with.
  if (!WebPInitDecoderConfig(&config)) return fail(refuse("WebP decoder unavailable"));
  // Reads only the header into config.input; the size, alpha and animation flags used below come
  // from it.
  if (WebPGetFeatures(data, bytes.size(), &config.input) != VP8_STATUS_OK)
    return fail(refuse("Picture is not a readable WebP image"));
  if (config.input.has_animation) return fail(refuse("Animated WebP pictures are not copied"));

  PictureCopy out;
  out.width = static_cast<uint32_t>(config.input.width);
  out.height = static_cast<uint32_t>(config.input.height);
  const uint32_t longer = std::max(out.width, out.height);
  // The copy fields keep their defaults, 0 x 0 and no bytes: pictures are never enlarged or
  // encoded again at their own size.
  if (longer <= side) return out;
  // For 2560 x 1440 and side 512 the scale is 0.2, which gives 512 x 288.
  const double scale = static_cast<double>(side) / longer;
  out.copy_width = std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(out.width * scale)));
  // A very flat picture would round to nothing: 4000 x 2 at side 512 scales the height to 0.256,
  // which rounds to 0 and is raised to 1, since a picture without rows cannot be encoded.
  out.copy_height = std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(out.height * scale)));

  // Scaled while decoding: the full-size pixels are never made. The loop
  // filter and the fancy chroma upsampling stay on; skipping them saved
  // little and their traces would show in a copy drawn larger.
  const bool alpha = config.input.has_alpha != 0;
  config.options.use_scaling = 1;
  config.options.scaled_width = static_cast<int>(out.copy_width);
  config.options.scaled_height = static_cast<int>(out.copy_height);
  // The pixel layout must match the encoder chosen below: four bytes a pixel for WebPEncodeRGBA,
  // three for WebPEncodeRGB.
  config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
  const VP8StatusCode status = WebPDecode(data, bytes.size(), &config);
  // Takes charge of the pixel buffer before the status is looked at, so the failure return frees
  // it as well. It points into config, which must outlive it.
  std::unique_ptr<WebPDecBuffer, void (*)(WebPDecBuffer*)> decoded(&config.output, WebPFreeDecBuffer);
  if (status != VP8_STATUS_OK) return fail(refuse(fmt::format("WebP decode failed with status {}", static_cast<int>(status))));

  const WebPRGBABuffer& rgba = config.output.u.RGBA;
  uint8_t* encoded = nullptr;
  const size_t length = alpha ? WebPEncodeRGBA(rgba.rgba, config.output.width, config.output.height, rgba.stride,
                                               kCopyQuality, &encoded)
                              : WebPEncodeRGB(rgba.rgba, config.output.width, config.output.height, rgba.stride,
                                              kCopyQuality, &encoded);
  // The encoder allocates its output with libwebp's allocator, so WebPFree has to release it. If
  // encoding failed and the pointer is still null, the deleter is not run.
  std::unique_ptr<uint8_t, void (*)(void*)> held(encoded, WebPFree);
  if (length == 0) return fail(refuse("WebP encode failed for the picture copy"));
  out.webp.assign(reinterpret_cast<const char*>(encoded), length);
  return out;
}

// The copy goes out as bare base64 without a data URL header, so the receiver has to know that it
// is WebP.
json to_json(const PictureCopy& copy) {
  json out;
  out["width"] = copy.width;
  out["height"] = copy.height;
  if (copy.webp.empty()) {
    out["copy"] = nullptr;
  } else {
    std::string text;
    base64_encode_append(text, copy.webp);
    out["copy"] = std::move(text);
  }
  return out;
}

void register_picture_commands(CommandRegistry& registry) {
  registry.add_task("make_picture_copy",
                    TaskBody{[](DecodedArgs& args, const AppHandle&) -> Result<BlockingWork> {
                               // The closure owns the URL text, and make_picture_copy only views
                               // it while the closure runs. Both arguments are read here, before
                               // the work exists.
                               return BlockingWork([side = args.u32("side"),
                                                    url = args.take_str("dataUrl")]() -> Result<json> {
                                 auto copy = make_picture_copy(url, side);
                                 if (!copy) return fail(copy.error());
                                 return to_json(*copy);
                               });
                             },
                             ErrorKind::Validation, "Picture copy task failed: ", BlockingLane::Pictures});
}

}  // namespace nuvra
