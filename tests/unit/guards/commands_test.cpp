/*
 * Checks base64 payload handling in two layers. The first tests call the strict decoder and the
 * store payload decoder directly and pin their results and messages. The later ones send whole
 * commands through a registry and compare the recorded answer and the files left on disk. Those
 * tests share a fixture, which supplies the data folder and replaces name resolution, while remote
 * fetches get their bytes from the scripted curl of the support code.
 */
#include <gtest/gtest.h>

#include "assets/asset_store.hpp"
#include "assets/base64.hpp"
#include "assets/commands.hpp"
#include "guards_support.hpp"
#include "test_reply.hpp"

using namespace nuvra;
namespace fs = std::filesystem;
using nuvra::testing::RecordingReply;

namespace {

// The encoder appends to what the string already holds, so it starts from an empty one.
std::string b64(std::string_view bytes) {
  std::string s;
  base64_encode_append(s, bytes);
  return s;
}

// GoogleTest builds a new fixture for each test, so the registry and data folder start afresh and
// assets stored by one test cannot appear in another's folder listing.
struct GuardCommands : ::testing::Test {
  TaskRuntime runtime{2, 2};
  CommandRegistry registry;
  fs::path data = guards_test::fresh_dir("app-data");
  // Replaces the process-wide resolver for one test; its destructor puts the previous one back.
  guards_test::ScopedResolver resolver{guards_test::fixed_resolver()};

  GuardCommands() { register_guard_commands(registry); }

  // Runs one command from dispatch to recorded answer. The app handle is new on each call, so what
  // two calls in a test share comes from the fixture and the files under data_dir. Waiting here
  // also keeps the local app in scope until the answer arrives or 30 seconds pass.
  RecordingReply::Answer call(const std::string& cmd, json args, const fs::path& data_dir) {
    AppHandle app(AppPaths{.data_dir = data_dir}, nullptr);
    auto reply = std::make_shared<RecordingReply>();
    EXPECT_TRUE(registry.dispatch_own_commands(IncomingCall{cmd, CallArgs::of(std::move(args)), reply}, app, runtime));
    auto answer = reply->wait(std::chrono::seconds(30));
    EXPECT_TRUE(answer) << cmd << " never answered";
    // EXPECT_TRUE does not stop the function, so a timeout still needs a value to return; a failed
    // answer lets the caller's own checks run without reading an empty optional.
    return answer.value_or(RecordingReply::Answer{false, nullptr, "no answer"});
  }
  RecordingReply::Answer call(const std::string& cmd, json args) { return call(cmd, std::move(args), data); }
};

}  // namespace

// The expected texts use the store's wording, which splits one length fault in two: "Zm9" has no
// padding and reports its length, while "Zg=" reports padding.
TEST(Base64Strict, DecodesStandardAlphabetOnly) {
  // The first four entries cover no input and final groups of one, two and three bytes. "+/+/"
  // holds the values 62, 63, 62, 63, whose bits regroup into the bytes fb ff bf.
  const std::pair<std::string, std::string> good[] = {
      {"", ""}, {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"}, {"+/+/", "\xfb\xff\xbf"}};
  for (const auto& [text, bytes] : good) {
    auto r = base64_decode_strict(text);
    ASSERT_TRUE(r) << text << ": " << describe(r.error());
    EXPECT_EQ(*r, bytes);
    EXPECT_EQ(b64(bytes), text);
  }
  // "Zm9v\n" has five characters, yet the newline is reported rather than the length. In "Zh=="
  // the h stands for 33, binary 100001; one output byte uses only its top two bits, so the low
  // four must be zero, as they are in g (32).
  const std::pair<std::string, std::string> bad[] = {
      {"Zm9", "Invalid input length"},
      {"Zg", "Invalid input length"},
      {"Zg=", "Invalid padding"},
      {"Zg=a", "Invalid padding"},
      {"====", "Invalid padding"},
      {"Z===", "Invalid padding"},
      {"Zm9v\n", "Invalid symbol 10, offset 4."},
      {"Zm 9v", "Invalid symbol 32, offset 2."},
      {"-_8=", "Invalid symbol 45, offset 0."},  // URL-safe alphabet is not the standard one
      {"Zh==", "Invalid last symbol 104, offset 1."},
  };
  for (const auto& [text, why] : bad) {
    auto r = base64_decode_strict(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(describe_store_payload_fault(r.error()), why) << text;
  }
}

// What precedes the first comma is dropped and the rest is trimmed before strict decoding, so
// whitespace around the payload passes. An empty payload decodes successfully to no bytes;
// refusing it is left to the command.
TEST(StorePayload, CommaTrimAndDecode) {
  const std::pair<std::string, std::string> good[] = {
      {"data:image/png;base64,Zm9v", "foo"},
      {"Zm9v", "foo"},
      {" \n Zm9v \r\n", "foo"},
      {"data:x;base64, Zm9v\n", "foo"},
      {"data:image/png;base64,", ""},
  };
  for (const auto& [text, bytes] : good) {
    auto r = decode_store_payload(text);
    ASSERT_TRUE(r) << text << ": " << r.error().message;
    EXPECT_EQ(*r, bytes) << text;
  }
  // Only the first comma separates; a later one is part of the payload.
  EXPECT_EQ(decode_store_payload("a,b,Zm9v").error().message, "Invalid base64 encoding: Invalid symbol 44, offset 1.");
  // A comma at the very start does not act as a separator: the text is decoded whole, and the
  // comma itself is the bad symbol at offset 0.
  auto leading_comma = decode_store_payload(",Zm9v");
  ASSERT_FALSE(leading_comma);
  // to_string() puts the error's category in front of the text that message holds alone.
  EXPECT_EQ(leading_comma.error().to_string(), "Asset validation error: Invalid base64 encoding: Invalid symbol 44, offset 0.");
}

TEST_F(GuardCommands, StoreAssetBytesStoresTheDecodedImage) {
  const std::string png = guards_test::make_png(9, 7);
  auto a = call("store_asset_bytes", {{"base64Data", "data:image/png;base64," + b64(png)}});
  ASSERT_TRUE(a.ok) << a.error;
  // The id is the hash of the decoded bytes, not of the base64 text, and it also names the stored
  // file.
  const std::string id = sha256_hex_of_bytes(png);
  EXPECT_EQ(a.value, json({{"asset_id", id},
                           {"mime_type", "image/png"},
                           {"byte_size", png.size()},
                           {"width", 9},
                           {"height", 7},
                           {"file_path", (data / "assets" / (id + ".png")).string()}}));
  EXPECT_EQ(guards_test::read_bytes(data / "assets" / (id + ".png")), png);

  // The same image without a data prefix and with whitespace around it must give the same id, path
  // and metadata.
  auto again = call("store_asset_bytes", {{"base64Data", "\n " + b64(png) + " \n"}});
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(again.value, a.value);
}

TEST_F(GuardCommands, StoreAssetBytesFailures) {
  // Each payload gets one stage further: nothing decoded, a bad symbol, decoded bytes that are no
  // image, and an SVG refused for its content.
  const std::pair<std::string, std::string> cases[] = {
      {"data:image/png;base64,", "Asset validation error: Asset byte payload is empty"},
      {",Zm9v", "Asset validation error: Invalid base64 encoding: Invalid symbol 44, offset 0."},
      {"Zm9v", "Asset validation error: Invalid or unsupported image file signature (magic bytes check failed)"},
      {b64("<svg><foreignObject/></svg>"), "Asset validation error: SVG contains forbidden '<foreignObject' element"},
  };
  for (const auto& [payload, error] : cases) {
    auto a = call("store_asset_bytes", {{"base64Data", payload}});
    EXPECT_FALSE(a.ok) << payload;
    EXPECT_EQ(a.error, error) << payload;
  }
  // list_dir gives an empty list for a missing folder too, so this holds whether or not a refused
  // call created the assets folder.
  EXPECT_TRUE(guards_test::list_dir(data / "assets").empty());

  // The folder is resolved first: its failure wins over a bad payload.
  guards_test::write_bytes(data / "not-a-folder", "x");
  // The data folder is a regular file here, so nothing can be created beneath it. "!!!" would fail
  // to decode as well, which makes the reported error show which check ran first.
  auto a = call("store_asset_bytes", {{"base64Data", "!!!"}}, data / "not-a-folder");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.error, "Filesystem I/O error: Not a directory (os error 20)");

  auto missing_arg = call("store_asset_bytes", json::object());
  EXPECT_FALSE(missing_arg.ok);
  EXPECT_TRUE(missing_arg.error.starts_with("invalid args `base64Data` for command `store_asset_bytes`")) << missing_arg.error;
}

TEST_F(GuardCommands, ImportAssetFromPath) {
  const fs::path pic = guards_test::home() / "Pictures" / "import-me.jpg";
  const std::string jpeg = guards_test::make_jpeg(12, 5);
  guards_test::write_bytes(pic, jpeg);
  // The leading spaces must be trimmed for the path to be found.
  auto ok = call("import_asset_from_path", {{"sourcePath", "  " + pic.string()}});
  ASSERT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(ok.value["mime_type"], "image/jpeg");
  EXPECT_EQ(ok.value["width"], 12);
  EXPECT_EQ(guards_test::read_bytes(ok.value["file_path"].get<std::string>()), jpeg);

  guards_test::write_bytes(guards_test::scratch() / "import-outside.jpg", jpeg);
  fs::create_directories(guards_test::home() / "Pictures" / "a-folder.png");
  guards_test::write_bytes(guards_test::home() / "Downloads" / "text.png", "not an image");
  // Sparse: three gigabytes that take no room, refused before any byte is read.
  const fs::path huge = guards_test::home() / "Downloads" / "huge.png";
  // Starts with a real PNG, so the signature is valid and only the size can be the reason for
  // refusal. 3,000,000,000 / 1,048,576 is about 2861.02, hence the 2861MB in the message.
  guards_test::write_bytes(huge, guards_test::make_png(2, 2));
  fs::resize_file(huge, 3'000'000'000);
  const std::pair<std::string, std::string> cases[] = {
      {(guards_test::scratch() / "import-outside.jpg").string(),
       "Security violation: Imported file must be located within Pictures, Downloads, Desktop, or Documents"},
      {"   ", "Security violation: Source path cannot be empty"},
      {(guards_test::home() / "Pictures" / "nope.jpg").string(), "Asset validation error: Source file does not exist"},
      {(guards_test::home() / "Pictures" / "a-folder.png").string(), "Filesystem I/O error: Is a directory (os error 21)"},
      {huge.string(), "Asset validation error: Asset byte size (2861MB) exceeds 25MB limit"},
      {(guards_test::home() / "Downloads" / "text.png").string(),
       "Asset validation error: Invalid or unsupported image file signature (magic bytes check failed)"},
  };
  for (const auto& [path, error] : cases) {
    auto a = call("import_asset_from_path", {{"sourcePath", path}});
    EXPECT_FALSE(a.ok) << path;
    EXPECT_EQ(a.error, error) << path;
  }
  // The single entry is the successful import at the top; the refused paths added nothing.
  EXPECT_EQ(guards_test::list_dir(data / "assets").size(), 1u);
}

TEST_F(GuardCommands, FetchRemoteImage) {
  const std::string webp = guards_test::make_webp(6, 6);
  // The content type names no image format, so the image/webp in the result has to come from the
  // bytes themselves.
  guards_test::set_curl_steps({{"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n" + webp}});
  auto ok = call("fetch_remote_image", {{"url", "https://public.test/p"}});
  ASSERT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(ok.value, "data:image/webp;base64," + b64(webp));

  // A literal private address needs no name look-up, and the expected error is the host refusal
  // rather than a failed transfer.
  auto refused = call("fetch_remote_image", {{"url", "https://10.0.0.1/p"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "Asset validation error: Private, local, or restricted image hosts are not permitted");
}
