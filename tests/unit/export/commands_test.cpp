/*
 * Sends JSON arguments through the command registry to the export commands, waits for the recorded
 * answer, and then checks both the answer and the files left on disk. Error texts are compared
 * exactly, which also fixes the order of the checks: for a single shot the path comes first, then
 * the size, the format and the payload. A tiled export keeps its state in a session registry
 * between calls and runs from start through its tiles to finalize, or ends with cancel. Pictures
 * and videos are decoded again, so the tests judge the pixels and streams and not only the
 * reported success.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "export/commands.hpp"
#include "export_test_util.hpp"
#include "test_reply.hpp"

using namespace nuvra;
using namespace nuvra::testing;

namespace {

// Each test has its own registries, task runtime and folder, so session ids can be reused between
// tests. The session registry is shared with the commands at registration, and tests look into it
// directly to see which ids are open.
struct ExportCommands : ::testing::Test {
  TaskRuntime runtime{2, 2};
  CommandRegistry registry;
  ExportSessionRegistry sessions;
  AppHandle app{AppPaths{}, nullptr};
  TempDir dir;
  // Resolved once, because the answers are compared with these paths as text. A symbolic link in
  // the temporary folder's own path could otherwise make two names for the same file.
  fs::path folder = fs::canonical(dir.path());

  void SetUp() override { register_export_commands(registry, sessions); }

  // Turns the asynchronous command into a plain call: it dispatches, then blocks until the reply
  // object has an answer.
  RecordingReply::Answer call(const std::string& command, json args) {
    auto reply = std::make_shared<RecordingReply>();
    // Through text, as the page's arguments arrive: numbers become unsigned where they can.
    args = json::parse(args.dump());
    EXPECT_TRUE(registry.dispatch_own_commands({command, CallArgs::of(std::move(args)), reply}, app, runtime));
    auto answer = reply->wait();
    EXPECT_TRUE(answer.has_value()) << command << " did not answer";
    // If no answer came, a failed one is made up so that the caller goes on to its own checks and
    // does not read an empty optional.
    return answer.value_or(RecordingReply::Answer{false, nullptr, "no answer"});
  }

  std::string path(const std::string& name) const { return (folder / name).string(); }

  // The defaults describe a 2 x 2 PNG, which fits the 16 bytes of kTwoByTwo. A refusal test then
  // changes only the argument it is about.
  json single_shot(const std::string& target, std::string rgba, std::string format = "png", uint32_t w = 2,
                   uint32_t h = 2) {
    return {{"width", w}, {"height", h}, {"format", format}, {"targetPath", target}, {"rgbaBase64", rgba}};
  }
};

// Four RGBA pixels: red, green, blue, and white with alpha 128. The last one shows whether
// transparency survives.
const std::vector<uint8_t> kTwoByTwo = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};

}  // namespace

TEST_F(ExportCommands, SingleShotWritesAndAnswersTheResult) {
  auto a = call("export_single_shot", single_shot(path("shot.png"), base64(kTwoByTwo)));
  ASSERT_TRUE(a.ok) << a.error;
  // The size is taken from the file itself, so the reported count must match what was really
  // written.
  EXPECT_EQ(a.value, json({{"success", true},
                           {"file_path", path("shot.png")},
                           {"bytes_written", fs::file_size(folder / "shot.png")},
                           {"width", 2},
                           {"height", 2},
                           {"format", "png"}}));
  auto img = decode_independently(folder / "shot.png");
  ASSERT_TRUE(img);
  // PNG is lossless, so the pixels must come back exactly.
  EXPECT_EQ(img->rgba, kTwoByTwo);

  // Also covers two accepted spellings: base64 behind a data URL header, and the format "jpeg",
  // which the answer reports as "jpg".
  a = call("export_single_shot", single_shot(path("shot.jpeg"), "data:application/octet-stream;base64," + base64(kTwoByTwo), "jpeg"));
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value["format"], "jpg");
}

// All rows that get past the path check aim at one existing file, so a refusal that had already
// opened or replaced it would be noticed at the end.
TEST_F(ExportCommands, SingleShotRefusals) {
  write_bytes(folder / "keep.png", "earlier");
  const std::string good = base64(kTwoByTwo);
  // The numbers follow from the input: 2 x 2 x 4 is 16 bytes against 12 sent, '!' is symbol 33 and
  // ',' is 44, and 9000 x 9000 is 81000000 pixels. Rows with several faults at once fix which one
  // is reported. A leading comma is not taken for the end of a header but decoded as part of the
  // payload.
  const struct {
    const char* name;
    json args;
    const char* error;
  } cases[] = {
      {"size mismatch", single_shot(path("keep.png"), base64({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})),
       "Export error: Payload size mismatch: expected 16 bytes, received 12"},
      {"broken base64", single_shot(path("keep.png"), "data:x;base64,!!"),
       "Export error: Base64 decode error: Invalid symbol 33, offset 0."},
      {"comma first", single_shot(path("keep.png"), "," + good),
       "Export error: Base64 decode error: Invalid symbol 44, offset 0."},
      {"unknown format", single_shot(path("keep.png"), good, "bmp"), "Export error: Unsupported export format: bmp"},
      // Order: size limits, then the format, then the payload.
      {"zero size first", single_shot(path("keep.png"), "!!", "bmp", 0, 2),
       "Export error: Width and height must be greater than zero"},
      {"format before payload", single_shot(path("keep.png"), "!!", "tiff"),
       "Export error: Unsupported export format: tiff"},
      {"too many pixels", single_shot(path("keep.png"), good, "png", 9000, 9000),
       "Export error: Total pixels exceed limit: 81000000px (maximum allowed is 67108864px)"},
      // The path check answers before anything is decoded.
      {"dangerous extension", single_shot(path("keep.EXE"), "!!"),
       "Security violation: Extension '.exe' is dangerous and strictly prohibited"},
      {"extension not allowed", single_shot(path("keep.bmp"), good), "Security violation: Extension '.bmp' is not allowed"},
      {"relative", single_shot("keep.png", good), "Security violation: Absolute path without '..' required"},
      {"parent reference", single_shot(path("sub/../keep.png"), good),
       "Security violation: Absolute path without '..' required"},
      {"network path", single_shot("//server/share/keep.png", good),
       "Security violation: UNC network and device namespace paths are prohibited"},
      {"missing folder", single_shot(path("missing/keep.png"), good), "Security violation: Parent dir must exist"},
  };
  for (const auto& c : cases) {
    auto a = call("export_single_shot", c.args);
    EXPECT_FALSE(a.ok) << c.name;
    EXPECT_EQ(a.error, c.error) << c.name;
  }
  EXPECT_EQ(read_bytes(folder / "keep.png"), "earlier");
  // Also shows that no temporary file stays behind.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"keep.png"});
}

// Builds a 4 x 2 picture from two 2 x 2 tiles side by side, with a refused tile in between, and
// then checks that the session is gone.
TEST_F(ExportCommands, TiledExportThroughTheCommands) {
  // The format is given in capitals and answered in lower case further down; a null quality counts
  // as not given.
  const json start = {{"sessionId", "s1"},  {"width", 4},      {"height", 2},       {"format", "PNG"},
                      {"quality", nullptr}, {"targetPath", path("tiled.png")}, {"totalTiles", 2}};
  auto a = call("export_start_session", start);
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value, nullptr);

  // Each tile is 16 bytes of one value, 50 on the left and 200 on the right, so a misplaced tile
  // shows in the pixels.
  std::vector<uint8_t> left(2 * 2 * 4, 50), right(2 * 2 * 4, 200);
  a = call("export_append_tile", {{"sessionId", "s1"}, {"tileX", 0}, {"tileY", 0}, {"tileWidth", 2}, {"tileHeight", 2},
                                  {"rgbaBase64", base64(left)}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value, json({{"session_id", "s1"}, {"percent", 50}, {"tiles_done", 1}, {"total_tiles", 2},
                           {"stage", "Rendering tile 1 of 2..."}}));
  // The line break after the base64 text must be ignored. This is the last tile, so the stage no
  // longer counts tiles but announces the encoding.
  a = call("export_append_tile", {{"sessionId", "s1"}, {"tileX", 2}, {"tileY", 0}, {"tileWidth", 2}, {"tileHeight", 2},
                                  {"rgbaBase64", "data:application/octet-stream;base64," + base64(right) + "\n"}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value["stage"], "Encoding image...");

  // "AAAA" decodes to 3 bytes where a 1 x 1 tile needs 4. The refusal must leave the session
  // usable, because the finalize call after it has to succeed.
  a = call("export_append_tile", {{"sessionId", "s1"}, {"tileX", 0}, {"tileY", 0}, {"tileWidth", 1}, {"tileHeight", 1},
                                  {"rgbaBase64", "AAAA"}});
  EXPECT_EQ(a.error, "Export error: Invalid tile buffer size: got 3, expected 4");

  a = call("export_finalize_session", {{"sessionId", "s1"}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value["file_path"], path("tiled.png"));
  EXPECT_EQ(a.value["format"], "png");
  auto img = decode_independently(folder / "tiled.png");
  ASSERT_TRUE(img);
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(img->at(x, y, 0), x < 2 ? 50 : 200);

  // Finalizing removes the session. The tile here has the right size ("AAAAAA==" is 4 bytes), so
  // the only thing left to complain about is the unknown id.
  const std::pair<const char*, json> after[] = {
      {"export_finalize_session", {{"sessionId", "s1"}}},
      {"export_append_tile",
       {{"sessionId", "s1"}, {"tileX", 0}, {"tileY", 0}, {"tileWidth", 1}, {"tileHeight", 1}, {"rgbaBase64", "AAAAAA=="}}},
  };
  for (const auto& [command, args] : after) {
    a = call(command, args);
    EXPECT_EQ(a.error, "Export error: Export session not found: s1") << command;
  }
}

TEST_F(ExportCommands, StartChecksThePathFirstAndCancelAlwaysAnswersNull) {
  // Three arguments are wrong at once: the extension, the width and the format. They are corrected
  // step by step to show which is reported first.
  json start = {{"sessionId", "s2"}, {"width", 0},  {"height", 2},
                {"format", "bmp"},   {"targetPath", path("x.exe")}, {"totalTiles", 1}};
  auto a = call("export_start_session", start);
  EXPECT_EQ(a.error, "Security violation: Extension '.exe' is dangerous and strictly prohibited");
  start["targetPath"] = path("x.gif");
  a = call("export_start_session", start);
  EXPECT_EQ(a.error, "Export error: Width and height must be greater than zero");
  // A refused start must not leave an open session under its id.
  EXPECT_FALSE(sessions.contains("s2"));

  start["width"] = 2;
  start["format"] = "gif";
  ASSERT_TRUE(call("export_start_session", start).ok);
  EXPECT_TRUE(sessions.contains("s2"));
  for (int i = 0; i < 2; ++i) {  // the second time the id is unknown
    a = call("export_cancel_session", {{"sessionId", "s2"}});
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.value, nullptr);
  }
  EXPECT_FALSE(sessions.contains("s2"));
  EXPECT_TRUE(dir.names().empty()) << "a cancelled session writes nothing";
}

TEST_F(ExportCommands, WriteExportFileDecodesDataUrls) {
  using namespace std::string_literals;
  // The header ends at the first comma, and only a lower-case base64 marker in it selects base64.
  // Otherwise the payload is percent-decoded, and an incomplete or invalid escape stays as
  // written: "a%20b%zz" becomes "a b%zz". The content is not compared with the extension, since a
  // plain "x" is accepted for a PNG name.
  const struct {
    const char* name;
    std::string file;
    std::string data_url;
    // A std::string, because some results contain zero bytes. Those rows use the s suffix; a plain
    // literal would be cut at the first zero.
    std::string bytes;
  } cases[] = {
      {"percent decoding", "a.json", "data:text/plain,a%20b%zz", "a b%zz"},
      {"upper-case marker is not base64", "b.json", "data:text/plain;BASE64,QQ==", "QQ=="},
      {"no comma: the text itself", "c.json", "hello", "hello"},
      {"base64", "d.png", "data:image/png;base64,iVBORw0K", "\x89PNG\r\n"},
      {"base64 trimmed", "e.gif", "data:image/gif;base64, \n R0lGODlh \n", "GIF89a"},
      {"marker anywhere in the header", "f.svg", "data:x;base64;charset=utf-8,QUJD", "ABC"},
      {"commas after the first belong to the payload", "g.json", "data:,a,b", "a,b"},
      {"percent at the end", "h.json", "data:,100%", "100%"},
      {"percent with one digit", "i.json", "data:,%4", "%4"},
      {"percent escapes any byte", "j.json", "data:,%00%7e%7E%c3%a9", "\0~~\xc3\xa9"s},
      {"payload not trimmed", "k.json", "data:, x ", " x "},
      {"empty payload", "l.json", "data:application/json,", ""},
      {"video", "clip.webm", "data:video/webm;base64,GkXfow==", "\x1a\x45\xdf\xa3"},
      {"mp4", "clip.mp4", "data:video/mp4;base64,AAAAIGZ0eXA=", "\0\0\0 ftyp"s},
      {"upper-case extension", "shot.PNG", "data:,x", "x"},
  };
  for (const auto& c : cases) {
    auto a = call("write_export_file", {{"destinationPath", path(c.file)}, {"dataUrl", c.data_url}});
    ASSERT_TRUE(a.ok) << c.name << ": " << a.error;
    EXPECT_EQ(a.value, nullptr);
    EXPECT_EQ(read_bytes(folder / c.file), c.bytes) << c.name;
  }
  // Overwrites an existing file, and leaves no temporary file.
  ASSERT_TRUE(call("write_export_file", {{"destinationPath", path("a.json")}, {"dataUrl", "second"}}).ok);
  EXPECT_EQ(read_bytes(folder / "a.json"), "second");
  // Each row has a file name of its own, so the folder must hold exactly one file per row. The
  // overwritten file adds none, and a leftover temporary file would raise the count.
  EXPECT_EQ(dir.names().size(), std::size(cases));
}

TEST_F(ExportCommands, WriteExportFileRefusalsTouchNothing) {
  write_bytes(folder / "keep.png", "earlier");
  // A folder and a link with an allowed extension, so these two get past the extension check and
  // are refused for what they are.
  fs::create_directory(folder / "sub.png");
  fs::create_symlink(folder / "keep.png", folder / "link.png");
  // "QUJ" has three symbols without padding, which is not a complete base64 group. A name without
  // an extension is reported as '.'. The link is refused although it leads to a regular file.
  const struct {
    std::string destination;
    std::string data_url;
    const char* error;
  } cases[] = {
      {path("keep.png"), "data:image/png;base64,!!", "Export error: Base64 decode error: Invalid symbol 33, offset 0."},
      {path("keep.png"), "data:image/png;base64,QUJ", "Export error: Base64 decode error: Invalid input length."},
      {path("keep.txt"), "x", "Security violation: Extension '.txt' is not allowed"},
      {path("keep.js"), "x", "Security violation: Extension '.js' is dangerous and strictly prohibited"},
      {path("keep"), "x", "Security violation: Extension '.' is not allowed"},
      {path("sub.png"), "x", "Security violation: Target must be a regular file path"},
      {path("link.png"), "x", "Security violation: Target must be a regular file path"},
      {"relative/keep.png", "x", "Security violation: Absolute path without '..' required"},
      {path("nope/keep.png"), "x", "Security violation: Parent dir must exist"},
  };
  for (const auto& c : cases) {
    auto a = call("write_export_file", {{"destinationPath", c.destination}, {"dataUrl", c.data_url}});
    EXPECT_FALSE(a.ok) << c.destination;
    EXPECT_EQ(a.error, c.error) << c.destination;
  }
  // Covers the link too: writing through it would have changed this file.
  EXPECT_EQ(read_bytes(folder / "keep.png"), "earlier");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"keep.png", "link.png", "sub.png"}));
}

TEST_F(ExportCommands, AbnormalEndIsAnsweredWithTheTaskContext) {
  // Address space for little more than what the process holds now: the
  // 256 MiB canvas of the largest session cannot be had, and its allocation
  // throws. A first call lets the pool threads set up their own heaps.
  json small = {{"sessionId", "small"}, {"width", 1},         {"height", 1},
                {"format", "png"},      {"targetPath", path("s.png")}, {"totalTiles", 1}};
  // Opens and keeps a tiny session, so that thread and heap setup is already part of the size
  // measured next.
  ASSERT_TRUE(call("export_start_session", small).ok);
  long vm_kib = 0;
  std::ifstream status("/proc/self/status");
  // Skips the seven characters of "VmSize:"; stol passes over the blanks and stops before the
  // unit. The value is in KiB.
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmSize:")) vm_kib = std::stol(line.substr(7));
  ASSERT_GT(vm_kib, 0);
  rlimit saved{};
  getrlimit(RLIMIT_AS, &saved);
  // 16384 x 4096 is 67108864 pixels, exactly the allowed maximum, so the size check passes. At 4
  // bytes each this needs 256 MiB.
  const json start = {{"sessionId", "huge"}, {"width", 16384},   {"height", 4096},
                      {"format", "png"},     {"targetPath", path("huge.png")}, {"totalTiles", 1}};
  // Leaves 128 MiB above the present size, half of what the canvas needs but enough for ordinary
  // work. The sum is in KiB and the limit in bytes, hence the last factor. The hard limit is kept,
  // because an ordinary process could not raise it again.
  rlimit tight{rlim_t(vm_kib + 128 * 1024) * 1024, saved.rlim_max};
  setrlimit(RLIMIT_AS, &tight);
  auto a = call("export_start_session", start);
  // Restored before any check, so that failure messages and later tests have memory again.
  setrlimit(RLIMIT_AS, &saved);
  // The exception is thrown on a pool thread. It has to come back as an answer to the caller and
  // not end the process.
  EXPECT_EQ(a.error, "Export error: Task spawn error: task panicked: std::bad_alloc");
  EXPECT_FALSE(sessions.contains("huge"));
  // Nothing was holding the registry: it still works.
  EXPECT_TRUE(call("export_start_session", start).ok);
  EXPECT_TRUE(sessions.contains("huge"));
}

TEST_F(ExportCommands, ArgumentErrorsComeFromTheDecoder) {
  // Several later arguments are missing too, but the negative tileX is the one reported.
  auto a = call("export_append_tile", {{"sessionId", "s"}, {"tileX", -1}});
  EXPECT_EQ(a.error, "invalid args `tileX` for command `export_append_tile`: invalid value: integer `-1`, expected u32");
  a = call("write_export_file", {{"destinationPath", path("a.png")}});
  EXPECT_EQ(a.error, "invalid args `dataUrl` for command `write_export_file`: command write_export_file missing required "
                     "key dataUrl");
  EXPECT_TRUE(dir.names().empty());
}

namespace {

// The bytes of a "data:<mime>;base64," answer, written to a file for the decoders.
fs::path save_data_url(const TempDir& dir, const std::string& url, const std::string& mime, const std::string& name) {
  const std::string head = "data:" + mime + ";base64,";
  EXPECT_EQ(url.substr(0, head.size()), head);
  gsize n = 0;
  guchar* bytes = g_base64_decode(url.substr(head.size()).c_str(), &n);
  // The length is passed along, because picture and video data contain zero bytes. The buffer
  // belongs to the caller and is released with g_free once the bytes have been written.
  write_bytes(dir / name, std::string(reinterpret_cast<char*>(bytes), n));
  g_free(bytes);
  return dir / name;
}

// A w x h picture: left half opaque red, right half half-transparent blue.
std::vector<uint8_t> halves(uint32_t w, uint32_t h) {
  std::vector<uint8_t> px(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &px[(size_t{y} * w + x) * 4];
      if (x < w / 2) p[0] = 255, p[3] = 255;
      else p[2] = 255, p[3] = 128;
    }
  return px;
}

json media(const std::string& format, uint32_t w, uint32_t h, uint32_t ms, const std::string& rgba) {
  return {{"format", format}, {"width", w}, {"height", h}, {"durationMs", ms}, {"rgbaBase64", rgba}};
}

}  // namespace

// Width and height are both odd, so a row or column lost to rounding would show. The still picture
// is sent with a duration of 0, which the video format refuses.
TEST_F(ExportCommands, EncodeMediaAnswersAWebpThatDecodesToThePixels) {
  const auto px = halves(33, 17);
  auto a = call("encode_export_media", media("webp", 33, 17, 0, base64(px)));
  ASSERT_TRUE(a.ok) << a.error;
  const auto file = save_data_url(dir, a.value.get<std::string>(), "image/webp", "out.webp");
  // Asks a separate program for the format, so the type does not rest on the file name or the
  // header of the answer.
  EXPECT_EQ(run_program({"identify", "-format", "%m", file.string()}), "WEBP");
  auto img = decode_independently(file);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 33u);
  EXPECT_EQ(img->rgba, px);  // lossless, alpha kept
}

TEST_F(ExportCommands, EncodeMediaAnswersAWebmVideoOfTheAskedLength) {
  const auto px = halves(160, 90);
  auto a = call("encode_export_media", media("webm", 160, 90, 1500, base64(px)));
  ASSERT_TRUE(a.ok) << a.error;
  const auto file = save_data_url(dir, a.value.get<std::string>(), "video/webm", "out.webm");
  // With -count_frames the frames are decoded and counted, not taken from the file's own
  // description. The output is one key=value pair per line, which the searches below rely on.
  auto probe = run_program({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=codec_name,width,height,nb_read_frames:format=format_name,duration", "-of",
                            "default=noprint_wrappers=1", file.string()});
  ASSERT_TRUE(probe) << "ffprobe could not read the video";
  EXPECT_NE(probe->find("codec_name=vp8"), std::string::npos) << *probe;
  EXPECT_NE(probe->find("width=160"), std::string::npos) << *probe;
  // 1500 ms at 30 frames per second makes 45 frames.
  EXPECT_NE(probe->find("nb_read_frames=45"), std::string::npos) << *probe;
  EXPECT_NE(probe->find("format_name=matroska,webm"), std::string::npos) << *probe;
  const auto at = probe->find("duration=");
  ASSERT_NE(at, std::string::npos) << *probe;
  // The 9 skips "duration=". The container may round its times, so a difference of up to 0.05 s is
  // accepted.
  EXPECT_NEAR(std::stod(probe->substr(at + 9)), 1.5, 0.05) << *probe;
}

TEST_F(ExportCommands, EncodeMediaRefusals) {
  const std::string good = base64(kTwoByTwo);
  // 2 x 3 x 4 is 24 bytes against the 16 sent. The durations 0 and 10001 lie just outside the
  // allowed range on either side. PNG is refused by this command although export_single_shot
  // writes it.
  const struct {
    const char* name;
    json args;
    const char* error;
  } cases[] = {
      {"png is the page's own", media("png", 2, 2, 0, good), "Export error: Unsupported export format: png"},
      {"size mismatch", media("webp", 2, 3, 0, good),
       "Export error: Payload size mismatch: expected 24 bytes, received 16"},
      {"zero size", media("webm", 0, 2, 1500, good), "Export error: Width and height must be greater than zero"},
      {"no duration", media("webm", 2, 2, 0, good), "Export error: Video duration must be between 1 and 10000 ms, got 0"},
      {"too long", media("webm", 2, 2, 10001, good),
       "Export error: Video duration must be between 1 and 10000 ms, got 10001"},
      {"broken base64", media("webp", 2, 2, 0, "!!"), "Export error: Base64 decode error: Invalid symbol 33, offset 0."},
  };
  for (const auto& c : cases) {
    auto a = call("encode_export_media", c.args);
    EXPECT_FALSE(a.ok) << c.name;
    EXPECT_EQ(a.error, c.error) << c.name;
  }
}
