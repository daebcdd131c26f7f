/*
 * Runs save_board_file and load_board_state_blocking against real files in a temporary folder and
 * compares what is left on disk. The usual pattern is to lay out a board file and numbered backups
 * with spit(), make one call, then check the result and a snapshot() of the folder, which also
 * exposes stray files. Together the tests fix the life of a board: saving shifts older versions
 * down through five backups, a failed save changes nothing, and loading a damaged file moves it
 * aside and restores the lowest-numbered valid backup. Documents come in small and large sizes
 * because the two are checked at different points of a save.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <regex>
#include <vector>

#include "board_test_support.hpp"
#include "commands/board_storage.hpp"

using namespace nuvra;
using namespace nuvra::testing;
namespace fs = std::filesystem;

namespace {

// GoogleTest constructs a new fixture object for every test, so tests do not see each other's
// files. Tests that loop over several scenarios share one folder between rounds and have to empty
// it themselves where leftovers would matter.
struct BoardFolder : ::testing::Test {
  TempDir dir;
  // Built from `dir`, which therefore has to stay declared above it: members are initialised in
  // declaration order.
  fs::path board = dir / "nuvra_board_v1.json";
  // The name is spelled out here instead of being taken from board_backup_path, so a change in the
  // naming scheme makes these tests fail.
  fs::path bak(int n) const { return dir / ("nuvra_board_v1.bak." + std::to_string(n)); }

  // Whole seconds, rounded down, to match the unit of `revision`. A reading taken before a call is
  // therefore never above a revision made during it, as long as the clock is not set back.
  std::uint64_t now_s() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  }

  static std::string with_bad_byte(std::string text) {
    // The byte 0xFF cannot occur in UTF-8, so the JSON structure stays intact and only the
    // encoding is wrong. The text must contain the phrase: otherwise find() returns npos and
    // insert() throws.
    text.insert(text.find("Central Topic"), "\xFF");
    return text;
  }

  // The quarantined files.
  std::vector<fs::path> quarantined() const {
    // Directory order is unspecified, so callers index the result only after asserting that it
    // holds exactly one path.
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().starts_with("nuvra_board_v1.corrupt.")) out.push_back(e.path());
    return out;
  }
};

}  // namespace

TEST_F(BoardFolder, FixtureRoundTripsByteForByte) {
  const std::string text = fixture_text();
  // Read before the save, so that the revision can be bounded from both sides. A value in
  // milliseconds would be about a thousand times too large and fail the upper bound.
  auto before = now_s();
  auto saved = save_board_file(board, text);
  ASSERT_TRUE(saved) << saved.error().to_string();
  EXPECT_TRUE(saved->success);
  EXPECT_GE(saved->revision, before);
  EXPECT_LE(saved->revision, now_s()) << "revision is in seconds, never milliseconds";

  EXPECT_EQ(slurp(board), text);
  EXPECT_EQ(snapshot(dir.path()).size(), 1u) << "the first save makes no backup and leaves no temporary file";

  auto loaded = load_board_state_blocking(board);
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  ASSERT_TRUE(loaded->has_value());
  // An ordinary load reports revision 0 and isRecovered false. Only a recovery, tested further
  // down, carries a time as its revision.
  EXPECT_EQ((*loaded)->content, text);
  EXPECT_EQ((*loaded)->revision, 0u);
  EXPECT_FALSE((*loaded)->isRecovered);
}

TEST_F(BoardFolder, NoBoardFileLoadsAsNothing) {
  auto loaded = load_board_state_blocking(board);
  // Two levels are checked: the call succeeded, and the optional inside it is empty. A missing
  // board is thus a normal answer and not an error, and the load creates no file.
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->has_value());
  EXPECT_TRUE(snapshot(dir.path()).empty());
}

TEST_F(BoardFolder, FiveRollingBackupsNewestFirst) {
  // Small documents are checked before the write, large ones on their way to
  // disk; both must leave the same files.
  for (auto doc : {board_doc, +[](const std::string& t) { return big_board_doc(t); }}) {
    // Both document sizes use the same folder, so the backups of the first round would otherwise
    // be shifted into the second.
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove(e.path());
    // The first save finds no board to back up, and the next six each push one version down. After
    // v7 the backups hold v6 to v2, and v1 has dropped off the end.
    for (int i = 1; i <= 7; ++i) ASSERT_TRUE(save_board_file(board, doc("v" + std::to_string(i))));
    std::map<std::string, std::string> want = {
        {"nuvra_board_v1.json", doc("v7")},     {"nuvra_board_v1.bak.1", doc("v6")},
        {"nuvra_board_v1.bak.2", doc("v5")},    {"nuvra_board_v1.bak.3", doc("v4")},
        {"nuvra_board_v1.bak.4", doc("v3")},    {"nuvra_board_v1.bak.5", doc("v2")},
    };
    // Comparing inside EXPECT_TRUE keeps a failure from printing both maps, which hold large
    // documents in the second round.
    EXPECT_TRUE(snapshot(dir.path()) == want) << "documents of " << doc("v1").size() << " bytes";
  }
}

TEST_F(BoardFolder, GapsMoveUpWithTheBackupsAboveThem) {
  spit(board, board_doc("current"));
  spit(bak(1), board_doc("one"));
  spit(bak(3), board_doc("three"));
  spit(bak(5), board_doc("five"));
  ASSERT_TRUE(save_board_file(board, board_doc("new")));
  // Each backup moves by exactly one number and gaps are not closed: the board becomes 1, 1
  // becomes 2 and 3 becomes 4. The empty slot 2 turns into an empty slot 3, and the old backup 5
  // is dropped because there is no slot 6.
  std::map<std::string, std::string> want = {
      {"nuvra_board_v1.json", board_doc("new")},
      {"nuvra_board_v1.bak.1", board_doc("current")},
      {"nuvra_board_v1.bak.2", board_doc("one")},
      {"nuvra_board_v1.bak.4", board_doc("three")},
  };
  EXPECT_EQ(snapshot(dir.path()), want);
}

TEST_F(BoardFolder, BackupsAreIndependentOfTheNewBoardFile) {
  // Backup 1 must keep the old bytes even though it shares nothing with the
  // file that replaced it; a later in-place change of the board file (by
  // another program) must not reach the backups.
  spit(board, board_doc("old"));
  // If backup 1 is a hard link to the old board file, the save has to put a new file under the
  // board's name. Writing into the existing one would change the backup with it.
  ASSERT_TRUE(save_board_file(board, board_doc("new")));
  spit(board, "scribbled over in place");
  EXPECT_EQ(slurp(bak(1)), board_doc("old"));
}

TEST_F(BoardFolder, BoardFileOnAnotherFileSystemStillGetsABackup) {
  // A board file that is a link to a file on another file system cannot be
  // hard-linked as backup 1; its bytes are copied instead.
  struct stat here, shm;
  // Differing device numbers prove that the two folders are on separate file systems, where a hard
  // link is impossible. The numbers are compared only after both stat calls have succeeded.
  if (::stat(dir.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  // The process id keeps test runs going on at the same time from sharing this file, which lies
  // outside the temporary folder.
  fs::path elsewhere = fs::path("/dev/shm") / ("nuvra-board-test-" + std::to_string(::getpid()));
  spit(elsewhere, board_doc("old"));
  fs::create_symlink(elsewhere, board);
  auto saved = save_board_file(board, board_doc("new"));
  // The outside file is read and removed before the first assertion, since a failing ASSERT
  // returns at once and would leave it behind in /dev/shm.
  std::string kept = slurp(elsewhere);
  fs::remove(elsewhere);
  ASSERT_TRUE(saved) << saved.error().to_string();
  EXPECT_EQ(slurp(bak(1)), board_doc("old"));
  EXPECT_EQ(slurp(board), board_doc("new"));
  // The save replaced the link itself. Had it written through the link, the target would now hold
  // the new document.
  EXPECT_EQ(kept, board_doc("old"));
}

TEST_F(BoardFolder, DamagedBoardFileIsQuarantinedAndNewestValidBackupRestored) {
  const std::string fixture = fixture_text();
  // In the version case, offset 18 is the first character after `{"schemaVersion":"`: one brace,
  // fifteen characters for the quoted name, a colon and a quote. Replacing five characters swaps
  // exactly `1.0.0`, which relies on board_doc starting with that member and no spaces.
  const std::pair<const char*, std::string> damage[] = {
      {"truncated", fixture.substr(0, fixture.size() - 40)},
      {"not UTF-8", with_bad_byte(fixture)},
      {"unsupported version", board_doc("x").replace(18, 5, "2.0.0")},
      {"empty file", ""},
      // What a crash can leave: the page cannot parse the text, so the load
      // must not hand it over.
      {"zero-filled tail", fixture + std::string(4096, '\0')},
  };
  for (const auto& [name, bad] : damage) {
    SCOPED_TRACE(name);
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove(e.path());
    spit(board, bad);
    spit(bak(1), fixture.substr(0, 100));               // itself damaged: passed over
    spit(bak(2), board_doc("two").replace(18, 5, "1.0"));  // wrong version: passed over
    // The first valid backup in numerical order. Number 4 is valid too but older, so returning it
    // would lose the newer state.
    spit(bak(3), fixture);
    spit(bak(4), board_doc("four"));

    auto before = now_s();
    auto loaded = load_board_state_blocking(board);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    ASSERT_TRUE(loaded->has_value());
    EXPECT_EQ((*loaded)->content, fixture);
    EXPECT_TRUE((*loaded)->isRecovered);
    EXPECT_GE((*loaded)->revision, before);

    auto q = quarantined();
    ASSERT_EQ(q.size(), 1u);
    // The quarantine name carries the same second as the returned revision, which ties the
    // recovered board to the file it replaced.
    EXPECT_EQ(q[0].filename().string(), "nuvra_board_v1.corrupt." + std::to_string((*loaded)->revision));
    EXPECT_EQ(slurp(q[0]), bad);
    EXPECT_EQ(slurp(board), fixture);
    EXPECT_EQ(slurp(bak(3)), fixture) << "the restored backup stays in place";
    EXPECT_EQ(slurp(bak(1)), fixture.substr(0, 100));

    // The first load wrote the backup's text to the board's path, so a second load is an ordinary
    // one and must not report a recovery again.
    auto again = load_board_state_blocking(board);
    ASSERT_TRUE(again && again->has_value());
    EXPECT_FALSE((*again)->isRecovered);
  }
}

TEST_F(BoardFolder, NoValidBackupLeavesTheFileQuarantinedAndTheNextLoadEmpty) {
  // Every candidate fails for its own reason: a document that breaks off, an empty file, an array
  // with none of the five header values, and a complete board followed by a stray comma. Slots 3
  // and 4 do not exist.
  spit(board, "{\"schemaVersion\":");
  spit(bak(1), "");
  spit(bak(2), "[]");
  spit(bak(5), board_doc("bad") + ",");
  auto loaded = load_board_state_blocking(board);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().to_string(),
            "Storage error: Board file is corrupt and no valid rolling backups could be recovered");
  EXPECT_FALSE(fs::exists(board));
  ASSERT_EQ(quarantined().size(), 1u);
  EXPECT_EQ(slurp(quarantined()[0]), "{\"schemaVersion\":");

  // With the board moved aside, this load finds no file and returns nothing, although the damaged
  // backups are still there. Backups are consulted only when a board file exists and is damaged.
  auto next = load_board_state_blocking(board);
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->has_value());
  ASSERT_TRUE(save_board_file(board, board_doc("fresh")));
  EXPECT_EQ(slurp(board), board_doc("fresh"));
}

TEST_F(BoardFolder, QuarantineNeverReplacesAnEarlierQuarantinedFile) {
  // Earlier quarantined files for every second this test can run in.
  auto now = now_s();
  // This takes the plain quarantine name for 32 seconds in a row, from one before now to 30 after.
  // Whatever second the load falls in, its first choice of name is occupied and it has to find
  // another.
  for (auto s = now - 1; s <= now + 30; ++s) spit(board_quarantine_path(board, s), "earlier " + std::to_string(s));
  spit(board, "damaged");
  spit(bak(1), board_doc("good"));
  auto loaded = load_board_state_blocking(board);
  ASSERT_TRUE(loaded && loaded->has_value());
  // The damaged bytes must turn up exactly once under some quarantine name, while every other file
  // must still hold the second that its own name ends in.
  int found = 0;
  for (const auto& q : quarantined()) {
    std::string bytes = slurp(q);
    if (bytes == "damaged") ++found;
    else EXPECT_EQ(bytes, "earlier " + q.filename().string().substr(std::string("nuvra_board_v1.corrupt.").size()));
  }
  EXPECT_EQ(found, 1);
}

TEST_F(BoardFolder, RefusedDocumentsTouchNothing) {
  spit(board, board_doc("current"));
  spit(bak(1), board_doc("previous"));
  const auto before = snapshot(dir.path());
  const std::string fixture = fixture_text();

  std::string at_limit_plus_one = board_doc("big");
  // Spaces after the opening brace leave the document valid, so size is the only ground for
  // refusal. The count tops the text up to exactly one byte over the limit.
  at_limit_plus_one.insert(1, kMaxBoardDocumentBytes + 1 - at_limit_plus_one.size(), ' ');
  // 100 MB of text that is not a board: refused by the check, not by size.
  std::string hundred_mb(100'000'000, 'x');

  // Large documents are checked on their way to disk; a refusal must still
  // leave nothing behind.
  std::string big_duplicate = big_board_doc("big");
  // Placed just before the closing brace, so the duplicate is met only after nearly the whole
  // document has been read. The bad byte below sits near the end for the same effect.
  big_duplicate.insert(big_duplicate.size() - 1, R"(,"title":"again")");
  std::string big_bad_byte = big_board_doc("big");
  big_bad_byte[big_bad_byte.size() - 10] = '\xFF';
  const std::string big = big_board_doc("big");

  const std::string sv = "Storage error: Board schema validation failed: ";
  // Expected texts are beginnings of messages. `not json at all` fails at column 2 and not 1
  // because `n` could still start `null`, and only the `o` rules that out.
  const std::pair<std::string, std::string> cases[] = {
      {"", sv + "parse error at line 1, column 1"},
      {"not json at all", sv + "parse error at line 1, column 2"},
      {"{}", sv + "missing field `schemaVersion` at line 1, column 2"},
      {R"({"schemaVersion":"1.0","id":"i","title":"t","createdAt":1,"updatedAt":2})",
       "Storage error: Unsupported schema version: '1.0' (expected '1.0.0')"},
      {R"({"schemaVersion":"1.0.0","id":"i","title":"a","title":"b","createdAt":1,"updatedAt":2})",
       sv + "duplicate field `title`"},
      {R"({"schemaVersion":"1.0.0","id":"i","title":"t","createdAt":-1,"updatedAt":2})",
       sv + "invalid value: integer `-1`, expected u64"},
      {R"({"schemaVersion":"1.0.0","id":"i","title":"t","createdAt":18446744073709551616,"updatedAt":2})",
       sv + "invalid value: integer `18446744073709551616`, expected u64"},
      {fixture.substr(0, fixture.size() - 1), sv + "parse error"},
      {at_limit_plus_one, "Storage error: Board document is too large: " + std::to_string(kMaxBoardDocumentBytes + 1) +
                              " bytes (limit " + std::to_string(kMaxBoardDocumentBytes) + " bytes)"},
      {hundred_mb, sv + "parse error at line 1, column 1"},
      {big_duplicate, sv + "duplicate field `title`"},
      {big_bad_byte, sv + "parse error at line 1"},
      {big.substr(0, big.size() - 1), sv + "parse error at line 1"},
      {big + std::string(3, '\0'), sv + "parse error at line 1, column " + std::to_string(big.size() + 1) +
                                        ": syntax error while parsing value - unexpected NUL byte"},
  };
  for (const auto& [text, want] : cases) {
    auto r = save_board_file(board, text);
    ASSERT_FALSE(r) << text.substr(0, 80);
    EXPECT_TRUE(r.error().to_string().starts_with(want)) << r.error().to_string() << "\nwant: " << want;
    // Compared with the state from before the loop, so no case can pass on changes left by an
    // earlier one, and leftover temporary files count as a difference.
    EXPECT_EQ(snapshot(dir.path()), before) << text.substr(0, 80);
  }
}

TEST_F(BoardFolder, SaveIntoAMissingFolderCreatesIt) {
  fs::path nested = dir / "a" / "b" / "nuvra_board_v1.json";
  ASSERT_TRUE(save_board_file(nested, board_doc("x")));
  EXPECT_EQ(slurp(nested), board_doc("x"));
  fs::path nested_big = dir / "c" / "nuvra_board_v1.json";
  ASSERT_TRUE(save_board_file(nested_big, big_board_doc("x")));
  EXPECT_TRUE(slurp(nested_big) == big_board_doc("x"));
  // Dropping the closing brace makes the document invalid at its very last byte, the latest point
  // at which a refusal can come.
  std::string refused = big_board_doc("x");
  refused.pop_back();
  EXPECT_FALSE(save_board_file(dir / "d" / "nuvra_board_v1.json", refused));
  EXPECT_FALSE(fs::exists(dir / "d")) << "a refused document creates no folder";
  // A bare file name has no parent folder, so there is no place to put backups or a temporary
  // file, and the save is refused.
  auto r = save_board_file("nuvra_board_v1.json", board_doc("x"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "Storage error: Invalid target path");
}

TEST_F(BoardFolder, FailedWriteLeavesBoardFileAndBackupsAsTheyWere) {
  // Six saves fill the board and all five backup slots, so a rotation that began before the write
  // failed would change the snapshot.
  for (int i = 1; i <= 6; ++i) ASSERT_TRUE(save_board_file(board, board_doc("v" + std::to_string(i))));
  const auto before = snapshot(dir.path());

  // A real write failure: the process may not write files above 4 KiB.
  struct sigaction ignore {}, old_action {};
  // By default SIGXFSZ ends the process. When it is ignored, a write past the limit fails with
  // EFBIG instead, which is the error 27 expected below.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &old_action);
  struct rlimit old_limit {};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  struct rlimit small = old_limit;
  // Only the soft limit is lowered. An unprivileged process cannot raise its hard limit again, so
  // changing that one would restrict all later tests in the process.
  small.rlim_cur = 4096;
  ::setrlimit(RLIMIT_FSIZE, &small);

  std::string big = board_doc("too big for the limit");
  // 16384 spaces after the opening brace keep the document valid and push it well past 4096 bytes.
  big.insert(1, 16384, ' ');
  std::string refused_large = big_board_doc("refused");
  refused_large.pop_back();
  struct Case {
    std::string text;
    std::string want;  // whole text, or its beginning when `prefix`
    bool prefix = false;
  };
  const Case cases[] = {
      {big, "Filesystem I/O error: File too large (os error 27)"},
      {big_board_doc("large"), "Filesystem I/O error: File too large (os error 27)"},
      // The check's refusal comes first, as if the text had been checked
      // before the write began.
      {refused_large, "Storage error: Board schema validation failed: parse error at line 1", true},
  };
  // Results are collected first and checked after the limit is lifted. The limit covers the whole
  // process, including test output sent to a file, and a failing ASSERT in between would return
  // without restoring it.
  std::vector<Result<BoardSaveResult>> results;
  for (const auto& c : cases) results.push_back(save_board_file(board, c.text));

  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::sigaction(SIGXFSZ, &old_action, nullptr);

  for (std::size_t i = 0; i < results.size(); ++i) {
    const auto& r = results[i];
    ASSERT_FALSE(r) << i;
    if (cases[i].prefix) EXPECT_TRUE(r.error().to_string().starts_with(cases[i].want)) << r.error().to_string();
    else EXPECT_EQ(r.error().to_string(), cases[i].want) << i;
  }
  EXPECT_EQ(snapshot(dir.path()), before) << "no backup moved, nothing left behind";
}

TEST_F(BoardFolder, UnpairedSurrogateEscapesAreStoredAsSent) {
  // The page's serialiser writes half an emoji as an escape; such a board must
  // still save and come back unchanged, also when the check reads (and masks)
  // a copy of the text while it is being written.
  for (const std::string& base : {board_doc("t"), big_board_doc("t")}) {
    std::string text = base;
    // The raw string puts backslash, `u` and digits into the text as they stand. Stored bytes must
    // match these escapes, so the masked copy used by the check must never be what reaches the
    // disk.
    text.insert(text.size() - 1, R"(,"note":"cut \ud83d here \udc00")");
    ASSERT_TRUE(save_board_file(board, text));
    EXPECT_TRUE(slurp(board) == text) << "stored as sent, " << text.size() << " bytes";
    auto loaded = load_board_state_blocking(board);
    ASSERT_TRUE(loaded && loaded->has_value());
    EXPECT_TRUE((*loaded)->content == text);
    EXPECT_FALSE((*loaded)->isRecovered);
  }
}

// Only paths are computed here, so the folder fixture is not needed and /data does not have to
// exist. Backup and quarantine names replace `.json`, while the temporary name is appended to the
// whole file name.
TEST(BoardNames, BuiltFromStemOrWholeName) {
  fs::path b = "/data/nuvra_board_v1.json";
  EXPECT_EQ(board_backup_path(b, 3), "/data/nuvra_board_v1.bak.3");
  EXPECT_EQ(board_quarantine_path(b, 1718000000), "/data/nuvra_board_v1.corrupt.1718000000");
  EXPECT_EQ(board_temp_path(b, 1718000000123456789ull), "/data/nuvra_board_v1.json.tmp.1718000000123456789");
  // These bytes are not valid UTF-8, so the name cannot be used as text and the fixed word `board`
  // takes its place. In the temporary name it stands for the whole file name, so `.json`
  // disappears as well.
  fs::path odd = "/data/\xFF\xFE.json";
  EXPECT_EQ(board_backup_path(odd, 1), "/data/board.bak.1");
  EXPECT_EQ(board_temp_path(odd, 5), "/data/board.tmp.5");
}
