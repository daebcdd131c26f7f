// Hostile inputs for every command of the table, in one place: wrong types,
// missing keys, NUL bytes, overlong texts, deep nesting and the values that
// non-finite numbers become on the way (JSON has no NaN: the page's bridge
// sends null). Each goes the whole way a page message goes, through the real
// command bodies, and must be answered with its exact error, without a crash
// and without touching a file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "host/router.hpp"
#include "test_reply.hpp"

using namespace nuvra;
using nuvra::testing::RecordingReply;
namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Marks an input that the decoder accepts because the command ignores it:
// commands without arguments take no notice of keys they do not name. Such
// rows are decoded, not run (their bodies open a file manager or write the
// command-line wrapper, which is what they are for).
constexpr const char* kIgnored = "<ignored>";

// One row of the table. The command name is stored apart from the message because ignored rows
// look up their argument spec by it and the coverage test collects it without parsing JSON.
struct Hostile {
  std::string command;
  std::string message;  // the whole posted message, as JSON text
  // For a row that is run, this is the whole text of the rejection, prefix included.
  std::string answer;   // exact error text, or kIgnored
};

// ARGS is pasted in unquoted and unchecked, so it has to be a complete JSON value. That is what
// lets rows send an array, a bare string or an object with repeated keys where an object of
// arguments is expected.
std::string msg(std::string_view command, std::string_view args) {
  return "{\"cmd\":\"" + std::string(command) + "\",\"args\":" + std::string(args) + "}";
}
// Carries no `args` at all. With `bytes` set to true, a command that needs arguments is refused at
// its first key, which is why the rows below name that key.
std::string bytes_msg(std::string_view command) { return "{\"cmd\":\"" + std::string(command) + "\",\"bytes\":true}"; }

// Brackets are balanced, so the text is well-formed JSON: the message gets past the parser and the
// refusal comes from the argument's type ("sequence"), not from a syntax error.
const std::string kDeep = std::string(10000, '[') + std::string(10000, ']');
const std::string kLong(1 << 20, 'a');  // 1 MiB of text

// The folder every test path points into (absolute, existing).
std::string g_root;

// The rows embed g_root at the time of the call, so the fixture's SetUp has to run before a table
// whose messages are sent. The coverage test reads just the command names and can do without it.
std::vector<Hostile> hostile_table() {
  const std::string root = g_root;
  // An acceptable target in an existing folder. The file itself is not there, so a row that
  // wrongly succeeded in writing it would show up in the final snapshot.
  const std::string png = root + "/out.png";
  // Builds the wrapper shared by argument errors. For key `side` of make_picture_copy and cause
  // "invalid type: null, expected u32" it gives "invalid args `side` for command
  // `make_picture_copy`: invalid type: null, expected u32".
  auto bad_arg = [](std::string_view command, std::string_view key, std::string_view cause) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(cause);
  };
  // For an absent key. A key that is present with null is a different case and gets a type error
  // through bad_arg instead.
  auto missing = [&](std::string_view command, std::string_view key) {
    return bad_arg(command, key, "command " + std::string(command) + " missing required key " + std::string(key));
  };
  auto bytes = [&](std::string_view command, std::string_view key) {
    return bad_arg(command, key,
                   "command " + std::string(command) + " expected a value for key " + std::string(key) +
                       " but the IPC call used a bytes payload");
  };
  std::vector<Hostile> t;
  // Commands without arguments: every shape of argument is ignored.
  for (const char* c : {"load_board_state", "list_system_fonts", "get_cli_info", "install_cli_wrapper",
                        "open_cli_folder", "get_extension_folder_path", "open_extension_folder",
                        "get_companion_status"}) {
    // `jsonContent` is a real key of save_board_state, given here with a wrong type: a command
    // that does not name the key must not check it either.
    t.push_back({c, msg(c, R"({"x":null,"jsonContent":5})"), kIgnored});
    t.push_back({c, msg(c, "[1,2]"), kIgnored});
    t.push_back({c, msg(c, "\"\\u0000\""), kIgnored});
    t.push_back({c, msg(c, "{\"deep\":" + kDeep + "}"), kIgnored});
    t.push_back({c, bytes_msg(c), kIgnored});
  }

  // One string argument.
  const std::string sc = "save_board_state";
  // These rows stop in the argument decoder. The two parse errors further down have a well-typed
  // string and are answered by the command body.
  t.push_back({sc, msg(sc, "{}"), missing(sc, "jsonContent")});
  t.push_back({sc, msg(sc, R"({"jsonContent":null})"), bad_arg(sc, "jsonContent", "invalid type: null, expected a string")});
  t.push_back({sc, msg(sc, R"({"jsonContent":{"items":[]}})"), bad_arg(sc, "jsonContent", "invalid type: map, expected a string")});
  t.push_back({sc, msg(sc, "{\"jsonContent\":" + kDeep + "}"), bad_arg(sc, "jsonContent", "invalid type: sequence, expected a string")});
  t.push_back({sc, bytes_msg(sc), bytes(sc, "jsonContent")});
  // The argument is a valid one-character string, so decoding succeeds. The board parser then
  // takes the NUL as the end of its input and reports it at column 1.
  t.push_back({sc, msg(sc, R"({"jsonContent":"\u0000"})"),
                 "Storage error: Board schema validation failed: parse error at line 1, column 1: syntax error while parsing "
                 "value - unexpected end of input; expected '[', '{', or a literal"});
  // Once unescaped, the content is {"items":[1,2 with 13 characters, so the missing bracket is
  // noticed at column 14.
  t.push_back({sc, msg(sc, R"({"jsonContent":"{\"items\":[1,2"})"),
                 "Storage error: Board schema validation failed: parse error at line 1, column 14: syntax error while "
                 "parsing array - unexpected end of input; expected ']'"});

  const std::string sa = "store_asset_bytes";
  t.push_back({sa, msg(sa, "{}"), missing(sa, "base64Data")});
  t.push_back({sa, msg(sa, R"({"base64Data":5})"), bad_arg(sa, "base64Data", "invalid type: integer `5`, expected a string")});
  t.push_back({sa, bytes_msg(sa), bytes(sa, "base64Data")});
  // The symbol is reported as its decimal byte value and the offset counts from zero: four good
  // symbols fill offsets 0 to 3, and the NUL stands at 4.
  t.push_back({sa, msg(sa, R"({"base64Data":"AAAA\u0000"})"),
                 "Asset validation error: Invalid base64 encoding: Invalid symbol 0, offset 4."});
  t.push_back({sa, msg(sa, R"({"base64Data":",AAAA"})"),
                 "Asset validation error: Invalid base64 encoding: Invalid symbol 44, offset 0."});

  const std::string ia = "import_asset_from_path";
  t.push_back({ia, msg(ia, "{}"), missing(ia, "sourcePath")});
  t.push_back({ia, msg(ia, R"({"sourcePath":["/etc/passwd"]})"), bad_arg(ia, "sourcePath", "invalid type: sequence, expected a string")});
  t.push_back({ia, msg(ia, "{\"sourcePath\":\"" + root + "/a.png\\u0000.txt\"}"), "Asset validation error: Source file does not exist"});
  // This file exists on a Linux system, so it gets past the existence check and is refused for its
  // location. Paths below the test root, also outside the permitted folders, are answered as
  // missing, which shows that existence is checked first.
  t.push_back({ia, msg(ia, R"({"sourcePath":"/etc/passwd"})"),
                 "Security violation: Imported file must be located within Pictures, Downloads, Desktop, or Documents"});
  // A name of more than 1 MiB is beyond what the file system can hold. It must come back as a
  // missing source, not as an exception from the path lookup.
  t.push_back({ia, msg(ia, "{\"sourcePath\":\"" + root + "/" + kLong + ".png\"}"), "Asset validation error: Source file does not exist"});

  const std::string fr = "fetch_remote_image";
  t.push_back({fr, msg(fr, R"({"url":true})"), bad_arg(fr, "url", "invalid type: boolean `true`, expected a string")});
  t.push_back({fr, msg(fr, R"({"url":"https://exa\u0000mple.com/a.png"})"),
                 "Asset validation error: URL contains control characters or whitespace"});
  t.push_back({fr, msg(fr, R"({"url":"file:///etc/passwd"})"),
                 "Asset validation error: Only HTTPS URLs are permitted (insecure or non-HTTPS schemes are restricted)"});
  // A DNS label may have at most 63 bytes, so this host can't resolve whatever network the test
  // runs on.
  t.push_back({fr, msg(fr, "{\"url\":\"https://" + kLong + ".com/\"}"), "Asset validation error: Unable to resolve image host"});
  t.push_back({fr, msg(fr, R"({"url":"https://127.0.0.1/a.png"})"),
                 "Asset validation error: Private, local, or restricted image hosts are not permitted"});

  const std::string pc = "make_picture_copy";
  // Starts from a well-shaped request and appends MEMBERS, which therefore begins with a comma. A
  // repeated key takes its last value, so `,"side":-64` replaces the 64 and the rest of the
  // request stays valid; each row then fails for its own reason.
  auto copy = [&](std::string_view members) {
    return msg(pc, R"({"dataUrl":"data:image/webp;base64,UklGRg==","side":64)" + std::string(members) + "}");
  };
  t.push_back({pc, msg(pc, R"({"side":64})"), missing(pc, "dataUrl")});
  t.push_back({pc, msg(pc, R"({"dataUrl":"data:image/webp;base64,UklGRg=="})"), missing(pc, "side")});
  // A whole number outside the range is an "invalid value"; null, a fraction or a string is an
  // "invalid type". The same split holds for the numeric arguments of the export commands below.
  t.push_back({pc, copy(R"(,"side":-64)"), bad_arg(pc, "side", "invalid value: integer `-64`, expected u32")});
  t.push_back({pc, copy(R"(,"side":null)"), bad_arg(pc, "side", "invalid type: null, expected u32")});
  t.push_back({pc, copy(",\"dataUrl\":" + kDeep), bad_arg(pc, "dataUrl", "invalid type: sequence, expected a string")});
  t.push_back({pc, bytes_msg(pc), bytes(pc, "dataUrl")});
  // Zero and 4294967295 are the two ends of u32, so the decoder accepts both and the command's own
  // range of 1 to 2048 has to refuse them.
  t.push_back({pc, copy(R"(,"side":0)"), "Asset validation error: Picture copy side must be between 1 and 2048, got 0"});
  t.push_back({pc, copy(R"(,"side":4294967295)"),
               "Asset validation error: Picture copy side must be between 1 and 2048, got 4294967295"});
  t.push_back({pc, copy(R"(,"dataUrl":"data:image/png;base64,iVBORw0KGgo=")"),
               "Asset validation error: Picture copies are made of WebP data URLs only"});
  // The offset counts within the base64 part, not from the start of the data URL: UklG takes
  // offsets 0 to 3 and the NUL is at 4.
  t.push_back({pc, copy(R"(,"dataUrl":"data:image/webp;base64,UklG\u0000Rg==")"),
               "Asset validation error: Invalid base64 encoding: Invalid symbol 0, offset 4."});
  t.push_back({pc, copy(R"(,"dataUrl":"data:image/webp;base64,Ukl!Rg==")"),
               "Asset validation error: Invalid base64 encoding: Invalid symbol 33, offset 3."});
  // The unchanged request: eight base64 symbols, two of them padding, decode to four bytes. That
  // is valid base64 but too short to be a picture, so the failure comes from the WebP reader.
  t.push_back({pc, copy(""), "Asset validation error: Picture is not a readable WebP image"});
  // Four symbols carry three bytes, so 36 MiB of text stands for 27 MiB of data, above the limit.
  // The length divides by four and needs no padding, which leaves size as the one thing wrong.
  t.push_back({pc, copy(",\"dataUrl\":\"data:image/webp;base64," + std::string(36 << 20, 'A') + "\""),
               "Asset validation error: Asset byte size (27MB) exceeds 25MB limit"});

  const std::string st = "export_start_session";
  // A complete request for a 2 by 2 export, overridden by appended duplicates as in `copy`. No row
  // sends it unchanged, since that would describe a session that can be started.
  auto start = [&](std::string_view members) {
    return msg(st, R"({"sessionId":"s","width":2,"height":2,"format":"png","targetPath":")" + png +
                       R"(","totalTiles":1)" + std::string(members) + "}");
  };
  // Several keys are absent here; the answer names `sessionId`, so the first missing argument in
  // the command's order is the one reported.
  t.push_back({st, msg(st, R"({"width":2})"), missing(st, "sessionId")});
  t.push_back({st, start(R"(,"width":null)"), bad_arg(st, "width", "invalid type: null, expected u32")});
  t.push_back({st, start(R"(,"width":-1)"), bad_arg(st, "width", "invalid value: integer `-1`, expected u32")});
  t.push_back({st, start(R"(,"height":2.5)"), bad_arg(st, "height", "invalid type: floating point `2.5`, expected u32")});
  t.push_back({st, start(R"(,"height":"2")"), bad_arg(st, "height", "invalid type: string \"2\", expected u32")});
  // One more than the largest u8, 255.
  t.push_back({st, start(R"(,"quality":256)"), bad_arg(st, "quality", "invalid value: integer `256`, expected u8")});
  t.push_back({st, start(R"(,"backgroundColor":[])"), bad_arg(st, "backgroundColor", "invalid type: sequence, expected a string")});
  // This is 2 to the power 64, one past the largest u64. The JSON reader turns it into a floating
  // point number, so the answer is a type error and shows the rounded value.
  t.push_back({st, start(R"(,"totalTiles":18446744073709551616)"), bad_arg(st, "totalTiles", "invalid type: floating point `1.8446744073709552e+19`, expected u64")});
  t.push_back({st, start(R"(,"totalTiles":null)"), bad_arg(st, "totalTiles", "invalid type: null, expected u64")});
  t.push_back({st, start(R"(,"width":0)"), "Export error: Width and height must be greater than zero"});
  // The s suffix keeps the NUL in the expected text. As a plain C string it would end after "png"
  // and the comparison would fail.
  t.push_back({st, start(R"(,"format":"png\u0000")"), "Export error: Unsupported export format: png\0"s});
  // The text ends in .png, but a system call would stop at the NUL and see x.sh. The path has to
  // be refused before an extension check on the full text can let it through.
  t.push_back({st, start(R"(,"targetPath":")" + root + R"(/x.sh\u0000.png")"), "Security violation: Target must be a regular file path"});
  t.push_back({st, start(R"(,"targetPath":")" + root + R"(/out.sh")"), "Security violation: Extension '.sh' is not allowed"});
  t.push_back({st, start(R"(,"targetPath":"relative.png")"), "Security violation: Absolute path without '..' required"});
  t.push_back({st, start(",\"format\":\"" + kLong + "\""), "Export error: Unsupported export format: " + kLong});
  // Each side fits u32, but 16384 x 16384 = 268435456 pixels, four times the limit of 67108864.
  t.push_back({st, start(R"(,"width":16384,"height":16384)"), "Export error: Total pixels exceed limit: 268435456px (maximum allowed is 67108864px)"});
  t.push_back({st, bytes_msg(st), bytes(st, "sessionId")});

  const std::string ap = "export_append_tile";
  // No session called "none" is ever started, so even the unchanged tile fails. Bad arguments, bad
  // base64 and a wrong buffer size are reported ahead of the unknown session.
  auto tile_with = [&](std::string_view members) {
    return msg(ap, R"({"sessionId":"none","tileX":0,"tileY":0,"tileWidth":1,"tileHeight":1,"rgbaBase64":"AAAA/w==")" +
                       std::string(members) + "}");
  };
  t.push_back({ap, tile_with(R"(,"tileX":-1)"), bad_arg(ap, "tileX", "invalid value: integer `-1`, expected u32")});
  t.push_back({ap, tile_with(R"(,"tileY":1.5)"), bad_arg(ap, "tileY", "invalid type: floating point `1.5`, expected u32")});
  // One past the largest u32, 4294967295. It still fits a 64-bit integer, so it is reported as an
  // out-of-range value and not as a float.
  t.push_back({ap, tile_with(R"(,"tileWidth":4294967296)"), bad_arg(ap, "tileWidth", "invalid value: integer `4294967296`, expected u32")});
  t.push_back({ap, tile_with(R"(,"tileHeight":null)"), bad_arg(ap, "tileHeight", "invalid type: null, expected u32")});
  t.push_back({ap, tile_with(",\"rgbaBase64\":" + kDeep), bad_arg(ap, "rgbaBase64", "invalid type: sequence, expected a string")});
  t.push_back({ap, tile_with(R"(,"rgbaBase64":"AAAA\u0000")"), "Export error: Base64 decode error: Invalid symbol 0, offset 4."});
  // 4294967295 x 4294967295 x 4 bytes is 73786976260478468100, which does not fit in 64 bits. The
  // exact figure in the answer requires wider arithmetic; a wrapped product would give another
  // number.
  t.push_back({ap, tile_with(R"(,"tileWidth":4294967295,"tileHeight":4294967295)"), "Export error: Invalid tile buffer size: got 4, expected 73786976260478468100"});
  // The payload decodes to four bytes, exactly one RGBA pixel, so the size check for a 1 by 1 tile
  // passes and the session lookup is what fails.
  t.push_back({ap, tile_with(""), "Export error: Export session not found: none"});
  t.push_back({ap, tile_with(R"(,"sessionId":")" + kLong + "\""), "Export error: Export session not found: " + kLong});

  const std::string fi = "export_finalize_session";
  t.push_back({fi, msg(fi, "{}"), missing(fi, "sessionId")});
  t.push_back({fi, msg(fi, R"({"sessionId":7})"), bad_arg(fi, "sessionId", "invalid type: integer `7`, expected a string")});
  // The id has to be echoed whole, including what follows the NUL; the s suffix keeps the expected
  // text from ending at "a".
  t.push_back({fi, msg(fi, R"({"sessionId":"a\u0000b"})"), "Export error: Export session not found: a\0b"s});

  const std::string ss = "export_single_shot";
  // A valid one-pixel export to the test root. Sent unchanged it would be a request to write a
  // file, so each row overrides at least one member with something the command refuses.
  auto shot = [&](std::string_view members) {
    return msg(ss, R"({"width":1,"height":1,"format":"png","targetPath":")" + png + R"(","rgbaBase64":"AAAA/w==")" +
                       std::string(members) + "}");
  };
  t.push_back({ss, msg(ss, "{}"), missing(ss, "width")});
  t.push_back({ss, shot(R"(,"width":null)"), bad_arg(ss, "width", "invalid type: null, expected u32")});
  t.push_back({ss, shot(R"(,"quality":-1)"), bad_arg(ss, "quality", "invalid value: integer `-1`, expected u8")});
  t.push_back({ss, shot(R"(,"backgroundColor":true)"), bad_arg(ss, "backgroundColor", "invalid type: boolean `true`, expected a string")});
  t.push_back({ss, shot(R"(,"rgbaBase64":null)"), bad_arg(ss, "rgbaBase64", "invalid type: null, expected a string")});
  // Four symbols without padding decode to three bytes, one short of the 1 x 1 x 4 that a single
  // RGBA pixel needs.
  t.push_back({ss, shot(R"(,"rgbaBase64":"AAAA")"), "Export error: Payload size mismatch: expected 4 bytes, received 3"});
  t.push_back({ss, shot(R"(,"format":"bmp")"), "Export error: Unsupported export format: bmp"});
  t.push_back({ss, shot(R"(,"targetPath":")" + root + R"(/x.sh\u0000.png")"), "Security violation: Target must be a regular file path"});
  t.push_back({ss, shot(",\"format\":\"" + kLong + "\""), "Export error: Unsupported export format: " + kLong});

  const std::string we = "write_export_file";
  // The default payload is a data URL without base64. Rows about the path can thus fail on the
  // path alone, and the base64 row replaces the payload.
  auto wr = [&](std::string_view members) {
    return msg(we, R"({"destinationPath":")" + png + R"(","dataUrl":"data:,x")" + std::string(members) + "}");
  };
  t.push_back({we, msg(we, R"({"dataUrl":"data:,x"})"), missing(we, "destinationPath")});
  t.push_back({we, wr(R"(,"dataUrl":{"a":1})"), bad_arg(we, "dataUrl", "invalid type: map, expected a string")});
  t.push_back({we, wr(R"(,"destinationPath":")" + root + R"(/x.sh\u0000.png")"), "Security violation: Target must be a regular file path"});
  t.push_back({we, wr(R"(,"destinationPath":")" + root + R"(/x.desktop")"), "Security violation: Extension '.desktop' is not allowed"});
  // The folder `missing` is not among those SetUp creates. The command must refuse and not create
  // it.
  t.push_back({we, wr(R"(,"destinationPath":")" + root + R"(/missing/x.png")"), "Security violation: Parent dir must exist"});
  t.push_back({we, wr(R"(,"dataUrl":"data:image/png;base64,!!")"), "Export error: Base64 decode error: Invalid symbol 33, offset 0."});
  // The extension and the parent folder are fine, so this row gets as far as the file system.
  // Error 36 is ENAMETOOLONG on Linux, which ties the expected text to that platform.
  t.push_back({we, wr(",\"destinationPath\":\"" + root + "/" + kLong + ".png\""), "Filesystem I/O error: File name too long (os error 36)"});
  t.push_back({we, bytes_msg(we), bytes(we, "destinationPath")});

  const std::string em = "encode_export_media";
  // A valid one-pixel still image. The duration is zero here, and the webm row has to set both the
  // format and the duration to reach the check on video length.
  auto media = [&](std::string_view members) {
    return msg(em, R"({"format":"webp","width":1,"height":1,"durationMs":0,"rgbaBase64":"AAAA/w==")" +
                       std::string(members) + "}");
  };
  t.push_back({em, msg(em, "{}"), missing(em, "format")});
  t.push_back({em, media(R"(,"width":-1)"), bad_arg(em, "width", "invalid value: integer `-1`, expected u32")});
  t.push_back({em, media(R"(,"height":1.5)"), bad_arg(em, "height", "invalid type: floating point `1.5`, expected u32")});
  t.push_back({em, media(",\"rgbaBase64\":" + kDeep), bad_arg(em, "rgbaBase64", "invalid type: sequence, expected a string")});
  t.push_back({em, media(R"(,"rgbaBase64":"AAAA")"), "Export error: Payload size mismatch: expected 4 bytes, received 3"});
  t.push_back({em, media(",\"format\":\"" + kLong + "\""), "Export error: Unsupported export format: " + kLong});
  t.push_back({em, media(R"(,"format":"webm","durationMs":4294967295)"),
               "Export error: Video duration must be between 1 and 10000 ms, got 4294967295"});
  t.push_back({em, bytes_msg(em), bytes(em, "format")});

  // Each row for this command fails in the argument decoder, so its body never runs during the
  // test. Keep it so when adding rows, unless the body is known to refuse the new input. The same
  // goes for the cancel and dock icon rows below.
  const std::string ou = "open_external_url";
  t.push_back({ou, msg(ou, "{}"), missing(ou, "url")});
  t.push_back({ou, msg(ou, R"({"url":["https://a.example"]})"), bad_arg(ou, "url", "invalid type: sequence, expected a string")});
  t.push_back({ou, msg(ou, "{\"url\":" + kDeep + "}"), bad_arg(ou, "url", "invalid type: sequence, expected a string")});
  t.push_back({ou, bytes_msg(ou), bytes(ou, "url")});

  const std::string cs = "export_cancel_session";
  t.push_back({cs, msg(cs, "{}"), missing(cs, "sessionId")});
  t.push_back({cs, msg(cs, R"({"sessionId":null})"), bad_arg(cs, "sessionId", "invalid type: null, expected a string")});
  t.push_back({cs, bytes_msg(cs), bytes(cs, "sessionId")});

  const std::string di = "set_dock_icon";
  t.push_back({di, msg(di, "{}"), missing(di, "theme")});
  // A finite number close to the largest double. It parses, unlike 1e400, and the answer prints it
  // in the writer's own form, 1e+308.
  t.push_back({di, msg(di, R"({"theme":1e308})"), bad_arg(di, "theme", "invalid type: floating point `1e+308`, expected a string")});
  t.push_back({di, msg(di, "{\"theme\":" + kDeep + "}"), bad_arg(di, "theme", "invalid type: sequence, expected a string")});
  t.push_back({di, bytes_msg(di), bytes(di, "theme")});
  return t;
}

// Every file below ROOT with its size and change time. Folders are left out:
// "store_asset_bytes" creates the assets folder before it reads its payload.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> snapshot(const fs::path& root) {
  std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_directory()) continue;
    std::error_code ec;
    // file_size throws for anything but a regular file, so other entries count as size 0. The
    // change time is read with an error code and can't throw; it catches a rewrite that leaves the
    // size unchanged.
    out[e.path().string()] = {e.is_regular_file() ? e.file_size() : 0, e.last_write_time(ec)};
  }
  return out;
}

// Gives each test its own folder tree, which stands in for the application's data, cache, config,
// log and home folders.
struct HostileInputs : ::testing::Test {
  fs::path root;
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer that ends in
    // NUL; the string's own data() provides one.
    std::string tmpl = (fs::temp_directory_path() / "nuvra-hostile-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    // Must be set before hostile_table() is called, or the paths in its rows would not point into
    // this folder.
    g_root = root.string();
    for (const char* d : {"data", "cache", "config", "log", "home"}) fs::create_directories(root / d);
  }
  void TearDown() override { fs::remove_all(root); }
};

// Rows are sent one after another and each is waited for, so a failure belongs to the row named in
// its message and the last snapshot is taken after the final answer.
TEST_F(HostileInputs, EveryCommandAnswersItsExactErrorAndTouchesNoFile) {
  TaskRuntime runtime{2, 2};
  CommandRegistry registry = build_command_registry();
  PluginTable plugins;
  // AppPaths is filled by position, so the order of these folders matters. Home lies inside the
  // root as well, which keeps the user's real home folder out of the test.
  AppHandle app{AppPaths{root / "data", root / "cache", root / "config", root / "log", root / "home", {}}, nullptr};
  Router router{&registry, &plugins, app, &runtime};

  // Just folders exist at this point and snapshot skips them, so this map is empty. The comparison
  // at the end therefore fails on any file left below the root.
  const auto before = snapshot(root);
  for (const auto& h : hostile_table()) {
    // Some messages are megabytes long; cutting them keeps a failure readable.
    const std::string shown = h.message.size() > 160 ? h.message.substr(0, 160) + "..." : h.message;
    if (h.answer == kIgnored) {
      auto m = decode_script_message(h.message);
      ASSERT_TRUE(m) << shown;
      EXPECT_EQ(m->command, h.command);
      // The lookup is dereferenced unchecked, so an ignored row must name a command of the table.
      // The arguments are moved out, and `m` is not used after this.
      EXPECT_TRUE(decode_args(*find_command(h.command), std::move(m->args))) << shown;
      continue;
    }
    // A fresh recorder for each row, held by shared pointer because a command run as a task can
    // answer from another thread after route_message has returned.
    auto reply = std::make_shared<RecordingReply>();
    ASSERT_NO_THROW(router.route_message("main", h.message, reply)) << shown;
    // The limit turns a lost answer into a test failure instead of a hang, and leaves time for the
    // row with 36 MiB of base64.
    auto a = reply->wait(std::chrono::seconds(30));
    ASSERT_TRUE(a) << "no answer: " << shown;
    EXPECT_FALSE(a->ok) << shown;
    // Both sides are cut in the same way, so for the rows that echo 1 MiB of text the first 300
    // bytes are compared. Shorter answers are compared in full.
    std::string got = a->error.size() > 300 ? a->error.substr(0, 300) + "..." : a->error;
    std::string want = h.answer.size() > 300 ? h.answer.substr(0, 300) + "..." : h.answer;
    EXPECT_EQ(got, want) << shown;
  }
  EXPECT_EQ(snapshot(root), before) << "a refused input touched a file";
}

// A separate suite name is needed because GoogleTest does not allow TEST and TEST_F to share one.
// The checks run both ways between command table and registry, so a new command fails here until
// it has a body and at least one row.
TEST(HostileInputsTable, CoversEveryCommandAndEveryCommandHasABody) {
  CommandRegistry registry = build_command_registry();
  for (const auto& c : command_table()) EXPECT_TRUE(registry.has(c.name)) << c.name;
  std::set<std::string> in_table;
  // Without the fixture g_root may be empty or left from another test. That does no harm, as the
  // rows are not sent and only their command names are read.
  for (const auto& h : hostile_table()) in_table.insert(h.command);
  for (const auto& name : registry.names()) EXPECT_TRUE(in_table.contains(name)) << name << " has no hostile inputs";
  for (const auto& c : command_table()) EXPECT_TRUE(in_table.contains(std::string(c.name))) << c.name;
}

}  // namespace
