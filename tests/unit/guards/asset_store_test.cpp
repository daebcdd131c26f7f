/*
 * Checks the path an image takes into the asset store: its format is sniffed from the leading
 * bytes, SVG text is held to extra rules, the dimensions are read from the header, and the bytes
 * are saved under their SHA-256 digest. The early tests call these stages one by one, and the
 * AssetStore tests run them together through store_asset_bytes_core. Because the digest is the
 * file name, storing the same content again finds the existing file and answers with the same
 * record. Refused input has to leave the disk as it was. Images and scratch folders come from the
 * guards_test helpers.
 */
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "assets/asset_store.hpp"
#include "guards_support.hpp"

using namespace nuvra;
namespace fs = std::filesystem;
using guards_test::fresh_dir;
using guards_test::list_dir;

namespace {

constexpr const char* kBadSignature = "Invalid or unsupported image file signature (magic bytes check failed)";

// A real image followed by filler after its end, to reach an exact size.
std::string png_of_size(std::size_t size) {
  // The header stays intact and the zeros come after the image's end, so only the size changes for
  // the checks. The wanted size must be larger than the small image itself, or resize would cut
  // into it.
  std::string s = guards_test::make_png(4, 4);
  s.resize(size, '\0');
  return s;
}

}  // namespace

TEST(SniffImageFormat, SignaturesInOrder) {
  const std::string png = guards_test::make_png(3, 2);
  const std::string jpeg = guards_test::make_jpeg(3, 2);
  const std::string webp = guards_test::make_webp(3, 2);
  const std::string gif = guards_test::make_gif(3, 2);
  // The RIFF row gives its length of 12 because the text holds zero bytes, at which a plain
  // literal would end. The GIF87a row swaps the first six bytes of a real GIF. Leading white space
  // and a byte order mark are skipped before an SVG signature, but not before a vertical tab.
  const std::pair<std::string, std::optional<AssetFormat>> cases[] = {
      {png, AssetFormat::Png},
      {jpeg, AssetFormat::Jpeg},
      {std::string("\xFF\xD8\xFF"), AssetFormat::Jpeg},  // three bytes are enough to be named JPEG
      {webp, AssetFormat::WebP},
      {gif, AssetFormat::Gif},
      {std::string("GIF87a") + gif.substr(6), AssetFormat::Gif},
      {"<svg xmlns='http://www.w3.org/2000/svg'/>", AssetFormat::Svg},
      {"\xEF\xBB\xBF\n\n  \t<?xml version='1.0'?><svg/>", AssetFormat::Svg},
      {std::string("\xFF\xD8"), std::nullopt},
      {std::string("\x89PNG\r\n\x1A"), std::nullopt},
      {std::string("RIFF\0\0\0\0WEBX", 12), std::nullopt},
      {"GIF88a......", std::nullopt},
      {"<SVG xmlns='x'/>", std::nullopt},  // the signature compares with case
      {"\n\n\v<svg/>", std::nullopt},       // vertical tab is not skipped
      {"<sv", std::nullopt},
      {"", std::nullopt},
      {"hello, this is text", std::nullopt},
  };
  for (const auto& [bytes, want] : cases) {
    auto r = sniff_image_format(bytes);
    if (want) {
      ASSERT_TRUE(r) << bytes.substr(0, 20) << ": " << r.error().message;
      EXPECT_EQ(*r, *want);
    } else {
      ASSERT_FALSE(r) << bytes.substr(0, 20);
      // Unknown, too short and nearly right signatures all give this one message.
      EXPECT_EQ(r.error(), AppError::validation(kBadSignature));
    }
  }
}

TEST(SvgRules, HostileAndHarmlessTexts) {
  // A null message means the text is accepted. An event handler is a name that begins with "on",
  // has at least one more letter, stands after white space or a slash, and is followed by "=" with
  // optional white space between. That is why data-onx, button and a bare on pass. Element names
  // and the javascript: prefix are found without regard to case.
  const std::pair<std::string, const char*> cases[] = {
      {"<svg><rect/></svg>", nullptr},
      {"<svg><a href=\"#top\"><rect id=\"top\"/></a></svg>", nullptr},
      {"<svg><image href=\"data:image/png;base64,AAAA\"/></svg>", nullptr},
      {"<svg><image href=\"pic.png\"/><use href=\"//cdn.example/x.svg\"/></svg>", nullptr},
      {"<svg><text>button= data-onx=1</text><g data-onx = \"1\" button=\"2\"/></svg>", nullptr},
      {"<svg on=\"1\"></svg>", nullptr},
      {"<svg><text>href=https://example.com</text></svg>", nullptr},  // the name must follow white space
      {"\xEF\xBB\xBF  <svg/>", nullptr},
      {"<svg>\xFF</svg>", "SVG payload must be valid UTF-8 text"},
      {"<svg><!-- \xC3\x28 --></svg>", "SVG payload must be valid UTF-8 text"},
      {"<svg><SCRIPT>alert(1)</SCRIPT></svg>", "SVG contains forbidden '<script' element"},
      {"<?xml version=\"1.0\"?><svg><script/></svg>", "SVG contains forbidden '<script' element"},
      {"<svg><foreignObject><div/></foreignObject></svg>", "SVG contains forbidden '<foreignObject' element"},
      {"<svg><FOREIGNOBJECT/></svg>", "SVG contains forbidden '<foreignObject' element"},
      {"<svg><a href=\"JavaScript:alert(1)\"/></svg>", "SVG contains forbidden 'javascript:' URI"},
      {"<svg onLoad =\"x()\"/>", "SVG contains forbidden inline event handler (on*)"},
      {"<svg><rect onclick\t\n=\"x()\"/></svg>", "SVG contains forbidden inline event handler (on*)"},
      {"<svg/onload=x>", "SVG contains forbidden inline event handler (on*)"},
      {"<svg><g\nonmouseover='x'/></svg>", "SVG contains forbidden inline event handler (on*)"},
      {"<svg><image xlink:href='HTTPS://evil.example/x.png'/></svg>",
       "SVG contains forbidden external http(s) href reference"},
      {"<svg><image href = \" http://evil.example/x.png\"/></svg>",
       "SVG contains forbidden external http(s) href reference"},
      {"<svg><use\nhref=''https://evil.example/#a'/></svg>", "SVG contains forbidden external http(s) href reference"},
  };
  for (const auto& [text, error] : cases) {
    auto r = validate_svg_text(text);
    if (!error) {
      EXPECT_TRUE(r) << text << ": " << r.error().message;
      // The fallback is Png so that a failed sniff cannot compare equal to Svg.
      EXPECT_EQ(sniff_image_format(text).value_or(AssetFormat::Png), AssetFormat::Svg) << text;
    } else {
      ASSERT_FALSE(r) << text;
      EXPECT_EQ(r.error(), AppError::validation(error)) << text;
      // Sniffing an SVG candidate answers with the rule's message.
      EXPECT_EQ(sniff_image_format(text).error(), AppError::validation(error)) << text;
    }
  }
  // Rules that only the text check itself reaches (the signature test stops these first).
  EXPECT_EQ(validate_svg_text("<html><svg/></html>").error(),
            AppError::validation("SVG must begin with '<svg' or '<?xml'"));
  // The text check is looser than the signature test: it skips repeated byte order marks and the
  // wide space U+3000, and accepts an upper-case tag.
  EXPECT_TRUE(validate_svg_text("\xEF\xBB\xBF\xEF\xBB\xBF\xE3\x80\x80<SVG/>"));
  // An XML declaration satisfies the opening rule, so the search for an svg element has to catch
  // this one.
  EXPECT_EQ(validate_svg_text("<?xml version='1.0'?><html/>").error(),
            AppError::validation("SVG must contain an '<svg' root element"));
}

// A match needs href or xlink:href at the start of the text or after white space, then "=" with
// optional spaces, an optional quote and an http or https address. In the refused forms one link
// of that chain is broken: hrefx has a letter where "=" is due, and -href follows a hyphen.
TEST(SvgRules, ExternalHrefScanner) {
  EXPECT_TRUE(svg_has_external_href("href=http://x"));  // at the very start
  EXPECT_TRUE(svg_has_external_href(" xlink:href = \"https://x\""));
  EXPECT_TRUE(svg_has_external_href(" href=\"#a\" href='https://x'"));  // the search goes on
  EXPECT_FALSE(svg_has_external_href(" href=\"#a\""));
  EXPECT_FALSE(svg_has_external_href(" hrefx=\"https://x\""));
  EXPECT_FALSE(svg_has_external_href(" href \"https://x\""));
  EXPECT_FALSE(svg_has_external_href("-href=\"https://x\""));
  EXPECT_FALSE(svg_has_external_href(" href=\"ftp://x\""));
}

TEST(ImageDimensions, HeadersReadByTheCodecs) {
  struct Case {
    AssetFormat format;
    std::string bytes;
    uint32_t w, h;
  };
  // The limit of 16384 is inclusive, and each side is tried at it. WebP stops at 16383, the most
  // its encoder can write. An SVG answers 800x600 whatever its attributes say, as the 5000x5000
  // row shows.
  const Case ok[] = {
      {AssetFormat::Png, guards_test::make_png(37, 11), 37, 11},
      {AssetFormat::Jpeg, guards_test::make_jpeg(40, 9), 40, 9},
      {AssetFormat::WebP, guards_test::make_webp(23, 17), 23, 17},
      {AssetFormat::Gif, guards_test::make_gif(300, 2), 300, 2},
      {AssetFormat::Svg, "<svg width='5000' height='5000'/>", 800, 600},
      {AssetFormat::Png, guards_test::make_png(16384, 16384), 16384, 16384},
      {AssetFormat::Jpeg, guards_test::make_jpeg(16384, 1), 16384, 1},
      {AssetFormat::Gif, guards_test::make_gif(1, 16384), 1, 16384},
      {AssetFormat::WebP, guards_test::make_webp(16383, 1), 16383, 1},
  };
  for (const auto& c : ok) {
    auto r = inspect_image_dimensions(c.format, c.bytes);
    ASSERT_TRUE(r) << asset_extension(c.format) << ": " << r.error().message;
    EXPECT_EQ(*r, (std::pair<uint32_t, uint32_t>{c.w, c.h})) << asset_extension(c.format);
  }

  // One pixel over the limit. WebP has no row, since its encoder cannot produce such an image.
  const std::pair<AssetFormat, std::string> too_big[] = {
      {AssetFormat::Png, guards_test::make_png(16385, 1)},
      {AssetFormat::Jpeg, guards_test::make_jpeg(16385, 1)},
      {AssetFormat::Gif, guards_test::make_gif(16385, 1)},
  };
  for (const auto& [format, bytes] : too_big) {
    auto r = inspect_image_dimensions(format, bytes);
    ASSERT_FALSE(r) << asset_extension(format);
    EXPECT_EQ(r.error(), AppError::validation("Image dimensions 16385x1 exceed safe maximum (16384px)"));
  }
  // The height is checked as well as the width.
  EXPECT_EQ(inspect_image_dimensions(AssetFormat::Png, guards_test::make_png(1, 20000)).error().message,
            "Image dimensions 1x20000 exceed safe maximum (16384px)");
}

TEST(ImageDimensions, TruncatedHeadersFailWithTheDecoderText) {
  const std::string png = guards_test::make_png(8, 8);
  const std::string jpeg = guards_test::make_jpeg(8, 8);
  const std::string webp = guards_test::make_webp(8, 8);
  const std::string gif = guards_test::make_gif(8, 8);
  std::string bad_crc = png;
  // After 8 bytes of signature, 4 of length and 4 of type, the width takes bytes 16 to 19 and the
  // height starts at byte 20. The flipped bit would make the height 16777224, but the checksum
  // error is reported before that number is used.
  bad_crc[20] ^= 0x01;  // inside IHDR: its checksum no longer matches
  // The cuts fall at different depths: 8 bytes keep just the PNG signature, 20 bytes end after the
  // width, and 3 bytes of JPEG are enough to be named but not read. The GIF loses its height.
  const std::pair<AssetFormat, std::string> cases[] = {
      {AssetFormat::Png, png.substr(0, 20)},
      {AssetFormat::Png, png.substr(0, 8)},
      {AssetFormat::Png, bad_crc},
      {AssetFormat::Jpeg, jpeg.substr(0, 3)},
      {AssetFormat::Jpeg, jpeg.substr(0, 100)},
      {AssetFormat::WebP, webp.substr(0, 14)},
      {AssetFormat::Gif, gif.substr(0, 8)},
  };
  for (const auto& [format, bytes] : cases) {
    auto r = inspect_image_dimensions(format, bytes);
    ASSERT_FALSE(r) << asset_extension(format) << " " << bytes.size();
    EXPECT_TRUE(r.error().message.starts_with("Decompression dimension inspection failed: ")) << r.error().message;
    // Something must follow the prefix, so the decoder's own reason is not lost. Its wording is
    // left open.
    EXPECT_GT(r.error().message.size(), std::string_view("Decompression dimension inspection failed: ").size());
    EXPECT_EQ(r.error().kind, ErrorKind::Validation);
  }
}

// Digests are lower-case hex text, the form used for asset ids and file names in the tests below.
TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256_hex_of_bytes(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex_of_bytes("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(AssetStore, StoresOncePerContentAndAnswersTheSameRecord) {
  const fs::path dir = fresh_dir("store") / "assets";  // created on first store
  const std::string png = guards_test::make_png(64, 48);
  auto first = store_asset_bytes_core(dir, png);
  ASSERT_TRUE(first) << first.error().message;
  const std::string id = sha256_hex_of_bytes(png);
  EXPECT_EQ(first->asset_id, id);
  EXPECT_EQ(first->mime_type, "image/png");
  EXPECT_EQ(first->byte_size, png.size());
  EXPECT_EQ(first->width, 64u);
  EXPECT_EQ(first->height, 48u);
  EXPECT_EQ(first->file_path, (dir / (id + ".png")).string());
  EXPECT_EQ(guards_test::read_bytes(dir / (id + ".png")), png);

  // The modification time shows whether the second store wrote the file again, which an equal
  // record alone would not reveal.
  const auto mtime = fs::last_write_time(dir / (id + ".png"));
  auto second = store_asset_bytes_core(dir, png);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(fs::last_write_time(dir / (id + ".png")), mtime);
  EXPECT_EQ(list_dir(dir), std::vector<std::string>{id + ".png"});

  // The second value is the extension on disk, which for JPEG is jpg.
  const std::pair<std::string, std::string> others[] = {
      {guards_test::make_jpeg(5, 6), "jpg"},
      {guards_test::make_webp(5, 6), "webp"},
      {guards_test::make_gif(5, 6), "gif"},
      {"<svg width='10'/>", "svg"},
  };
  for (const auto& [bytes, ext] : others) {
    auto r = store_asset_bytes_core(dir, bytes);
    ASSERT_TRUE(r) << ext;
    EXPECT_TRUE(fs::is_regular_file(dir / (r->asset_id + "." + ext))) << ext;
  }
  // Stored a second time, so it adds no file: one PNG and the four others make the five counted
  // below.
  auto svg = store_asset_bytes_core(dir, "<svg width='10'/>");
  EXPECT_EQ(svg->mime_type, "image/svg+xml");
  EXPECT_EQ(svg->width, 800u);
  EXPECT_EQ(svg->height, 600u);
  EXPECT_EQ(list_dir(dir).size(), 5u);
}

// The store goes by the name alone: it reports success without reading or replacing what is
// already there.
TEST(AssetStore, AnythingAlreadyAtTheFinalNameIsLeftAlone) {
  const fs::path dir = fresh_dir("store-existing");
  const std::string png = guards_test::make_png(2, 2);
  const fs::path final_path = dir / (sha256_hex_of_bytes(png) + ".png");
  guards_test::write_bytes(final_path, "someone else's bytes");
  auto r = store_asset_bytes_core(dir, png);
  ASSERT_TRUE(r);
  EXPECT_EQ(guards_test::read_bytes(final_path), "someone else's bytes");
  EXPECT_EQ(list_dir(dir).size(), 1u);
}

TEST(AssetStore, RefusalsLeaveTheDiskUntouched) {
  const fs::path dir = fresh_dir("store-refused") / "assets";
  // The limit is 25 * 1024 * 1024 = 26214400 bytes, and the message shows whole megabytes rounded
  // down: 26214401 gives 25 and 30000000 gives 28. The long run of x has no image signature
  // either, so the size is checked before the format.
  const std::pair<std::string, const char*> cases[] = {
      {"", "Asset byte payload is empty"},
      {png_of_size(26'214'401), "Asset byte size (25MB) exceeds 25MB limit"},
      {std::string(30'000'000, 'x'), "Asset byte size (28MB) exceeds 25MB limit"},
      {"plain text", kBadSignature},
      {"<svg onload='x'/>", "SVG contains forbidden inline event handler (on*)"},
      {guards_test::make_png(16385, 1), "Image dimensions 16385x1 exceed safe maximum (16384px)"},
  };
  for (const auto& [bytes, msg] : cases) {
    auto r = store_asset_bytes_core(dir, bytes);
    ASSERT_FALSE(r) << msg;
    EXPECT_EQ(r.error(), AppError::validation(msg));
  }
  // Thirty bytes keep the signature but end inside the checksum of the first chunk, so the input
  // gets past sniffing and fails when the dimensions are read.
  auto truncated = store_asset_bytes_core(dir, guards_test::make_png(8, 8).substr(0, 30));
  ASSERT_FALSE(truncated);
  EXPECT_TRUE(truncated.error().message.starts_with("Decompression dimension inspection failed: "));
  // The folder is created only after all checks have passed, so none of the refusals above made
  // it.
  EXPECT_FALSE(fs::exists(dir));

  // Exactly at the limit is accepted, and the recorded size includes the filler.
  auto at_limit = store_asset_bytes_core(dir, png_of_size(26'214'400));
  ASSERT_TRUE(at_limit) << at_limit.error().message;
  EXPECT_EQ(at_limit->byte_size, 26'214'400u);
}

// A plain file stands where a parent folder is needed. The image is valid, so the failure comes
// from the file system and has the kind Io, not Validation. Error 20 is Linux's ENOTDIR.
TEST(AssetStore, FolderThatCannotBeCreatedIsAnIoError) {
  const fs::path base = fresh_dir("store-blocked");
  guards_test::write_bytes(base / "file", "x");
  auto r = store_asset_bytes_core(base / "file" / "assets", guards_test::make_png(2, 2));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Io);
  EXPECT_EQ(r.error().to_string(), "Filesystem I/O error: Not a directory (os error 20)");
}

TEST(AssetStore, ConcurrentStoresOfOneContentNeverCorruptTheFile) {
  const std::string png = png_of_size(3'000'000);
  const std::string id = sha256_hex_of_bytes(png);
  for (int round = 0; round < 20; ++round) {
    // Prepared anew in each round, so the threads race to create the file and do not merely find
    // it from the round before.
    const fs::path dir = fresh_dir("store-race");
    constexpr int kThreads = 8;
    // Holds the threads until all eight have arrived, so that their stores overlap.
    std::latch start(kThreads);
    // Each thread writes only its own slot and the vector does not grow, so no lock is needed. The
    // results are read after the joins.
    std::vector<Result<AssetRecord>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        results[t] = store_asset_bytes_core(dir, png);
      });
    for (auto& t : threads) t.join();
    // Threads that lose the race must succeed too, with the same id as the winner.
    for (const auto& r : results) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->asset_id, id);
    }
    ASSERT_EQ(list_dir(dir), std::vector<std::string>{id + ".png"}) << "no temporary file is left behind";
    // Hashing the file again shows that it is complete: a partial or mixed write would no longer
    // match its name.
    ASSERT_EQ(sha256_hex_of_bytes(guards_test::read_bytes(dir / (id + ".png"))), id);
  }
}

TEST(AssetStore, RecordKeysInOrder) {
  AssetRecord r{"ab", "image/png", 3, 4, 5, "/x/ab.png"};
  // The comparison is made on the dumped text because it also fixes the order of the keys.
  EXPECT_EQ(serialize_asset_record(r).dump(),
            R"({"asset_id":"ab","mime_type":"image/png","byte_size":3,"width":4,"height":5,"file_path":"/x/ab.png"})");
}

TEST(AssetStore, ResolveAssetsDir) {
  // The nested folder does not exist yet, so resolving has to create it together with assets
  // inside it.
  const fs::path data = fresh_dir("data") / "nested";
  auto dir = resolve_assets_dir(AppHandle(AppPaths{.data_dir = data}, nullptr));
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, data / "assets");
  EXPECT_TRUE(fs::is_directory(*dir));
  // Without a data folder there is nothing to append assets to, and the error is of the kind
  // Storage, not Io.
  auto none = resolve_assets_dir(AppHandle(AppPaths{}, nullptr));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, ErrorKind::Storage);
  EXPECT_TRUE(none.error().message.starts_with("Failed to resolve app data dir: "));
}
