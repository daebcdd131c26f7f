/*
 * Turns three page commands into tasks, each through a prepare function that checks its arguments
 * and returns a BlockingWork closure, or an error when there is nothing to run. Storing and
 * importing differ only in where the bytes come from: both end by handing an owned byte string and
 * the resolved assets folder to blocking_store_asset. The fetch has nothing to check up front, so
 * its errors come from the work itself.
 */
#include "assets/commands.hpp"

#include <sys/stat.h>

#include "assets/asset_store.hpp"
#include "commands/remote_fetch.hpp"
#include "core/fs_util.hpp"
#include "security/path_checks.hpp"

namespace nuvra {

// The header of a data URL is dropped first: "data:image/png;base64,QUJD" is decoded from "QUJD"
// and gives "ABC". A text that starts with a comma keeps it and is refused at offset 0.
Result<std::string> decode_store_payload(std::string_view data) {
  auto bytes = base64_decode_strict(base64_payload_text(data));
  if (!bytes) return fail(AppError::validation("Invalid base64 encoding: " + describe_store_payload_fault(bytes.error())));
  return std::move(*bytes);
}

std::string describe_store_payload_fault(const Base64Error& error) {
  if (error.kind == Base64Error::Kind::Symbol && error.symbol == '=') return "Invalid padding";
  // "QQ=" has three characters and ends in '=', so it reads "Invalid padding"; "QUI" has three
  // without one and reads "Invalid input length".
  if (error.kind == Base64Error::Kind::Length) return error.padded ? "Invalid padding" : "Invalid input length";
  return describe(error);
}

namespace {

Result<BlockingWork> prepare_fetch(DecodedArgs& args, const AppHandle&) {
  return BlockingWork([url = args.take_str("url")]() -> Result<json> {
    auto data_url = blocking_fetch_remote_image(url);
    if (!data_url) return fail(data_url.error());
    return json(std::move(*data_url));
  });
}

Result<BlockingWork> prepare_store(DecodedArgs& args, const AppHandle& app) {
  // The folder comes first: its failure is reported even for a bad payload.
  auto dir = resolve_assets_dir(app);
  if (!dir) return fail(dir.error());
  const std::string payload = args.take_str("base64Data");
  auto bytes = decode_store_payload(payload);
  if (!bytes) return fail(bytes.error());
  // The lambda is mutable because a const capture could not be moved from. The bytes leave the
  // closure on its first call, so it is good for one run.
  return BlockingWork([dir = std::move(*dir), bytes = std::move(*bytes)]() mutable {
    return blocking_store_asset(dir, std::move(bytes));
  });
}

Result<BlockingWork> prepare_import(DecodedArgs& args, const AppHandle& app) {
  auto source = validate_import_source_path(app, args.str("sourcePath"));
  if (!source) return fail(source.error());
  struct stat st;
  // stat follows symbolic links, so the type and size tested below are those of the target. The
  // size counts only for a regular file, where it is the content's length.
  if (::stat(source->c_str(), &st) != 0) return fail(AppError::validation("Source file does not exist"));
  // The store would refuse it anyway; reading a file of gigabytes first
  // could exhaust memory.
  if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kMaxAssetBytes)
    return fail(asset_too_large_error(static_cast<uint64_t>(st.st_size)));
  auto bytes = read_file(*source);
  if (!bytes) return fail(bytes.error());
  auto dir = resolve_assets_dir(app);
  if (!dir) return fail(dir.error());
  return BlockingWork([dir = std::move(*dir), bytes = std::move(*bytes)]() mutable {
    return blocking_store_asset(dir, std::move(bytes));
  });
}

}  // namespace

void register_guard_commands(CommandRegistry& registry) {
  registry.add_task("fetch_remote_image", TaskBody{prepare_fetch, ErrorKind::Validation, "Async fetch task failed: "});
  registry.add_task("store_asset_bytes", TaskBody{prepare_store, ErrorKind::Validation, "Asset storage task failed: "});
  registry.add_task("import_asset_from_path",
                    TaskBody{prepare_import, ErrorKind::Validation, "Asset import task failed: "});
}

}  // namespace nuvra
