/*
 * Turns image bytes into a stored file named after their hash, plus a record that describes it.
 * store_asset_bytes_core runs the steps in order: size limits, format from the leading bytes,
 * pixel size from the header, hash, then the write if no file has that name yet. Content that
 * fails a check is refused before the disk is touched. New files are written under a temporary
 * name, synced and then renamed, so a half-written file does not appear under the final name. The
 * PNG and JPEG libraries report errors by a long jump, which their readers turn into ordinary
 * error results.
 */
#include "assets/asset_store.hpp"

#include <fcntl.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <png.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webp/decode.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <fmt/format.h>

#include "core/fs_util.hpp"
#include "security/text_scan.hpp"

namespace nuvra {

namespace fs = std::filesystem;

// The extension is part of the stored file's name, so changing one makes content that is already
// stored be written again under the new name.
std::string_view asset_extension(AssetFormat f) {
  switch (f) {
    case AssetFormat::Png: return "png";
    case AssetFormat::Jpeg: return "jpg";
    case AssetFormat::WebP: return "webp";
    case AssetFormat::Gif: return "gif";
    case AssetFormat::Svg: return "svg";
  }
  return "";
}

std::string_view asset_mime_type(AssetFormat f) {
  switch (f) {
    case AssetFormat::Png: return "image/png";
    case AssetFormat::Jpeg: return "image/jpeg";
    case AssetFormat::WebP: return "image/webp";
    case AssetFormat::Gif: return "image/gif";
    case AssetFormat::Svg: return "image/svg+xml";
  }
  return "";
}

namespace {

AppError invalid(std::string m) { return AppError::validation(std::move(m)); }

bool is_ascii_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The prefix must be given in lower case, since only the text is lowered before the comparison.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && text::ascii_lower(s.substr(0, prefix.size())) == prefix;
}

// An attribute named on<letters> followed by '='.
bool has_inline_event_handler(std::string_view s) {
  // Expects lower-cased text. At least one letter must follow "on", so "on=" does not count, and
  // white space may stand before the '='. The scan does not parse tags, so running text such as "
  // once =" matches as well.
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] != 'o' || s[i + 1] != 'n') continue;
    if (i > 0) {
      const char before = s[i - 1];
      if (!is_ascii_space(before) && before != '/' && before != '<') continue;
    }
    std::size_t j = i + 2;
    const std::size_t letters_start = j;
    while (j < s.size() && is_ascii_letter(s[j])) ++j;
    if (j == letters_start) continue;
    while (j < s.size() && is_ascii_space(s[j])) ++j;
    if (j < s.size() && s[j] == '=') return true;
  }
  return false;
}

bool has_external_reference_named(std::string_view s, std::string_view name) {
  // Each search restarts one character after the last hit, so a harmless first reference does not
  // hide a later one.
  for (std::size_t at = s.find(name); at != std::string_view::npos; at = s.find(name, at + 1)) {
    if (at > 0 && !is_ascii_space(s[at - 1])) continue;
    std::size_t p = text::skip_unicode_whitespace(s, at + name.size());
    if (p >= s.size() || s[p] != '=') continue;
    p = text::skip_unicode_whitespace(s, p + 1);
    while (p < s.size() && (s[p] == '\'' || s[p] == '"')) ++p;
    // White space may also follow the opening quote, so it is skipped again before the value is
    // compared.
    p = text::skip_unicode_whitespace(s, p);
    const std::string_view value = s.substr(p);
    if (value.starts_with("http://") || value.starts_with("https://")) return true;
  }
  return false;
}

// ---- header readers: each library reads the header only ----

struct MemoryInput {
  const unsigned char* data;
  std::size_t size;
  // Stays at or below size: both read callbacks advance by no more than what is left, so size -
  // pos cannot wrap around.
  std::size_t pos = 0;
};

// Handed to libpng both as error pointer and as read pointer, so the callbacks share one object.
// It must outlive the read struct.
struct PngContext {
  MemoryInput in;
  char error[256] = {};
};

// libpng requires that an error handler does not return. The message is copied first, cut to fit
// the buffer, and the jump then lands at the setjmp in png_dimensions.
void png_error_fn(png_structp png, png_const_charp msg) {
  auto* ctx = static_cast<PngContext*>(png_get_error_ptr(png));
  std::snprintf(ctx->error, sizeof ctx->error, "%s", msg ? msg : "unknown PNG error");
  png_longjmp(png, 1);
}

void png_warning_fn(png_structp, png_const_charp) {}

void png_read_fn(png_structp png, png_bytep out, png_size_t len) {
  auto* ctx = static_cast<PngContext*>(png_get_io_ptr(png));
  // png_error does not return, so the copy below runs only when enough bytes are left.
  if (ctx->in.size - ctx->in.pos < len) png_error(png, "unexpected end of file");
  std::memcpy(out, ctx->in.data + ctx->in.pos, len);
  ctx->in.pos += len;
}

Result<std::pair<uint32_t, uint32_t>> png_dimensions(std::string_view bytes) {
  PngContext ctx{{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, png_error_fn, png_warning_fn);
  if (!png) return fail(invalid("Decompression dimension inspection failed: out of memory"));
  png_infop info = png_create_info_struct(png);
  png_uint_32 width = 0, height = 0;
  bool ok = false;
  // setjmp gives 0 on the direct pass. After an error control comes back here with 1, the block is
  // skipped and the cleanup below still runs.
  if (info && setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &ctx, png_read_fn);
    // Our own bound reports oversized images; libpng's default cap would
    // answer with a different message first.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    // Set after the last call that can jump, so after an error ok still holds its initial false.
    ok = true;
  }
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  if (!ok) return fail(invalid(std::string("Decompression dimension inspection failed: ") + ctx.error));
  return std::pair<uint32_t, uint32_t>{width, height};
}

// mgr must stay the first member: libjpeg hands back a pointer to it, and jpeg_error_exit casts
// that to the whole struct.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
};

// Replaces libjpeg's default handler, which ends the process. Like the PNG handler it must not
// return.
void jpeg_error_exit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  cinfo->err->format_message(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// The default handler would print to stderr.
void jpeg_silent(j_common_ptr) {}

Result<std::pair<uint32_t, uint32_t>> jpeg_dimensions(std::string_view bytes) {
  // Zeroed so that jpeg_destroy_decompress finds no memory manager to release if the create call
  // itself fails.
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  // Must come after jpeg_std_error, which fills in every handler and would undo these two.
  err.mgr.error_exit = jpeg_error_exit;
  err.mgr.output_message = jpeg_silent;
  uint32_t width = 0, height = 0;
  bool ok = false;
  if (setjmp(err.jump) == 0) {
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    // TRUE makes a stream that holds tables but no image an error, so success means that a size
    // was found.
    jpeg_read_header(&cinfo, TRUE);
    width = cinfo.image_width;
    height = cinfo.image_height;
    ok = true;
  }
  jpeg_destroy_decompress(&cinfo);
  if (!ok) return fail(invalid(std::string("Decompression dimension inspection failed: ") + err.message));
  return std::pair<uint32_t, uint32_t>{width, height};
}

// libwebp reports a bare status code, so the words for the error message come from here.
std::string_view webp_status_text(VP8StatusCode s) {
  switch (s) {
    case VP8_STATUS_OK: return "ok";
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "user abort";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
  }
  return "unknown error";
}

Result<std::pair<uint32_t, uint32_t>> webp_dimensions(std::string_view bytes) {
  WebPBitstreamFeatures features;
  const VP8StatusCode status =
      WebPGetFeatures(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &features);
  if (status != VP8_STATUS_OK)
    return fail(invalid("Decompression dimension inspection failed: WebP " + std::string(webp_status_text(status))));
  return std::pair<uint32_t, uint32_t>{static_cast<uint32_t>(features.width), static_cast<uint32_t>(features.height)};
}

// Unlike the PNG callback, a short count is returned as it is; giflib compares it with the count
// it asked for and fails by itself.
int gif_read_fn(GifFileType* gif, GifByteType* out, int len) {
  auto* in = static_cast<MemoryInput*>(gif->UserData);
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(len), in->size - in->pos);
  std::memcpy(out, in->data + in->pos, n);
  in->pos += n;
  return static_cast<int>(n);
}

Result<std::pair<uint32_t, uint32_t>> gif_dimensions(std::string_view bytes) {
  MemoryInput in{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
  int error = 0;
  // DGifOpen reads the signature and the logical screen descriptor only.
  GifFileType* gif = DGifOpen(&in, gif_read_fn, &error);
  if (!gif) {
    const char* text = GifErrorString(error);
    return fail(invalid(std::string("Decompression dimension inspection failed: ") + (text ? text : "GIF error")));
  }
  // Copied before the close, which frees gif. This is the size of the logical screen, not that of
  // a single frame.
  const auto dims = std::pair<uint32_t, uint32_t>{static_cast<uint32_t>(gif->SWidth), static_cast<uint32_t>(gif->SHeight)};
  DGifCloseFile(gif, &error);
  return dims;
}

}  // namespace

Result<void> validate_svg_text(std::string_view bytes) {
  if (!text::is_valid_utf8(bytes)) return fail(invalid("SVG payload must be valid UTF-8 text"));

  std::size_t start = 0;
  while (bytes.substr(start).starts_with("\xEF\xBB\xBF")) start += 3;  // U+FEFF
  start = text::skip_unicode_whitespace(bytes, start);
  const std::string_view head = bytes.substr(start);
  if (!starts_with_ci(head, "<svg") && !starts_with_ci(head, "<?xml"))
    return fail(invalid("SVG must begin with '<svg' or '<?xml'"));

  // Lowered once for all searches below, which is why their words are in lower case,
  // "<foreignobject" included. They run over the whole text, so a forbidden word inside a comment
  // is refused too.
  const std::string lower = text::ascii_lower(bytes);
  // Needed because a text that begins with "<?xml" has passed the check above without showing an
  // svg element.
  if (lower.find("<svg") == std::string::npos) return fail(invalid("SVG must contain an '<svg' root element"));
  if (lower.find("<script") != std::string::npos) return fail(invalid("SVG contains forbidden '<script' element"));
  if (lower.find("<foreignobject") != std::string::npos)
    return fail(invalid("SVG contains forbidden '<foreignObject' element"));
  if (lower.find("javascript:") != std::string::npos) return fail(invalid("SVG contains forbidden 'javascript:' URI"));
  if (has_inline_event_handler(lower)) return fail(invalid("SVG contains forbidden inline event handler (on*)"));
  if (svg_has_external_href(lower)) return fail(invalid("SVG contains forbidden external http(s) href reference"));
  return {};
}

bool svg_has_external_href(std::string_view lowered) {
  // Searching for "href" alone skips "xlink:href", because the character before it there is a
  // colon and not white space. Hence the second search.
  return has_external_reference_named(lowered, "href") || has_external_reference_named(lowered, "xlink:href");
}

Result<AssetFormat> sniff_image_format(std::string_view b) {
  if (b.size() >= 8 && b.starts_with("\x89PNG\r\n\x1A\n")) return AssetFormat::Png;
  if (b.size() >= 3 && b.starts_with("\xFF\xD8\xFF")) return AssetFormat::Jpeg;
  // RIFF is a container shared with other formats such as WAV. Bytes 4 to 7 hold a length and are
  // not compared; the name at 8 decides.
  if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return AssetFormat::WebP;
  if (b.size() >= 6 && (b.starts_with("GIF87a") || b.starts_with("GIF89a"))) return AssetFormat::Gif;
  if (b.size() >= 4) {
    // Stricter than validate_svg_text: one byte order mark, ASCII white space and lower-case tags.
    // Text that begins with "<SVG" therefore gets the signature error.
    std::size_t p = b.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (p < b.size() && is_ascii_space(b[p])) ++p;
    const std::string_view rest = b.substr(p);
    if (rest.starts_with("<svg") || rest.starts_with("<?xml")) {
      // An Svg result thus means that the text checks have passed, and store_asset_bytes_core need
      // not run them again.
      if (auto ok = validate_svg_text(b); !ok) return fail(ok.error());
      return AssetFormat::Svg;
    }
  }
  return fail(invalid("Invalid or unsupported image file signature (magic bytes check failed)"));
}

Result<std::pair<uint32_t, uint32_t>> inspect_image_dimensions(AssetFormat format, std::string_view bytes) {
  Result<std::pair<uint32_t, uint32_t>> dims;
  switch (format) {
    // SVG gets a fixed nominal size; its own width, height and viewBox are not read.
    case AssetFormat::Svg: return std::pair<uint32_t, uint32_t>{kSvgWidth, kSvgHeight};
    case AssetFormat::Png: dims = png_dimensions(bytes); break;
    case AssetFormat::Jpeg: dims = jpeg_dimensions(bytes); break;
    case AssetFormat::WebP: dims = webp_dimensions(bytes); break;
    case AssetFormat::Gif: dims = gif_dimensions(bytes); break;
  }
  if (!dims) return dims;
  const auto [w, h] = *dims;
  // Each side is checked by itself and the limit is included: 16384 by 16384 passes, 16385 by 1
  // does not.
  if (w > kMaxImageSide || h > kMaxImageSide)
    return fail(invalid(fmt::format("Image dimensions {}x{} exceed safe maximum ({}px)", w, h, kMaxImageSide)));
  return dims;
}

std::string sha256_hex_of_bytes(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(static_cast<std::size_t>(len) * 2, '\0');
  // Each byte gives two digits, high half first: 0xAB becomes "ab". The 32 bytes of SHA-256 make
  // 64 digits.
  for (unsigned int i = 0; i < len; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 0x0F];
  }
  return out;
}

nlohmann::ordered_json serialize_asset_record(const AssetRecord& r) {
  // ordered_json keeps the order of insertion, so moving an assignment changes the JSON that the
  // page receives.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["asset_id"] = r.asset_id;
  j["mime_type"] = r.mime_type;
  j["byte_size"] = r.byte_size;
  j["width"] = r.width;
  j["height"] = r.height;
  j["file_path"] = r.file_path;
  return j;
}

AppError asset_too_large_error(uint64_t size) {
  // Whole mebibytes, rounded down: 30,000,000 bytes are shown as 28MB.
  return invalid(fmt::format("Asset byte size ({}MB) exceeds 25MB limit", size / 1'048'576));
}

Result<fs::path> resolve_assets_dir(const AppHandle& app) {
  const fs::path& data = app.data_dir();
  // An empty data path would make "assets" relative to the working directory.
  if (data.empty()) return fail(AppError::storage("Failed to resolve app data dir: no data folder is known"));
  fs::path dir = data / "assets";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(AppError::from_errno(ec.value()));
  return dir;
}

namespace {

// A temporary name no other store can hold at the same time, so that two
// stores of the same content never write into one file.
Result<std::pair<int, fs::path>> create_unique_temp(const fs::path& dir, const std::string& asset_id) {
  // Another try is made only when the name is already taken; any other error ends the loop at
  // once.
  for (int attempt = 0; attempt < 16; ++attempt) {
    unsigned char nonce[8];
    if (RAND_bytes(nonce, sizeof nonce) != 1) return fail(AppError::io("no random bytes for a temporary name"));
    std::string suffix;
    for (unsigned char c : nonce) suffix += fmt::format("{:02x}", c);
    fs::path temp = dir / (asset_id + ".tmp." + suffix);
    // O_EXCL makes open fail on an existing name instead of opening that file. The caller owns the
    // descriptor and the file from here on, and has to close the one and rename or remove the
    // other.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) return std::pair<int, fs::path>{fd, std::move(temp)};
    if (errno != EEXIST) return fail(AppError::from_errno(errno));
  }
  return fail(AppError::from_errno(EEXIST));
}

Result<void> write_new_file(const fs::path& dir, const fs::path& final_path, const std::string& asset_id,
                            std::string_view bytes) {
  auto temp = create_unique_temp(dir, asset_id);
  if (!temp) return fail(temp.error());
  auto [fd, temp_path] = std::move(*temp);
  // Takes the error number as an argument, so it is read before close and unlink can overwrite
  // errno.
  auto give_up = [&, fd = fd](int err) {
    ::close(fd);
    ::unlink(temp_path.c_str());
    return fail(AppError::from_errno(err));
  };
  // One write may take fewer bytes than asked for, so the loop goes on from what was accepted. A
  // call interrupted by a signal is repeated.
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return give_up(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // The content has to reach the disk before the rename, or a crash could leave the final name on
  // an incomplete file.
  if (::fsync(fd) != 0) return give_up(errno);
  // give_up is not used here because it would close the descriptor a second time; Linux releases
  // it even when close reports an error, and another thread may already have the number.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp_path.c_str());
    return fail(AppError::from_errno(err));
  }
  // A stored file is never rewritten: when a concurrent store of the same
  // content got there first, its file is the answer and ours is dropped.
  if (::renameat2(AT_FDCWD, temp_path.c_str(), AT_FDCWD, final_path.c_str(), RENAME_NOREPLACE) != 0) {
    const int err = errno;
    if (err == EEXIST) {
      ::unlink(temp_path.c_str());
      return {};
    }
    // File systems without no-replace renames: the content under the name is
    // identical either way.
    if ((err != EINVAL && err != ENOSYS) || ::rename(temp_path.c_str(), final_path.c_str()) != 0) {
      // If the plain rename was tried, errno holds its error; otherwise the first error is the one
      // to report.
      const int err2 = (err == EINVAL || err == ENOSYS) ? errno : err;
      ::unlink(temp_path.c_str());
      return fail(AppError::from_errno(err2));
    }
  }
  // Syncing the file did not cover its directory entry, so the folder is synced after the rename.
  fsync_dir(dir);
  return {};
}

}  // namespace

Result<AssetRecord> store_asset_bytes_core(const fs::path& assets_dir, std::string_view bytes) {
  if (bytes.empty()) return fail(invalid("Asset byte payload is empty"));
  // A payload of exactly 25 MiB is accepted.
  if (bytes.size() > kMaxAssetBytes) return fail(asset_too_large_error(bytes.size()));
  auto format = sniff_image_format(bytes);
  if (!format) return fail(format.error());
  auto dims = inspect_image_dimensions(*format, bytes);
  if (!dims) return fail(dims.error());
  // The hash covers the raw bytes, so the same picture encoded in another way gets another id and
  // a file of its own.
  std::string id = sha256_hex_of_bytes(bytes);

  struct stat st;
  if (::stat(assets_dir.c_str(), &st) != 0) {
    std::error_code ec;
    fs::create_directories(assets_dir, ec);
    if (ec) return fail(AppError::from_errno(ec.value()));
  }

  const fs::path final_path = assets_dir / (id + "." + std::string(asset_extension(*format)));
  // The name stands for the content, so an entry that is already there saves the write. If another
  // store adds it just after this look, write_new_file meets EEXIST and counts that as success.
  if (::lstat(final_path.c_str(), &st) != 0) {
    if (auto w = write_new_file(assets_dir, final_path, id, bytes); !w) return fail(w.error());
  }

  AssetRecord r;
  // The id is moved out here, so this has to stay after the path and the write, which both use it.
  r.asset_id = std::move(id);
  r.mime_type = std::string(asset_mime_type(*format));
  r.byte_size = bytes.size();
  r.width = dims->first;
  r.height = dims->second;
  // Linux file names may hold any bytes but JSON text must be UTF-8, so the path is converted for
  // the record.
  r.file_path = text::to_utf8_lossy(final_path.native());
  return r;
}

// Takes the bytes by value, so they stay alive for the whole call while the core function works on
// a view of them.
Result<nlohmann::ordered_json> blocking_store_asset(const fs::path& assets_dir, std::string bytes) {
  auto record = store_asset_bytes_core(assets_dir, bytes);
  if (!record) return fail(record.error());
  return serialize_asset_record(*record);
}

}  // namespace nuvra
