/*
 * Runs the path checks for imports, exports and files under a given root against real files,
 * folders, links and a pipe, laid out in a test home, a scratch folder and fresh folders. Tests
 * build their fixtures first, then compare the path or the AppError that a check returns. The two
 * large refusal tests also compare tree() snapshots from before and after. The known folders and
 * the current folder are shared by the whole process, so a test that changes them puts them back.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "guards_support.hpp"
#include "platform/folders.hpp"
#include "security/path_checks.hpp"

using namespace nuvra;
namespace fs = std::filesystem;
using guards_test::home;
using guards_test::scratch;
using guards_test::write_bytes;

namespace {

AppHandle test_app() { return AppHandle(AppPaths{}, nullptr); }

// Snapshot of a folder tree (names, types, sizes) to show a check changed nothing.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // symlink_status describes the link itself. With status, a link and a copy of its target would
    // look alike, and a dangling link would count as not found.
    auto st = it->symlink_status();
    // file_size throws on a folder, so the size is taken for regular files and left blank
    // otherwise.
    out.push_back(it->path().string() + "|" + std::to_string(static_cast<int>(st.type())) + "|" +
                  (st.type() == fs::file_type::regular ? std::to_string(fs::file_size(it->path())) : ""));
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(KnownFolders, ComeFromTheUsersDirsFile) {
  EXPECT_EQ(platform::known_folder(platform::KnownFolder::Documents), home() / "Documents");
  EXPECT_EQ(platform::known_folder(platform::KnownFolder::Pictures), home() / "Pictures");
}

TEST(ImportSourceCheck, AcceptsFilesInsideTheFourFoldersAsCanonicalPaths) {
  const fs::path inside[] = {home() / "Pictures" / "a.png", home() / "Downloads" / "b.png",
                             home() / "Desktop" / "c.png", home() / "Documents" / "deep" / "d.png"};
  fs::create_directories(home() / "Documents" / "deep");
  for (const auto& p : inside) {
    write_bytes(p, "x");
    auto r = validate_import_source_path(test_app(), p.string());
    ASSERT_TRUE(r) << p << ": " << r.error().message;
    EXPECT_EQ(*r, fs::canonical(p));
  }

  // Blanks around the text are trimmed; a link inside Documents to a file in Pictures is fine.
  auto trimmed = validate_import_source_path(test_app(), "  \t" + inside[0].string() + " \n");
  ASSERT_TRUE(trimmed);
  // Compared with the path as typed and not with canonical(), so this needs a home() that is
  // itself free of links.
  EXPECT_EQ(*trimmed, inside[0]);
  fs::create_symlink(inside[0], home() / "Documents" / "link-to-pictures.png");
  auto via_link = validate_import_source_path(test_app(), (home() / "Documents" / "link-to-pictures.png").string());
  ASSERT_TRUE(via_link);
  EXPECT_EQ(*via_link, inside[0]);

  // A path relative to the current folder.
  const fs::path before = fs::current_path();
  // The current folder belongs to the whole process. It is put back before the assertion, since a
  // failed ASSERT returns at once and would leave later tests in Documents.
  fs::current_path(home() / "Documents");
  auto relative = validate_import_source_path(test_app(), "deep/../deep/d.png");
  fs::current_path(before);
  ASSERT_TRUE(relative) << relative.error().message;
  EXPECT_EQ(*relative, inside[3]);
}

TEST(ImportSourceCheck, RefusesWithTheRightKindAndText) {
  write_bytes(scratch() / "outside.png", "x");
  // Documents2 begins with the same letters as Documents. A check that compared plain text
  // prefixes would accept this file.
  write_bytes(home() / "Documents2" / "sibling.png", "x");
  fs::create_symlink(scratch() / "outside.png", home() / "Pictures" / "escape.png");
  fs::create_symlink(scratch(), home() / "Pictures" / "escape-dir");
  fs::create_symlink(scratch() / "nowhere.png", home() / "Pictures" / "dangling.png");

  constexpr const char* kOutside = "Imported file must be located within Pictures, Downloads, Desktop, or Documents";
  // Existence is settled before location: the dangling link points into scratch, yet is reported
  // as missing. The '..' case climbs from Pictures to home's parent, so it needs scratch() to be a
  // folder called scratch beside home(). In the last case the length 18 keeps the zero byte in the
  // string; cut at that byte, the path would be the Pictures folder, which exists.
  const std::pair<std::string, AppError> cases[] = {
      {"", AppError::security("Source path cannot be empty")},
      {" \t\n ", AppError::security("Source path cannot be empty")},
      {(home() / "Pictures" / "missing.png").string(), AppError::validation("Source file does not exist")},
      {(home() / "Pictures" / "dangling.png").string(), AppError::validation("Source file does not exist")},
      {(scratch() / "outside.png").string(), AppError::security(kOutside)},
      {(home() / "Documents2" / "sibling.png").string(), AppError::security(kOutside)},
      {(home() / "Pictures" / "escape.png").string(), AppError::security(kOutside)},
      {(home() / "Pictures" / "escape-dir" / "outside.png").string(), AppError::security(kOutside)},
      {(home() / "Pictures" / ".." / ".." / "scratch" / "outside.png").string(), AppError::security(kOutside)},
      {"/etc/passwd", AppError::security(kOutside)},
      {(home() / "Pictures").string() + std::string("\0/../../etc/passwd", 18),
       AppError::validation("Source file does not exist")},
  };
  const auto snapshot = tree(home());
  for (const auto& [path, want] : cases) {
    auto r = validate_import_source_path(test_app(), path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error(), want) << path;
  }
  EXPECT_EQ(tree(home()), snapshot);
}

TEST(ImportSourceCheck, AKnownFolderThatIsTheHomeOrTheRootIsNoImportRoot) {
  // xdg-user-dirs may point a known folder at the home folder itself (or
  // anywhere above it); that folder must not make the whole home importable.
  const fs::path dirs = home() / ".config" / "user-dirs.dirs";
  const std::string usual = guards_test::read_bytes(dirs);
  fs::create_directories(home() / ".ssh");
  write_bytes(home() / ".ssh" / "id_ed25519", "secret");
  write_bytes(home() / "Downloads" / "fine.png", "x");
  const std::string outside = "Imported file must be located within Pictures, Downloads, Desktop, or Documents";
  // Each setting turns one known folder into home, home with a trailing slash, the root, or home's
  // parent. Downloads stays normal in each, which shows that one unusable folder does not switch
  // off the others.
  const std::string settings[] = {
      "XDG_PICTURES_DIR=\"$HOME\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n",
      "XDG_PICTURES_DIR=\"$HOME/\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n",
      "XDG_DOCUMENTS_DIR=\"/\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n",
      "XDG_DESKTOP_DIR=\"" + home().parent_path().string() + "\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n",
  };
  for (const auto& setting : settings) {
    SCOPED_TRACE(setting);
    write_bytes(dirs, setting);
    // GLib keeps the known folders in memory, so without this call the check would still see the
    // previous settings.
    g_reload_user_special_dirs_cache();
    auto secret = validate_import_source_path(test_app(), (home() / ".ssh" / "id_ed25519").string());
    ASSERT_FALSE(secret) << "a file in the home folder was accepted: " << *secret;
    EXPECT_EQ(secret.error(), AppError::security(outside));
    auto fine = validate_import_source_path(test_app(), (home() / "Downloads" / "fine.png").string());
    EXPECT_TRUE(fine) << "the other known folders still count";
  }
  write_bytes(dirs, usual);
  g_reload_user_special_dirs_cache();
}

TEST(PathWithinRoot, ComponentPrefixAndPathForms) {
  const fs::path root = home() / "Documents";
  write_bytes(root / "in.png", "x");
  struct Case {
    fs::path target;
    bool ok;
  };
  // A missing file or folder is no reason for refusal here, unlike in the import check. A '..' is
  // refused even where it leads back into the root, as in Documents/../Documents/in.png.
  const Case cases[] = {
      {root / "in.png", true},
      {"in.png", true},                       // relative to the root
      {root / "new-file.png", true},          // not yet there; its folder is
      {root / "no" / "such" / "dir.png", true},  // kept as given, still under the root
      {home() / "Documents2" / "x.png", false},
      {root / ".." / "Documents" / "in.png", false},
      {"//server/share/x.png", false},
      {"\\\\server\\share\\x.png", false},
      {"\\??\\C:\\x.png", false},
      {scratch() / "x.png", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ensure_path_within_root(root, c.target).has_value(), c.ok) << c.target;
  EXPECT_EQ(*ensure_path_within_root(root, "in.png"), root / "in.png");
  EXPECT_FALSE(ensure_path_within_root(home() / "no-such-root", root / "in.png"));
}

TEST(ExportTargetCheck, RefusalsInOrder) {
  const fs::path dir = guards_test::fresh_dir("export");
  fs::create_directories(dir / "folder.png");
  write_bytes(dir / "real.png", "old");
  fs::create_symlink(dir / "real.png", dir / "link.png");
  // An exists() call follows links and would report this name as free, though writing to it could
  // create the file the link points to.
  fs::create_symlink(dir / "missing.png", dir / "dangling.png");
  mkfifo((dir / "pipe.png").c_str(), 0644);

  const std::string d = dir.string();
  // The rows follow the order of the checks: network form, absolute path without '..', extension,
  // parent folder, then the target itself. '//' is absolute and has no extension, yet gets the
  // first message. Just the last extension counts, so evil.png.ps1 is '.ps1', and a leading dot,
  // as in .png, starts a name and no extension. The last row is 11 bytes long with a zero inside:
  // its extension reads as .png, while a C call would stop at the zero and see x.exe.
  const std::pair<std::string, const char*> cases[] = {
      {"//server/share/out.png", "UNC network and device namespace paths are prohibited"},
      {"\\\\server\\share\\out.png", "UNC network and device namespace paths are prohibited"},
      {"\\\\?\\C:\\out.png", "UNC network and device namespace paths are prohibited"},
      {"\\??\\C:\\out.png", "UNC network and device namespace paths are prohibited"},
      {"//", "UNC network and device namespace paths are prohibited"},
      {"out.png", "Absolute path without '..' required"},
      {"./out.png", "Absolute path without '..' required"},
      {"C:\\out.png", "Absolute path without '..' required"},
      {"\\out.png", "Absolute path without '..' required"},
      {"", "Absolute path without '..' required"},
      {d + "/../out.png", "Absolute path without '..' required"},
      {d + "/a/../../out.png", "Absolute path without '..' required"},
      {d + "/evil.EXE", "Extension '.exe' is dangerous and strictly prohibited"},
      {d + "/evil.js", "Extension '.js' is dangerous and strictly prohibited"},
      {d + "/evil.png.ps1", "Extension '.ps1' is dangerous and strictly prohibited"},
      {d + "/notes.txt", "Extension '.txt' is not allowed"},
      {d + "/noext", "Extension '.' is not allowed"},
      {d + "/.png", "Extension '.' is not allowed"},
      {d + "/trailing.", "Extension '.' is not allowed"},
      {d + "/out.png/", "Extension '.' is not allowed"},
      {"/", "Extension '.' is not allowed"},
      {d + "/bad\xff.\xfe", "Extension '.' is not allowed"},
      {d + "/no/such/folder/out.png", "Parent dir must exist"},
      {d + "/folder.png", "Target must be a regular file path"},
      {d + "/link.png", "Target must be a regular file path"},
      {d + "/dangling.png", "Target must be a regular file path"},
      {d + "/pipe.png", "Target must be a regular file path"},
      {d + std::string("/x.exe\0.png", 11), "Target must be a regular file path"},
  };
  const auto snapshot = tree(dir);
  for (const auto& [path, msg] : cases) {
    auto r = validate_export_target_path(path, kAllowedExportExtensions);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error(), AppError::security(msg)) << path;
  }
  EXPECT_EQ(tree(dir), snapshot);
  // The snapshot compares sizes, so three other bytes in place of "old" would go unseen there.
  EXPECT_EQ(guards_test::read_bytes(dir / "real.png"), "old");
}

TEST(ExportTargetCheck, AcceptedTargetsUseTheCanonicalFolder) {
  const fs::path dir = guards_test::fresh_dir("export-ok");
  fs::create_directories(dir / "real");
  fs::create_symlink(dir / "real", dir / "alias");
  write_bytes(dir / "real" / "existing.png", "old");

  // The folder is resolved and the file name is kept as typed: alias/Shot.PNG becomes
  // real/Shot.PNG, although the extension is matched without regard to case.
  auto fresh = validate_export_target_path((dir / "alias" / "Shot.PNG").string(), kAllowedExportExtensions);
  ASSERT_TRUE(fresh) << fresh.error().message;
  EXPECT_EQ(*fresh, fs::canonical(dir / "real") / "Shot.PNG");

  auto existing = validate_export_target_path((dir / "alias" / "existing.png").string(), kAllowedExportExtensions);
  ASSERT_TRUE(existing);
  EXPECT_EQ(*existing, fs::canonical(dir / "real") / "existing.png");

  // A '.' part and a doubled slash are cleaned up, where a '..' part is refused.
  auto doubled = validate_export_target_path(dir.string() + "/./real//x.webm", kAllowedExportExtensions);
  ASSERT_TRUE(doubled) << doubled.error().message;
  EXPECT_EQ(*doubled, fs::canonical(dir / "real") / "x.webm");

  for (auto ext : kAllowedExportExtensions)
    EXPECT_TRUE(validate_export_target_path((dir / ("f." + std::string(ext))).string(), kAllowedExportExtensions))
        << ext;

  // The caller's list decides what is allowed.
  const std::string_view only_json[] = {"json"};
  EXPECT_EQ(validate_export_target_path((dir / "f.png").string(), only_json).error(),
            AppError::security("Extension '.png' is not allowed"));
  EXPECT_FALSE(fs::exists(dir / "real" / "Shot.PNG"));
}

// The other tests compare AppError values; this one fixes the full text, in which to_string puts
// the kind ahead of the message.
TEST(ExportTargetCheck, ErrorBuilders) {
  EXPECT_EQ(make_error_no_parent_dir().to_string(), "Security violation: No parent dir");
  EXPECT_EQ(make_error_parent_dir_must_exist().to_string(), "Security violation: Parent dir must exist");
  EXPECT_EQ(make_error_no_file_name().to_string(), "Security violation: No file name");
}
