#pragma once
// Real temporary folders and small board documents for the board file tests.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

namespace nuvra::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "nuvra-board-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spit(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

// Every entry of a folder with its bytes (folders show as "<dir>").
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    out[e.path().filename().string()] = e.is_directory() ? std::string("<dir>") : slurp(e.path());
  return out;
}

// A small valid project document whose title tells it apart.
inline std::string board_doc(const std::string& title) {
  return R"({"schemaVersion":"1.0.0","id":"nuvra-board-current","title":")" + title +
         R"(","theme":"dark","createdAt":1718000000000,"updatedAt":1718000000001,"items":[],"connections":[]})";
}

// A valid document of more than BYTES bytes, nearly all of it one picture as a
// data URL: large enough for the save to check it on its way to disk.
inline std::string big_board_doc(const std::string& title, std::size_t bytes = 3u << 20) {
  std::string doc = board_doc(title);
  doc.insert(doc.size() - 1, R"(,"src":"data:image/png;base64,)" + std::string(bytes, 'A') + "\"");
  return doc;
}

inline std::string fixture_text() { return slurp(std::filesystem::path(NUVRA_TEST_DATA) / "board" / "project-v1.json"); }

}  // namespace nuvra::testing
