#pragma once
// The board file on disk: the project document that the page sends, stored
// byte for byte after a header check, with five rolling backups, an atomic
// replace, and recovery from the newest valid backup when the file is damaged.
//
// Every save and load of the process runs under one lock, so two saves never
// interleave their backup rotation and a recovery never races a save.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.hpp"
#include "core/app_handle.hpp"

namespace nuvra {

inline constexpr std::string_view kBoardFileName = "nuvra_board_v1.json";
inline constexpr std::string_view kBoardSchemaVersion = "1.0.0";
inline constexpr int kBoardBackupCount = 5;
// Larger documents are refused before anything is written: each save keeps six
// copies on disk and rewrites the whole text, so an unbounded document would
// turn every edit into hundreds of megabytes of I/O.
inline constexpr std::size_t kMaxBoardDocumentBytes = 256u * 1024u * 1024u;

// The five members the host reads to accept a document.
struct BoardMetadataHeader {
  std::string schemaVersion;
  std::string id;
  std::string title;
  std::uint64_t createdAt = 0;
  std::uint64_t updatedAt = 0;
};

struct BoardLoadResult {
  std::string content;
  std::uint64_t revision = 0;  // 0, or the recovery time in seconds
  bool isRecovered = false;
};

struct BoardSaveResult {
  bool success = true;
  std::uint64_t revision = 0;  // save time in whole seconds
};

// Members in their documented order ("content", "revision", "isRecovered").
nlohmann::ordered_json to_ordered_json(BoardLoadResult r);
// Members in their documented order ("success", "revision").
nlohmann::ordered_json to_ordered_json(const BoardSaveResult& r);

// Names next to the board file. Backups and quarantined copies are named after
// the stem, temporary files after the whole name ("board" when not UTF-8).
std::filesystem::path board_backup_path(const std::filesystem::path& board, int n);
std::filesystem::path board_quarantine_path(const std::filesystem::path& board, std::uint64_t seconds);
std::filesystem::path board_temp_path(const std::filesystem::path& board, std::uint64_t nanos);

// The data folder (created when missing) joined with the board file name.
Result<std::filesystem::path> resolve_board_file_path(const AppHandle& app);

// The whole text must be one JSON object (or a five-element array) carrying
// the five header members exactly once, followed by nothing but white space.
// Other members are checked for well-formedness only. A validating SIMD reader
// (simdjson) accepts ordinary documents about ten times faster than the event
// reader; whatever it does not accept is read again by
// validate_board_schema_reference, whose verdict and message are the answer.
Result<BoardMetadataHeader> validate_board_schema(std::string_view text);

// The same check with an event reader alone, in one pass that stops at the
// first problem and names its line and column.
Result<BoardMetadataHeader> validate_board_schema_reference(std::string_view text);

// nullopt when there is no board file. First removes the temporary and
// staging files of saves that were interrupted. Only damaged content is
// quarantined: a read that fails, or something other than a regular file in
// the board file's place, answers an error and leaves everything as it was.
Result<std::optional<BoardLoadResult>> load_board_state_blocking(const std::filesystem::path& board);

// Moves the damaged board file aside and restores the newest valid backup.
Result<BoardLoadResult> load_board_file_with_recovery(const std::filesystem::path& board);

// Checks the text, writes it to a fresh temporary file and flushes it, makes
// the current board file backup 1, then renames the new text over the board
// file: a crash at any point leaves the previous version as the board file or
// as backup 1. A failure to write leaves the board file and every backup as
// they were. A
// large text into an existing folder is checked on its way to disk (the
// parse runs while the file is flushed); a refused text's temporary file is
// removed before the answer, so a refusal still leaves the folder as it was.
Result<BoardSaveResult> save_board_file(const std::filesystem::path& board, std::string_view text);

// Drops backup 5, moves backups 4..1 up one place (gaps move with them) and
// renames NEWEST to backup 1. Caller holds the board lock.
Result<void> rotate_board_backups(const std::filesystem::path& board, const std::filesystem::path& newest);

// Test seam: when set, called after each step of a save with the step's name
// ("written", "staged", "rotated", "renamed"), so that a test can end the
// process there and see what a crash at that point leaves on disk.
using BoardSaveStepHook = void (*)(std::string_view step);
void set_board_save_step_hook(BoardSaveStepHook hook);

}  // namespace nuvra
