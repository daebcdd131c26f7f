#pragma once
// Helpers shared by the export tests: scratch folders, an independent decoder
// (ImageMagick, run as a child process) and Base64 from OpenSSL.
#include <glib.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace nuvra::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "nuvra-export-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  // Every name in the folder, so a test can see that no temporary file stayed.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  fs::path path_;
};

inline std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string base64(const std::vector<uint8_t>& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

struct DecodedImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
  uint8_t at(uint32_t x, uint32_t y, int channel) const { return rgba[(size_t{y} * width + x) * 4 + channel]; }
};

// Runs a program with a fixed argument vector (no shell); its standard output
// as text, or nullopt when it could not run or failed.
inline std::optional<std::string> run_program(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  const bool ran = g_spawn_sync(nullptr, args.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                                nullptr, nullptr, &out, nullptr, &status, nullptr);
  std::string text = out ? out : "";
  g_free(out);
  if (!ran || !g_spawn_check_wait_status(status, nullptr)) return std::nullopt;
  return text;
}

// Decodes an image file to 8-bit RGBA with ImageMagick, which shares no code
// with the encoders under test except the format libraries' readers.
inline std::optional<DecodedImage> decode_independently(const fs::path& file) {
  TempDir scratch;
  const fs::path raw = scratch / "pixels.rgba";
  auto size = run_program({"identify", "-format", "%w %h\n", file.string() + "[0]"});
  if (!size) return std::nullopt;
  DecodedImage img;
  std::istringstream(*size) >> img.width >> img.height;
  if (!run_program({"convert", file.string() + "[0]", "-depth", "8", "rgba:" + raw.string()})) return std::nullopt;
  std::string bytes = read_bytes(raw);
  img.rgba.assign(bytes.begin(), bytes.end());
  if (img.rgba.size() != size_t{img.width} * img.height * 4) return std::nullopt;
  return img;
}

}  // namespace nuvra::testing
