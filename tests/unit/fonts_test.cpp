#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "commands/fonts.hpp"
#include "lib/dispatch.hpp"
#include "platform/fonts.hpp"

using namespace nuvra;
namespace fs = std::filesystem;

namespace {

const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu";

// A fontconfig world of its own: a folder of links to installed DejaVu faces,
// some given other family lists at scan time, and a configuration that sees
// nothing else.
class FontFixture : public ::testing::Test {
 protected:
  fs::path root;

  void SetUp() override {
    root = fs::temp_directory_path() / ("nuvra-fonts-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "fonts");
    fs::create_directories(root / "cache");
  }
  void TearDown() override {
    ::unsetenv("FONTCONFIG_FILE");
    FcInitReinitialize();
    fs::remove_all(root);
  }

  // Each (link name, families) pair: a link to DEJAVU_FILE, its family list
  // replaced at scan time when FAMILIES is not empty.
  void use_fonts(const std::vector<std::tuple<std::string, std::string, std::vector<std::string>>>& fonts) {
    std::string rules;
    for (const auto& [link, source, families] : fonts) {
      ASSERT_TRUE(fs::exists(kDejaVu / source)) << "fonts-dejavu is missing: " << source;
      fs::create_symlink(kDejaVu / source, root / "fonts" / link);
      if (families.empty()) continue;
      rules += "<match target=\"scan\"><test name=\"file\"><string>" + (root / "fonts" / link).string() +
               "</string></test><edit name=\"family\" mode=\"assign_replace\">";
      for (const auto& f : families) rules += "<string>" + f + "</string>";
      rules += "</edit></match>\n";
    }
    std::ofstream(root / "fonts.conf") << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                       << "<fontconfig><dir>" << (root / "fonts").string() << "</dir><cachedir>"
                                       << (root / "cache").string() << "</cachedir>\n"
                                       << rules << "</fontconfig>\n";
    ::setenv("FONTCONFIG_FILE", (root / "fonts.conf").c_str(), 1);
    ASSERT_TRUE(FcInitReinitialize());
  }
};

}  // namespace

TEST_F(FontFixture, ListsPrimaryFamiliesSortedByBytesOnce) {
  use_fonts({
      {"sans.ttf", "DejaVuSans.ttf", {}},
      {"sans-bold.ttf", "DejaVuSans-Bold.ttf", {}},  // same family, second face
      {"serif.ttf", "DejaVuSerif.ttf", {}},
      // A face that carries aliases: only its first family value counts.
      {"multi.ttf", "DejaVuSansMono.ttf", {"Zeta Sans", "Alpha Alias"}},
      // Byte order: upper case before lower case. (fontconfig itself folds
      // families that differ only in case, so "b" beside "B" would be one.)
      {"upper-b.ttf", "DejaVuSerif-Italic.ttf", {"B"}},
      {"lower-a.ttf", "DejaVuSans-Oblique.ttf", {"a"}},
      {"courier.ttf", "DejaVuSerif-BoldItalic.ttf", {"Courier 10,12,15"}},
  });
  auto families = platform::list_font_families();
  ASSERT_TRUE(families) << families.error().to_string();
  const std::vector<std::string> want = {"B", "Courier 10,12,15", "DejaVu Sans", "DejaVu Serif", "Zeta Sans", "a"};
  EXPECT_EQ(*families, want);
}

TEST_F(FontFixture, CommandAnswersTheListAndSeesNewlyInstalledFonts) {
  use_fonts({{"serif.ttf", "DejaVuSerif.ttf", {}}});
  CommandRegistry registry;
  register_font_commands(registry);
  ASSERT_TRUE(registry.has("list_system_fonts"));
  DecodedArgs none;
  AppHandle app{AppPaths{}, nullptr};
  auto first = list_system_fonts_body(none, app);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, json::array({"DejaVu Serif"}));

  // A font dropped into a watched folder appears on the next call (a refresh).
  // fontconfig compares folder times in whole seconds with its last load.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  fs::create_symlink(kDejaVu / "DejaVuSans.ttf", root / "fonts" / "added.ttf");
  auto second = list_system_fonts_body(none, app);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, json::array({"DejaVu Sans", "DejaVu Serif"}));
}
