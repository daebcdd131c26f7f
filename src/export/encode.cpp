/*
 * Encodes an RGBA canvas as PNG, JPEG, WebP or GIF and puts the result at the target path.
 * encode_and_write_image asks make_image_encoder for the format's function and runs it on a
 * temporary file that replaces the target only after success. The encoders stream through small
 * callbacks into one BufferedFile, which remembers a failed write, so failure_reason can prefer
 * the system's message to the library's. libpng and libjpeg leave by longjmp on errors, so the
 * function that calls setjmp is kept apart from the one that owns the memory.
 */
#include "export/encode.hpp"

#include "core/fs_util.hpp"

#include <cstdio>  // before jpeglib.h, which needs FILE
#include <gif_lib.h>
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webp/encode.h>

#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fmt/format.h>
#include <vector>

extern "C" {
#include <libimagequant.h>
}

namespace nuvra {

namespace fs = std::filesystem;

// Deflate level 1 with the filtered strategy libpng picks for filtered rows.
// Measured on an 8192 x 8192 board: levels 2-3 buy 1-2% of size for 5-20% more
// time; run-length matching is no faster and a half larger. Half of the time
// goes into choosing a filter per row, which adaptive filtering asks for.
constexpr int kPngZlibLevel = 1;
// Lossless WebP effort. Method 0 at quality 0 is the library's fastest path;
// method 1 shrinks the file by a quarter but takes four times as long, and the
// higher methods take ten times as long on a full-size canvas.
constexpr int kWebpMethod = 0;
// In lossless mode libwebp reads quality as effort, not fidelity, so 0 costs file size but no
// pixel data.
constexpr float kWebpQuality = 0.0f;

// Alpha 0 gives the background and 255 the pixel. In between they mix: background 255, pixel 0,
// alpha 128 gives (1 - 128/255) * 255 = 127.
uint8_t flatten_channel(uint8_t background, uint8_t pixel, uint8_t alpha) {
  const float a = static_cast<float>(alpha) / 255.0f;
  float v = std::round((1.0f - a) * static_cast<float>(background) + a * static_cast<float>(pixel));
  // Converting a float outside 0 to 255 to uint8_t is undefined, so rounding noise must not get
  // past these two lines.
  if (v < 0.0f) v = 0.0f;
  if (v > 255.0f) v = 255.0f;
  return static_cast<uint8_t>(v);
}

// The ordered type keeps the keys in the order they are added here.
nlohmann::ordered_json to_json(const ExportResult& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  // Fixed, because a result exists only after a successful export; failures are carried by Result
  // instead.
  j["success"] = true;
  j["file_path"] = r.file_path;
  j["bytes_written"] = r.bytes_written;
  j["width"] = r.width;
  j["height"] = r.height;
  j["format"] = std::string(export_format_name(r.format));
  return j;
}

namespace {

// The reason an encoder stopped: the system's text when writing failed,
// otherwise the library's own.
std::string failure_reason(const BufferedFile& out, std::string_view library_text) {
  // On a full disk, for example, the library only knows "write failed", while the file holds the
  // system's actual reason.
  if (out.error() != 0) return out.io_error().message;
  return std::string(library_text);
}

// ---------------------------------------------------------------- PNG

struct PngContext {
  // libpng gets this struct as both its I/O pointer and its error pointer. The message is a plain
  // array, so a longjmp has no destructor to skip.
  BufferedFile* out;
  char message[256];
};

void png_on_write(png_structp png, png_bytep data, size_t size) {
  auto* ctx = static_cast<PngContext*>(png_get_io_ptr(png));
  // png_error does not return: it ends in png_on_error, which jumps back to the setjmp in
  // png_write_rows.
  if (!ctx->out->write(data, size)) png_error(png, "write failed");
}

// Must exist although it does nothing: given a null flush function, libpng may fall back to its
// default, which treats the I/O pointer as a FILE.
void png_on_flush(png_structp) {}

// libpng requires that this never returns. The text is copied before the jump, as it may live in a
// stack frame the jump abandons, and snprintf cuts it to 255 characters.
[[noreturn]] void png_on_error(png_structp png, png_const_charp message) {
  auto* ctx = static_cast<PngContext*>(png_get_error_ptr(png));
  std::snprintf(ctx->message, sizeof ctx->message, "%s", message);
  std::longjmp(png_jmpbuf(png), 1);
}

// Replaces the default handler, which prints to stderr.
void png_on_warning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp: nothing with a destructor may live here.
bool png_write_rows(png_structp png, png_infop info, const uint8_t* rgba, uint32_t width, uint32_t height) {
  // Returns 0 when first called and 1 when png_on_error jumps back. The caller destroys the
  // structs in both cases, so nothing is released here.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, kPngZlibLevel);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_write_info(png, info);
  // Computed as size_t so that row offsets on large canvases do not wrap at 32 bits.
  const size_t stride = size_t{width} * 4;
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, rgba + y * stride);
  png_write_end(png, info);
  return true;
}

// Owns the libpng structs and the context, while png_write_rows does everything that is expected
// to jump. That call's frame is the only one a jump lands in, so the locals here stay valid.
Result<void> encode_png(PixelBuffer& pixels, uint32_t width, uint32_t height, BufferedFile& out) {
  PngContext ctx{&out, {}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, png_on_error, png_on_warning);
  if (!png) return fail(AppError::export_error("PNG encode failed: out of memory"));
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return fail(AppError::export_error("PNG encode failed: out of memory"));
  }
  png_set_write_fn(png, &ctx, png_on_write, png_on_flush);
  bool ok = png_write_rows(png, info, pixels.data(), width, height);
  // Runs after success and failure alike. The message is still readable afterwards because it sits
  // in ctx, not in libpng's memory.
  png_destroy_write_struct(&png, &info);
  if (!ok) return fail(AppError::export_error("PNG encode failed: " + failure_reason(out, ctx.message)));
  return {};
}

// ---------------------------------------------------------------- JPEG

struct JpegContext {
  // Holds everything the libjpeg callbacks need, reached through client_data. The output buffer is
  // stored inline, which is why encode_jpeg allocates the struct on the heap.
  jpeg_error_mgr err;
  jpeg_destination_mgr dest;
  std::jmp_buf jump;
  BufferedFile* out;
  char message[JMSG_LENGTH_MAX];
  std::array<JOCTET, kExportWriteBuffer> buffer;
};

JpegContext* jpeg_context(j_common_ptr cinfo) { return static_cast<JpegContext*>(cinfo->client_data); }

// Replaces libjpeg's default, which would end the process. The message is formatted before the
// jump, while the error details are still at hand.
[[noreturn]] void jpeg_on_error(j_common_ptr cinfo) {
  auto* ctx = jpeg_context(cinfo);
  cinfo->err->format_message(cinfo, ctx->message);
  std::longjmp(ctx->jump, 1);
}

// Drops warnings and trace text that libjpeg would otherwise print to stderr.
void jpeg_on_message(j_common_ptr) {}

// Marks the whole buffer as free. libjpeg calls it at the start, and jpeg_dest_empty calls it
// again after each full write.
void jpeg_dest_init(j_compress_ptr cinfo) {
  auto* ctx = jpeg_context(reinterpret_cast<j_common_ptr>(cinfo));
  ctx->dest.next_output_byte = ctx->buffer.data();
  ctx->dest.free_in_buffer = ctx->buffer.size();
}

// libjpeg calls this when the buffer is full and expects all of it to be written, whatever
// free_in_buffer says at that moment. Returning FALSE would mean suspending the output, which the
// row loop does not handle.
boolean jpeg_dest_empty(j_compress_ptr cinfo) {
  auto* ctx = jpeg_context(reinterpret_cast<j_common_ptr>(cinfo));
  if (!ctx->out->write(ctx->buffer.data(), ctx->buffer.size())) ERREXIT(cinfo, JERR_FILE_WRITE);
  jpeg_dest_init(cinfo);
  return TRUE;
}

// Writes what is left at the end: a 100-byte buffer with 30 bytes free would still hold 70. It
// runs inside jpeg_finish_compress, so an error here still jumps to a live setjmp.
void jpeg_dest_term(j_compress_ptr cinfo) {
  auto* ctx = jpeg_context(reinterpret_cast<j_common_ptr>(cinfo));
  size_t used = ctx->buffer.size() - ctx->dest.free_in_buffer;
  if (used && !ctx->out->write(ctx->buffer.data(), used)) ERREXIT(cinfo, JERR_FILE_WRITE);
}

// Flattening looks up round((1 - a) * bg + a * px) per channel instead of
// computing it: three 64 KiB tables built from the exact formula.
struct FlattenTables {
  // One table per colour channel, indexed by alpha * 256 + pixel. The background's own alpha plays
  // no part. With a background of 255, entry 128 * 256 + 0 = 32768 holds 127.
  std::vector<uint8_t> channel[3];
  explicit FlattenTables(Rgba bg) {
    const uint8_t bgc[3] = {bg.r, bg.g, bg.b};
    for (int c = 0; c < 3; ++c) {
      channel[c].resize(256 * 256);
      for (int a = 0; a < 256; ++a)
        for (int p = 0; p < 256; ++p)
          channel[c][a * 256 + p] = flatten_channel(bgc[c], static_cast<uint8_t>(p), static_cast<uint8_t>(a));
    }
  }
  void row(const uint8_t* rgba, uint8_t* rgb, uint32_t width) const {
    const uint8_t *r = channel[0].data(), *g = channel[1].data(), *b = channel[2].data();
    for (uint32_t x = 0; x < width; ++x, rgba += 4, rgb += 3) {
      // Alpha fills the high byte and the pixel the low one, so the OR equals the a * 256 + p used
      // to build the table: alpha 128 and pixel 5 give 32773.
      const size_t a = size_t{rgba[3]} << 8;
      rgb[0] = r[a | rgba[0]];
      rgb[1] = g[a | rgba[1]];
      rgb[2] = b[a | rgba[2]];
    }
  }
};

// libjpeg reports errors by longjmp: nothing with a destructor may live here.
bool jpeg_write_rows(jpeg_compress_struct* cinfo, JpegContext* ctx, const FlattenTables* tables, const uint8_t* rgba,
                     uint8_t* row, uint32_t width, uint32_t height, int quality) {
  // ctx->jump must be set before the first libjpeg call below, since any of them may end in
  // jpeg_on_error.
  if (setjmp(ctx->jump)) return false;
  jpeg_create_compress(cinfo);
  ctx->dest.init_destination = jpeg_dest_init;
  ctx->dest.empty_output_buffer = jpeg_dest_empty;
  ctx->dest.term_destination = jpeg_dest_term;
  // jpeg_create_compress clears the struct apart from err and client_data, so the destination can
  // only be attached after it.
  cinfo->dest = &ctx->dest;
  cinfo->image_width = width;
  cinfo->image_height = height;
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  // Picks its defaults from in_color_space, so the input format has to be set first; the quality
  // comes after, or the defaults would overwrite it.
  jpeg_set_defaults(cinfo);
  // TRUE keeps the quantisation values within 8 bits, as baseline JPEG needs.
  jpeg_set_quality(cinfo, quality, TRUE);
  // Standard Huffman tables: optimised ones save about 15% of the file but make
  // the library keep every coefficient of the picture, nearly another canvas.
  jpeg_start_compress(cinfo, TRUE);
  const size_t stride = size_t{width} * 4;
  JSAMPROW rows[1] = {row};
  // libjpeg advances next_scanline itself. A single RGB row is refilled for each line, so the
  // flattened picture never exists as a whole.
  while (cinfo->next_scanline < height) {
    tables->row(rgba + cinfo->next_scanline * stride, row, width);
    jpeg_write_scanlines(cinfo, rows, 1);
  }
  // Flushes the last data through jpeg_dest_term, so a write can still fail here, after all rows
  // were accepted.
  jpeg_finish_compress(cinfo);
  return true;
}

// Keeps the tables, the row and the context in this frame, outside the one the jump cuts short, so
// their destructors run normally after a failure.
Result<void> encode_jpeg(PixelBuffer& pixels, uint32_t width, uint32_t height, BufferedFile& out, uint8_t quality,
                         Rgba background) {
  const FlattenTables tables(background);
  std::vector<uint8_t> row(size_t{width} * 3);
  auto ctx = std::make_unique<JpegContext>();
  ctx->out = &out;
  jpeg_compress_struct cinfo{};
  // Fills in the default handlers, so the two replacements must come after it.
  cinfo.err = jpeg_std_error(&ctx->err);
  ctx->err.error_exit = jpeg_on_error;
  ctx->err.output_message = jpeg_on_message;
  // Set before jpeg_create_compress, which keeps it and may already report an error that needs it.
  cinfo.client_data = ctx.get();
  const bool ok = jpeg_write_rows(&cinfo, ctx.get(), &tables, pixels.data(), row.data(), width, height, quality);
  jpeg_destroy_compress(&cinfo);  // safe on a struct that creation left half-made
  if (!ok) return fail(AppError::export_error("JPEG encode failed: " + failure_reason(out, ctx->message)));
  return {};
}

// ---------------------------------------------------------------- WebP

int webp_on_write(const uint8_t* data, size_t size, const WebPPicture* picture) {
  // libwebp takes 0 as a failed write and stops with VP8_ENC_ERROR_BAD_WRITE.
  return static_cast<BufferedFile*>(picture->custom_ptr)->write(data, size) ? 1 : 0;
}

std::string_view webp_error_text(WebPEncodingError code) {
  switch (code) {
    case VP8_ENC_OK: return "no error";
    case VP8_ENC_ERROR_OUT_OF_MEMORY: return "out of memory";
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory while flushing the bitstream";
    case VP8_ENC_ERROR_NULL_PARAMETER: return "missing parameter";
    case VP8_ENC_ERROR_INVALID_CONFIGURATION: return "invalid configuration";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "picture dimension too large (at most 16383px per side)";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW: return "partition 0 overflow";
    case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "partition overflow";
    case VP8_ENC_ERROR_BAD_WRITE: return "write failed";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "file too big (over 4 GiB)";
    case VP8_ENC_ERROR_USER_ABORT: return "aborted";
    // A marker for the end of the list, not a real error, so it shares the text for codes unknown
    // to this switch.
    case VP8_ENC_ERROR_LAST: break;
  }
  return "unknown error";
}

Result<void> encode_webp(PixelBuffer& pixels, uint32_t width, uint32_t height, BufferedFile& out) {
  WebPConfig config;
  WebPPicture picture;
  // Both calls compare the header's ABI version with the linked library's and return 0 when they
  // do not fit.
  if (!WebPConfigInit(&config) || !WebPPictureInit(&picture))
    return fail(AppError::export_error("WebP encode failed: library version mismatch"));
  config.lossless = 1;
  config.exact = 1;  // keep the colour under transparent pixels: lossless means every byte
  config.method = kWebpMethod;
  config.quality = kWebpQuality;
  // Checked before the canvas is rewritten and before the sides are narrowed to int.
  if (auto r = check_encoder_limits(ExportFormat::Webp, width, height); !r) return r;

  // The encoder reads 32-bit ARGB words. Rewriting the canvas in place, which
  // this export owns and never reads again, spares a second full-size copy.
  uint8_t* p = pixels.data();
  // Each step reads the four bytes of a pixel before overwriting the same four, so nothing still
  // needed is lost. Red 1, green 2, blue 3, alpha 255 becomes the word 0xFF010203.
  const size_t count = size_t{width} * height;
  auto* argb = reinterpret_cast<uint32_t*>(p);
  for (size_t i = 0; i < count; ++i, p += 4)
    argb[i] = uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];

  // Makes the encoder read the argb words and not the YUV planes, which are never filled here.
  picture.use_argb = 1;
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  picture.argb = argb;
  // Counted in pixels, not bytes: the rows follow one another without padding.
  picture.argb_stride = static_cast<int>(width);
  picture.writer = webp_on_write;
  picture.custom_ptr = &out;
  const int ok = WebPEncode(&config, &picture);
  const WebPEncodingError code = picture.error_code;
  picture.argb = nullptr;  // not the library's to free
  WebPPictureFree(&picture);
  if (!ok) return fail(AppError::export_error("WebP encode failed: " + failure_reason(out, webp_error_text(code))));
  return {};
}

// ---------------------------------------------------------------- GIF

std::string_view liq_error_text(liq_error e) {
  switch (e) {
    case LIQ_OK: return "no error";
    case LIQ_QUALITY_TOO_LOW: return "palette quality too low";
    case LIQ_VALUE_OUT_OF_RANGE: return "value out of range";
    case LIQ_OUT_OF_MEMORY: return "out of memory";
    case LIQ_ABORTED: return "aborted";
    case LIQ_BITMAP_NOT_AVAILABLE: return "bitmap not available";
    case LIQ_BUFFER_TOO_SMALL: return "buffer too small";
    case LIQ_INVALID_POINTER: return "invalid pointer";
    case LIQ_UNSUPPORTED: return "unsupported";
  }
  return "unknown error";
}

// One deleter serves the three handle types. In quantize they are declared as attr, image, result,
// and so are released in reverse, each before what it was made from.
struct LiqDeleter {
  void operator()(liq_attr* p) const { liq_attr_destroy(p); }
  void operator()(liq_image* p) const { liq_image_destroy(p); }
  void operator()(liq_result* p) const { liq_result_destroy(p); }
};
template <class T>
using LiqPtr = std::unique_ptr<T, LiqDeleter>;

// giflib compares the returned count with the size it asked for, so 0 reports a failed write.
int gif_on_write(GifFileType* gif, const GifByteType* data, int size) {
  return static_cast<BufferedFile*>(gif->UserData)->write(data, static_cast<size_t>(size)) ? size : 0;
}

// The palette indices of an image quantised to at most 256 colours.
struct Quantized {
  // One byte per pixel, row after row, each an index into colors. transparent is such an index
  // too, or NO_TRANSPARENT_COLOR when the picture has no see-through entry.
  PixelBuffer indices;
  std::vector<GifColorType> colors;
  int transparent = NO_TRANSPARENT_COLOR;
};

// Builds a palette with libimagequant, maps the pixels onto it, then reduces its alpha values to
// GIF's single transparent index. The canvas itself is not copied: the library reads it through
// the row pointers, so pixels and rows must stay alive as long as image.
Result<Quantized> quantize(const PixelBuffer& pixels, uint32_t width, uint32_t height) {
  auto failed = [](liq_error e) { return fail(AppError::export_error(fmt::format("GIF encode failed: {}", liq_error_text(e)))); };
  LiqPtr<liq_attr> attr(liq_attr_create());
  if (!attr) return failed(LIQ_OUT_OF_MEMORY);
  liq_set_max_colors(attr.get(), 256);
  liq_set_speed(attr.get(), 1);  // the quantiser's best quality
  std::vector<void*> rows(height);
  const size_t stride = size_t{width} * 4;
  for (uint32_t y = 0; y < height; ++y) rows[y] = const_cast<uint8_t*>(pixels.data()) + y * stride;
  // The final 0 asks for the library's default gamma.
  LiqPtr<liq_image> image(liq_image_create_rgba_rows(attr.get(), rows.data(), static_cast<int>(width),
                                                     static_cast<int>(height), 0));
  if (!image) return failed(LIQ_OUT_OF_MEMORY);
  liq_result* raw = nullptr;
  if (liq_error e = liq_image_quantize(image.get(), attr.get(), &raw); e != LIQ_OK) return failed(e);
  LiqPtr<liq_result> result(raw);
  // Takes effect during remapping, so it has to be set before the indices are written.
  liq_set_dithering_level(result.get(), 1.0f);

  Quantized q;
  // Can start uninitialised because remapping fills in every index; if it fails, q is dropped.
  q.indices = PixelBuffer::uninitialized(size_t{width} * height);
  std::vector<unsigned char*> out_rows(height);
  for (uint32_t y = 0; y < height; ++y) out_rows[y] = q.indices.data() + size_t{y} * width;
  // The palette is fetched only after this call, because remapping may still adjust its colours.
  if (liq_error e = liq_write_remapped_image_rows(result.get(), image.get(), out_rows.data()); e != LIQ_OK)
    return failed(e);

  // GIF has one transparent index and no partial alpha: the most transparent
  // entry becomes that index if it is more transparent than opaque, and every
  // other mostly transparent entry is folded into it.
  const liq_palette* pal = liq_get_palette(result.get());
  std::array<uint8_t, 256> remap{};
  int lowest = -1;
  for (unsigned i = 0; i < pal->count; ++i) {
    remap[i] = static_cast<uint8_t>(i);
    // The strict comparison keeps the first of equally transparent entries. For alphas 255, 90, 0,
    // 40, lowest goes to 1 and then to 2, where it stays.
    if (pal->entries[i].a < 128 && (lowest < 0 || pal->entries[i].a < pal->entries[lowest].a)) lowest = static_cast<int>(i);
    // Folded entries keep their slot as well, so indices that are not remapped still point to the
    // right colour.
    q.colors.push_back({pal->entries[i].r, pal->entries[i].g, pal->entries[i].b});
  }
  if (lowest >= 0) {
    q.transparent = lowest;
    bool fold = false;
    for (unsigned i = 0; i < pal->count; ++i)
      if (pal->entries[i].a < 128 && static_cast<int>(i) != lowest) {
        // With alphas 255, 90, 0, 40 the table ends as 0, 2, 2, 2: entries 1 and 3 now draw as
        // transparent entry 2.
        remap[i] = static_cast<uint8_t>(lowest);
        fold = true;
      }
    // Without a fold the table maps each index to itself, and the pass over all pixels can be
    // skipped.
    if (fold)
      for (uint8_t& v : q.indices.span()) v = remap[v];
  }
  return q;
}

// Once the file is open, errors are gathered in ok and code instead of returning at once, so the
// colour map and the GIF handle are released on every path.
Result<void> encode_gif(PixelBuffer& pixels, uint32_t width, uint32_t height, BufferedFile& out) {
  auto q = quantize(pixels, width, height);
  if (!q) return fail(q.error());

  // The colour table's size is a power of two, at least 2.
  int table_size = 2, bits = 1;
  while (table_size < static_cast<int>(q->colors.size())) table_size *= 2, ++bits;
  // Pads with black up to the table size, since giflib reads table_size entries. Five colours give
  // a table of 8 and bits of 3; a single colour gives 2 and 1.
  q->colors.resize(static_cast<size_t>(table_size), GifColorType{0, 0, 0});

  int err = 0;
  GifFileType* gif = EGifOpen(&out, gif_on_write, &err);
  auto failed = [&](int code) {
    return fail(AppError::export_error("GIF encode failed: " + failure_reason(out, GifErrorString(code))));
  };
  if (!gif) return failed(err);
  ColorMapObject* map = GifMakeMapObject(table_size, q->colors.data());
  bool ok = map != nullptr;
  // Transparency needs the GIF89a format. The version is written together with the screen
  // descriptor, so it has to be chosen before that.
  EGifSetGifVersion(gif, true);
  ok = ok && EGifPutScreenDesc(gif, static_cast<int>(width), static_cast<int>(height), bits, 0, map) == GIF_OK;
  // The extension applies to the image that follows it, so it must come before the image
  // descriptor.
  if (ok && q->transparent != NO_TRANSPARENT_COLOR) {
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, q->transparent};
    GifByteType ext[4];
    size_t n = EGifGCBToExtension(&gcb, ext);
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext) == GIF_OK;
  }
  // The null map makes the frame use the global colour table written with the screen descriptor.
  ok = ok && EGifPutImageDesc(gif, 0, 0, static_cast<int>(width), static_cast<int>(height), false, nullptr) == GIF_OK;
  for (uint32_t y = 0; ok && y < height; ++y)
    ok = EGifPutLine(gif, q->indices.data() + size_t{y} * width, static_cast<int>(width)) == GIF_OK;
  // Read before the handle is closed and freed. Without a map giflib has recorded no error of its
  // own, so running out of memory is reported instead.
  int code = ok ? 0 : (map ? gif->Error : E_GIF_ERR_NOT_ENOUGH_MEM);
  // giflib made its own copy for the screen descriptor, so this one is still ours to free.
  if (map) GifFreeMapObject(map);
  int close_err = 0;
  // Closing writes the trailer and can therefore fail after all rows went well. An earlier error
  // is kept, as it is the first cause.
  if (EGifCloseFile(gif, &close_err) != GIF_OK && ok) {
    ok = false;
    code = close_err;
  }
  if (!ok) return failed(code);
  return {};
}

}  // namespace

// Quality and background matter to JPEG alone. They are captured by value, so the returned
// function may outlive this call.
ImageEncoder make_image_encoder(ExportFormat format, uint8_t quality, Rgba background) {
  switch (format) {
    case ExportFormat::Png: return encode_png;
    case ExportFormat::Jpeg:
      return [quality, background](PixelBuffer& px, uint32_t w, uint32_t h, BufferedFile& out) {
        return encode_jpeg(px, w, h, out, quality, background);
      };
    case ExportFormat::Webp: return encode_webp;
    case ExportFormat::Gif: return encode_gif;
  }
  // Reached only by a value outside the four enumerators, which is then encoded as PNG.
  return encode_png;
}

// Formats other than WebP pass at any size. Each side is tested by itself: 16383 x 16383 passes,
// 16384 x 1 does not.
Result<void> check_encoder_limits(ExportFormat format, uint32_t width, uint32_t height) {
  if (format == ExportFormat::Webp && (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION))
    return fail(AppError::export_error(
        fmt::format("WebP encode failed: {}", webp_error_text(VP8_ENC_ERROR_BAD_DIMENSION))));
  return {};
}

Result<ExportResult> encode_and_write_image(PixelBuffer pixels, uint32_t width, uint32_t height, ExportFormat format,
                                            uint8_t quality, Rgba background, const fs::path& target) {
  const fs::path parent = target.parent_path();
  std::error_code ec;
  // A bare file name has an empty parent and skips the test. With ec given, exists does not throw,
  // and a folder that cannot be queried counts as missing.
  if (!parent.empty() && !fs::exists(parent, ec))
    return fail(AppError::export_error("Parent directory does not exist"));

  auto temp = temporary_path_for(target);
  if (!temp) return fail(temp.error());
  // The lambda's scope ends the life of the BufferedFile before the file is renamed or removed.
  // The result of finish is passed on, since an error may show only when the last bytes are
  // written.
  Result<void> written = [&]() -> Result<void> {
    BufferedFile out;
    if (auto r = out.create(*temp); !r) return r;
    if (auto r = make_image_encoder(format, quality, background)(pixels, width, height, out); !r) return r;
    return out.finish();
  }();
  // rename(2) replaces the old target atomically, so it is never deleted first:
  // whatever fails, the previous file stays whole.
  if (written && ::rename(temp->c_str(), target.c_str()) != 0) written = fail(AppError::from_errno(errno));
  // Failures of creating, encoding, finishing and renaming all meet here, so the temporary file is
  // removed in one place. The rename's errno was already turned into an error, so unlink cannot
  // disturb it.
  if (!written) {
    ::unlink(temp->c_str());
    return fail(written.error());
  }
  // Comes after the rename, because syncing the folder earlier would not cover its new entry.
  fsync_dir(parent);

  ExportResult result;
  result.file_path = target.string();
  struct stat st{};
  result.bytes_written = ::stat(target.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  result.width = width;
  result.height = height;
  result.format = format;
  return result;
}

}  // namespace nuvra
