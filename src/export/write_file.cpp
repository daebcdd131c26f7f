/*
 * Turns a data URL from the page into raw bytes, and puts bytes on disk by way of a temporary
 * file. decode_data_url picks one of three forms by the comma and the header, and only the Base64
 * form can fail. write_export_bytes carries one result through create, write, finish and rename,
 * so the first failure skips the later steps and is what the caller gets.
 */
#include "export/write_file.hpp"

#include <unistd.h>

#include <cerrno>

#include "assets/base64.hpp"
#include "core/fs_util.hpp"
#include "export/file_sink.hpp"
#include "security/text_scan.hpp"

namespace nuvra {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The bound asks for two characters after the percent sign. In "%41" i + 2 is 2, below the
    // size 3, and 4 * 16 + 1 gives 65, "A"; a trailing "%4" is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

Result<std::string> decode_data_url(std::string_view data_url) {
  const size_t comma = data_url.find(',');
  if (comma == std::string_view::npos) return std::string(data_url);
  const std::string_view header = data_url.substr(0, comma);
  const std::string_view payload = data_url.substr(comma + 1);
  if (header.find(";base64") == std::string_view::npos) return percent_decode(payload);
  auto bytes = base64_decode_strict(text::trim_unicode_whitespace(payload));
  if (!bytes) return fail(AppError::export_error("Base64 decode error: " + describe(bytes.error())));
  return std::move(*bytes);
}

Result<void> write_export_bytes(const std::filesystem::path& destination, std::string_view bytes) {
  // Through a temporary file and a rename, like every other export: a write
  // that fails half-way (a full disk) must not leave a truncated file in place
  // of the one the user is overwriting.
  auto temp = temporary_path_for(destination);
  if (!temp) return fail(temp.error());
  BufferedFile out;
  Result<void> written = out.create(*temp);
  if (written && !out.write(bytes.data(), bytes.size())) written = fail(out.io_error());
  if (written) written = out.finish();
  if (written && ::rename(temp->c_str(), destination.c_str()) != 0) written = fail(AppError::from_errno(errno));
  if (!written) {
    ::unlink(temp->c_str());
    return written;
  }
  // The rename changed an entry of the folder, so the folder is synced after it; the outcome does
  // not alter the result.
  fsync_dir(destination.parent_path());
  return {};
}

}  // namespace nuvra
