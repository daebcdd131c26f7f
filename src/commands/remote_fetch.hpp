#pragma once
// Downloads a picture from a public https address with the system's curl,
// behind the address guard, and answers it as a data URL named after the
// format found in its bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_error.hpp"
#include "security/ssrf.hpp"

namespace nuvra {

inline constexpr std::size_t kFetchReadChunk = 8'192;
inline constexpr std::size_t kMaxFetchBodyBytes = 10'485'760;
// Room for the header blocks above the body limit; reaching it kills curl.
inline constexpr std::size_t kFetchKillBytes = kMaxFetchBodyBytes + 65'538;
inline constexpr int kMaxFetchRedirects = 3;

struct FetchedHttpResponse {
  uint16_t status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, in order received
  std::string body;
};

// Takes curl's "-i" output apart; the body keeps the output's storage.
Result<FetchedHttpResponse> parse_curl_http_response(std::string output);

std::string resolve_redirect_location(const ParsedImageUrl& current, std::string_view location);

// The argument vector (program name first) for one download of `url`,
// connecting only to `pinned`.
std::vector<std::string> build_curl_arguments(const ParsedImageUrl& parsed, std::string_view url,
                                              const IpAddress& pinned);

Result<std::string> blocking_fetch_remote_image(std::string_view url);

}  // namespace nuvra
