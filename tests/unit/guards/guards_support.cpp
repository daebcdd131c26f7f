/*
 * Builds a temporary world for the guard tests and removes it when the run ends. A GoogleTest
 * environment creates the folders, points HOME and PATH into them and installs a shell script as
 * curl. Tests and that script talk through numbered files in one scenario folder: set_curl_steps
 * writes what each invocation should output, and the query functions read back what the script
 * recorded. The other helpers handle files, encode small images in memory and answer name look-ups
 * from a fixed table.
 */
#include "guards_support.hpp"

#include "security/text_scan.hpp"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <stdlib.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace guards_test {

namespace {

// Empty until SetUp runs, so the accessors and fresh_dir give usable paths only from inside a
// running test, not from static initialisers.
fs::path g_root, g_home, g_scratch, g_scenario;

class GuardsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array rather than a
    // pointer to a literal.
    char tmpl[] = "/tmp/nuvra-guards-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    g_root = tmpl;
    g_home = g_root / "home";
    g_scratch = g_root / "scratch";
    g_scenario = g_root / "curl-scenario";
    // Documents2 is not listed in user-dirs.dirs, though its name begins like Documents; a
    // comparison of path text by prefix alone would confuse the two.
    for (auto d : {"Pictures", "Downloads", "Desktop", "Documents", "Documents2", ".config"})
      fs::create_directories(g_home / d);
    fs::create_directories(g_scratch);
    fs::create_directories(g_scenario);
    write_bytes(g_home / ".config" / "user-dirs.dirs",
                "XDG_PICTURES_DIR=\"$HOME/Pictures\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
    // GLib reads these once, at its first look-up, which happens after this.
    setenv("HOME", g_home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_home / ".config").c_str(), 1);

    const fs::path bin = g_root / "bin";
    fs::create_directories(bin);
    // Each run takes the first free number N and claims it by creating args.N, even when there are
    // no arguments. Arguments are stored with a NUL after each, so spaces, newlines and empty ones
    // survive. With N.endless present, exec replaces the shell and keeps its process id, so pid.N
    // names the process that is streaming; N.exit is then not reached.
    const std::string script =
        "#!/bin/bash\n"
        "d='" + g_scenario.string() + "'\n"
        "n=1; while [ -e \"$d/args.$n\" ]; do n=$((n+1)); done\n"
        ": > \"$d/args.$n\"\n"
        "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$d/args.$n\"; done\n"
        "echo $$ > \"$d/pid.$n\"\n"
        "[ -f \"$d/$n.err\" ] && cat \"$d/$n.err\" >&2\n"
        "[ -f \"$d/$n.out\" ] && cat \"$d/$n.out\"\n"
        "[ -f \"$d/$n.endless\" ] && exec cat /dev/zero\n"
        "[ -f \"$d/$n.exit\" ] && exit \"$(cat \"$d/$n.exit\")\"\n"
        "exit 0\n";
    write_bytes(bin / "curl", script);
    // A PATH look-up runs only executable files, and a newly written file is not executable.
    fs::permissions(bin / "curl", fs::perms::owner_all);
    const char* path = getenv("PATH");
    // The old PATH stays behind the new folder because the script itself needs bash and cat.
    setenv("PATH", (bin.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
  }
  void TearDown() override {
    // With an error code, a failed clean-up does not throw at the end of the run.
    std::error_code ec;
    fs::remove_all(g_root, ec);
  }
};

// Registration happens during static initialisation, before the tests start. GoogleTest takes
// ownership of the object, so it is not deleted here; the variable exists only to make the call
// run.
[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new GuardsEnvironment);

}  // namespace

const fs::path& home() { return g_home; }
const fs::path& scratch() { return g_scratch; }
const fs::path& curl_scenario() { return g_scenario; }

fs::path fresh_dir(const std::string& name) {
  // One counter serves all names, so repeated requests for "app-data" get different folders, such
  // as app-data-1 and app-data-2.
  static int counter = 0;
  fs::path d = g_root / "work" / (name + "-" + std::to_string(++counter));
  fs::create_directories(d);
  return d;
}

// Replaces any existing content. The parent folder must exist, otherwise the open fails and this
// throws.
void write_bytes(const fs::path& p, std::string_view bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

// A file that cannot be opened gives an empty string, the same as an empty file; check for
// existence first where the difference matters.
std::string read_bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> list_dir(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // A missing folder sets ec and the loop runs zero times. Directory order is unspecified, hence
  // the sort below.
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string make_png(uint32_t width, uint32_t height) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back to this point, where they become an exception.
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png encode failed");
  // Output goes straight into the string passed as the io pointer; the flush callback has nothing
  // to do.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t len) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), len);
      },
      [](png_structp) {});
  // libpng's default limits refuse sides above one million pixels, so they are raised to let tests
  // make oversized images.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  // One bit per pixel keeps even the largest test image small.
  png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_write_info(png, info);
  // Rounds up to whole bytes: 9 pixels need (9 + 7) / 8 = 2. The same row of alternating pixels is
  // written for every line.
  std::vector<png_byte> row((width + 7) / 8, 0x55);
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string make_jpeg(uint32_t width, uint32_t height) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // With a null buffer the library allocates one itself. The pointer and size are final only after
  // jpeg_finish_compress, and the caller releases the buffer with free.
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  // The defaults depend on the input colour space, so that has to be set first.
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(width, 128);
  // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::string out(reinterpret_cast<char*>(mem), size);
  jpeg_destroy_compress(&c);
  free(mem);
  return out;
}

std::string make_webp(uint32_t width, uint32_t height) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4, 200);
  uint8_t* out = nullptr;
  // The stride is in bytes, four per pixel. A result of 0 means failure; otherwise the library's
  // buffer is copied and handed back to WebPFree.
  size_t size = WebPEncodeLosslessRGBA(rgba.data(), static_cast<int>(width), static_cast<int>(height),
                                       static_cast<int>(width * 4), &out);
  if (size == 0) throw std::runtime_error("webp encode failed");
  std::string s(reinterpret_cast<char*>(out), size);
  WebPFree(out);
  return s;
}

std::string make_gif(uint32_t width, uint32_t height) {
  std::string out;
  int err = 0;
  GifFileType* gif = EGifOpen(
      &out,
      [](GifFileType* g, const GifByteType* data, int len) {
        static_cast<std::string*>(g->UserData)->append(reinterpret_cast<const char*>(data), static_cast<size_t>(len));
        // giflib takes a count other than len as a write failure.
        return len;
      },
      &err);
  if (!gif) throw std::runtime_error("gif open failed");
  GifColorType colors[2] = {{0, 0, 0}, {255, 255, 255}};
  ColorMapObject* map = GifMakeMapObject(2, colors);
  EGifSetGifVersion(gif, true);
  // The map becomes the global palette, which the image uses because its own map below is null.
  // giflib keeps a copy, so the map is still freed here.
  EGifPutScreenDesc(gif, static_cast<int>(width), static_cast<int>(height), 1, 0, map);
  EGifPutImageDesc(gif, 0, 0, static_cast<int>(width), static_cast<int>(height), false, nullptr);
  std::vector<GifPixelType> line(width, 1);
  for (uint32_t y = 0; y < height; ++y) EGifPutLine(gif, line.data(), static_cast<int>(width));
  GifFreeMapObject(map);
  // Closing writes the trailer byte, so the string is a complete GIF only after this.
  EGifCloseFile(gif, &err);
  return out;
}

nuvra::HostResolver fixed_resolver() {
  using nuvra::IpAddress;
  // An empty list means the name resolved to no address, while nullopt means the look-up failed.
  // The port is ignored.
  return [](const std::string& name, uint16_t) -> std::optional<std::vector<IpAddress>> {
    const std::string host = nuvra::text::ascii_lower(name);  // names are case-insensitive
    auto ip = [](const char* s) { return *IpAddress::parse_literal(s); };
    if (host == "public.test") return std::vector{ip("93.184.216.34"), ip("93.184.216.35")};
    if (host == "mixed.test") return std::vector{ip("93.184.216.34"), ip("10.0.0.5")};
    if (host == "private.test") return std::vector{ip("192.168.1.10")};
    if (host == "v6.test") return std::vector{ip("2606:2800:220:1::1")};
    if (host == "none.test") return std::vector<IpAddress>{};
    return std::nullopt;
  };
}

void set_curl_steps(const std::vector<CurlStep>& steps) {
  // Removing the folder also removes old args.N files, so the script counts from 1 again.
  // Invocations beyond the last step find no files, print nothing and exit with 0.
  fs::remove_all(g_scenario);
  fs::create_directories(g_scenario);
  for (size_t i = 0; i < steps.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    write_bytes(g_scenario / (n + ".out"), steps[i].out);
    if (!steps[i].err.empty()) write_bytes(g_scenario / (n + ".err"), steps[i].err);
    if (steps[i].exit_code != 0) write_bytes(g_scenario / (n + ".exit"), std::to_string(steps[i].exit_code));
    if (steps[i].endless_zeros) write_bytes(g_scenario / (n + ".endless"), "");
  }
}

// Returns nullopt if invocation n has not happened and an empty list if it ran without arguments.
// For example, "a\0\0b\0" splits into "a", "" and "b".
std::optional<std::vector<std::string>> curl_args(int n) {
  const fs::path p = g_scenario / ("args." + std::to_string(n));
  if (!fs::exists(p)) return std::nullopt;
  const std::string raw = read_bytes(p);
  std::vector<std::string> args;
  size_t start = 0;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\0') {
      args.push_back(raw.substr(start, i - start));
      start = i + 1;
    }
  }
  return args;
}

// Counting up to the first gap works because the script takes numbers in order from 1.
int curl_invocations() {
  int n = 0;
  while (fs::exists(g_scenario / ("args." + std::to_string(n + 1)))) ++n;
  return n;
}

// The script writes pid.N after args.N, so a call just started may be counted before its process
// id is there. stoi stops at the trailing newline.
std::optional<int> curl_pid(int n) {
  const fs::path p = g_scenario / ("pid." + std::to_string(n));
  if (!fs::exists(p)) return std::nullopt;
  return std::stoi(read_bytes(p));
}

}  // namespace guards_test
