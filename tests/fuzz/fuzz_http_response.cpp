// curl's "-i" output is attacker-shaped (the server writes it). The parse must
// never crash, and a result must be consistent with its input.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "commands/remote_fetch.hpp"

using namespace nuvra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  auto r = parse_curl_http_response(input);
  if (!r) return 0;
  if (r->status == 100) std::abort();
  if (r->body.size() > input.size() || !input.ends_with(r->body)) std::abort();
  for (const auto& [name, value] : r->headers) {
    for (char c : name)
      if (c >= 'A' && c <= 'Z') std::abort();
    if (name.find('\n') != std::string::npos || value.find('\n') != std::string::npos) std::abort();
  }
  return 0;
}
