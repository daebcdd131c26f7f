#pragma once
// Shared set-up of the guard tests: a private home folder whose user-dirs.dirs
// names the four known folders, a fake `curl` first on PATH that speaks real
// HTTP bytes from a scenario folder, and image makers built on the real codecs.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/app_error.hpp"
#include "security/ssrf.hpp"

namespace nuvra {
// Failures print as the page would see them.
inline void PrintTo(const AppError& e, std::ostream* os) { *os << e.to_string(); }
}  // namespace nuvra

namespace guards_test {

namespace fs = std::filesystem;

// Created once per test process, before any test runs.
const fs::path& home();        // HOME; holds Pictures, Downloads, Desktop, Documents
const fs::path& scratch();     // a folder outside every known folder
const fs::path& curl_scenario();  // where the fake curl reads N.out/N.err/N.exit and writes args.N

// A fresh empty folder under the test root.
fs::path fresh_dir(const std::string& name);

void write_bytes(const fs::path& p, std::string_view bytes);
std::string read_bytes(const fs::path& p);
std::vector<std::string> list_dir(const fs::path& dir);

// Images encoded by the real libraries.
std::string make_png(uint32_t width, uint32_t height);
std::string make_jpeg(uint32_t width, uint32_t height);
std::string make_webp(uint32_t width, uint32_t height);
std::string make_gif(uint32_t width, uint32_t height);

// Replaces the address guard's resolver for the life of the object.
class ScopedResolver {
 public:
  explicit ScopedResolver(nuvra::HostResolver r) : previous_(nuvra::set_host_resolver(std::move(r))) {}
  ~ScopedResolver() { nuvra::set_host_resolver(std::move(previous_)); }

 private:
  nuvra::HostResolver previous_;
};

// A resolver with fixed answers: "public.test" -> 93.184.216.34, 93.184.216.35;
// "mixed.test" -> a public and a private address; "private.test" -> 192.168.1.10;
// "v6.test" -> 2606:2800:220:1::1; "none.test" -> no address; anything else fails.
nuvra::HostResolver fixed_resolver();

// Fake curl scenario: clears the folder; step N (1-based) prints `out`, writes
// `err` to standard error and exits with `exit_code`.
struct CurlStep {
  std::string out;
  std::string err;
  int exit_code = 0;
  bool endless_zeros = false;  // after `out`, stream zero bytes until killed
};
void set_curl_steps(const std::vector<CurlStep>& steps);
// The argument vector of invocation N (1-based), program name excluded.
std::optional<std::vector<std::string>> curl_args(int n);
int curl_invocations();
std::optional<int> curl_pid(int n);

}  // namespace guards_test
