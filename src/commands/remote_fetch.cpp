/*
 * Validates an image URL, runs curl for it in a child process and turns the checked bytes into a
 * base64 data URL. blocking_fetch_remote_image drives a loop: it resolves and checks the host,
 * hands the approved address to build_curl_arguments, collects the output with run_fetcher and
 * splits it with parse_curl_http_response. A redirect goes through resolve_redirect_location and
 * back to the top of the loop, so the new URL meets the same checks before a connection is made.
 * The calling thread blocks throughout, and nothing is kept between calls.
 */
#include "commands/remote_fetch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "assets/asset_store.hpp"
#include "assets/base64.hpp"
#include "security/text_scan.hpp"

extern char** environ;

namespace nuvra {

namespace {

AppError invalid(std::string m) { return AppError::validation(std::move(m)); }

std::string os_text(int err) { return AppError::from_errno(err).message; }

// A decimal number, optionally preceded by one '+', that fits 16 bits.
std::optional<uint16_t> parse_u16(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint32_t>(c - '0');
    // Checking after each digit keeps v from wrapping: it is at most 65535 before a step, so at
    // most 655359 after it. "65536" fails on its last digit.
    if (v > 0xFFFF) return std::nullopt;
  }
  return static_cast<uint16_t>(v);
}

// The second piece of a line split at runs of (Unicode) white space.
std::string_view second_piece(std::string_view line) {
  // "HTTP/1.1 200 OK" gives "200". A line with a single piece gives an empty view, which parse_u16
  // refuses. Bytes that do not decode count as one-byte text, so both loops still advance.
  std::size_t p = text::skip_unicode_whitespace(line, 0);
  // Skip the first piece.
  while (p < line.size()) {
    auto c = text::decode_utf8_at(line, p);
    if (c && text::is_unicode_whitespace(c->cp)) break;
    p += c ? c->len : 1;
  }
  p = text::skip_unicode_whitespace(line, p);
  std::size_t end = p;
  while (end < line.size()) {
    auto c = text::decode_utf8_at(line, end);
    if (c && text::is_unicode_whitespace(c->cp)) break;
    end += c ? c->len : 1;
  }
  return line.substr(p, end - p);
}

std::string_view strip_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

Result<FetchedHttpResponse> parse_curl_http_response(std::string output) {
  if (output.empty()) return fail(invalid("Empty response from image fetcher"));
  // Start of the header block being read; it moves forward when an interim block is skipped. For a
  // 15-byte status line followed by CRLF CRLF, delim is 15 and the body starts at 19.
  std::size_t block_start = 0;
  for (;;) {
    const std::string_view rest = std::string_view(output).substr(block_start);
    std::size_t delim = rest.find("\r\n\r\n");
    std::size_t delim_len = 4;
    if (delim == std::string_view::npos) {
      delim = rest.find("\n\n");
      delim_len = 2;
    }
    if (delim == std::string_view::npos) return fail(invalid("Malformed HTTP response: missing header delimiter"));
    const std::string_view block = rest.substr(0, delim);
    const std::size_t body_start = block_start + delim + delim_len;

    if (!text::is_valid_utf8(block)) return fail(invalid("Invalid HTTP headers (non-UTF8)"));
    if (block.empty()) return fail(invalid("Empty HTTP status line"));
    const std::size_t first_lf = block.find('\n');
    const std::string_view status_line = strip_cr(block.substr(0, first_lf));
    auto status = parse_u16(second_piece(status_line));
    if (!status) return fail(invalid("Invalid HTTP status line: " + std::string(status_line)));
    // A 100 block only announces that the real response follows, so parsing starts again right
    // behind its blank line.
    if (*status == 100) {
      block_start = body_start;
      continue;
    }

    FetchedHttpResponse r;
    r.status = *status;
    std::string_view lines = first_lf == std::string_view::npos ? std::string_view() : block.substr(first_lf + 1);
    while (!lines.empty()) {
      const std::size_t lf = lines.find('\n');
      const std::string_view line = strip_cr(lines.substr(0, lf));
      lines = lf == std::string_view::npos ? std::string_view() : lines.substr(lf + 1);
      // Only the first colon splits the line, so a Location value keeps the colons of its own URL.
      // Lines without a colon are skipped.
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      r.headers.emplace_back(text::ascii_lower(text::trim_unicode_whitespace(line.substr(0, colon))),
                             std::string(text::trim_unicode_whitespace(line.substr(colon + 1))));
    }
    // The body keeps the buffer: shift it to the front instead of copying it out.
    output.erase(0, body_start);
    // The erase before this shifts the bytes under the views taken above, so it has to come after
    // the status and headers have been copied into r.
    r.body = std::move(output);
    return r;
  }
}

std::string resolve_redirect_location(const ParsedImageUrl& current, std::string_view location) {
  const std::string_view v = text::trim_unicode_whitespace(location);
  if (v.starts_with("http://") || v.starts_with("https://")) return std::string(v);
  // A location that starts with two slashes names a new host and borrows only the scheme. This
  // test must precede the single-slash one below, which would match it too.
  if (v.starts_with("//")) return current.scheme + ":" + std::string(v);

  std::string origin = current.scheme + "://";
  // A colon in the host means an IPv6 address; the brackets separate its colons from the one
  // before the port.
  if (current.host.find(':') != std::string::npos)
    origin += "[" + current.host + "]";
  else
    origin += current.host;
  origin += ":" + std::to_string(current.port);
  if (v.starts_with("/")) return origin + std::string(v);

  // The folder of the current path; its query and fragment are not part of it.
  std::string_view path = current.path;
  // The query is cut before the last slash is sought because it may hold slashes itself. From
  // "/a/b.png?x=/c/d" and the location "e.png" the result ends in "/a/e.png".
  path = path.substr(0, path.find_first_of("?#"));
  const std::size_t slash = path.rfind('/');
  const std::string_view dir = slash == std::string_view::npos ? std::string_view("/") : path.substr(0, slash + 1);
  return origin + std::string(dir) + std::string(v);
}

std::vector<std::string> build_curl_arguments(const ParsedImageUrl& parsed, std::string_view url,
                                              const IpAddress& pinned) {
  // curl honours -q only as its first option, so it must stay directly behind the program name.
  // The --max-filesize number equals kMaxFetchBodyBytes and has to change with it. The two time
  // limits are seconds: 5 to connect, 15 for the whole transfer.
  std::vector<std::string> args = {
      "curl",
      "-q",                                // no configuration file
      "--globoff",                         // no URL globbing
      "--fail",                            // status 400 and above is a failure
      "--silent", "--show-error",          // no progress, but errors on standard error
      "--proto", "=https",                 // https only
      "--connect-timeout", "5",
      "--max-filesize", "10485760",
      "--max-redirs", "0",                 // redirects are followed here, each checked again
      "-m", "15",
      "-i",                                // header blocks before the body
      "-o", "-",
  };
  // A literal address needs no name lookup, so there is nothing to pin.
  if (!IpAddress::parse_literal(parsed.host)) {
    const std::string port = std::to_string(parsed.port);
    const std::string address = pinned.to_string();
    args.push_back("--resolve");
    args.push_back(parsed.host + ":" + port + ":" + address);
    // curl turns some names into another form before its lookup (an
    // internationalised name into its ASCII form), which the entry above
    // would not match; the wildcard entry pins those to the same address.
    args.push_back("--resolve");
    args.push_back("*:" + port + ":" + address);
  }
  args.push_back("--");
  args.push_back(std::string(url));
  return args;
}

namespace {

struct ChildOutput {
  std::string out;
  std::string err;
  int exit_code = 0;
};

// Sole owner of a descriptor, closed on whichever path leaves the scope. Copying is disabled
// because two owners would close the same number twice; reset may be called repeatedly, since it
// leaves -1 behind.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

constexpr std::size_t kMaxErrorText = 64 * 1024;

// Runs curl and collects its output. Standard error is drained alongside so
// that a chatty child can never stall on a full pipe; only its first bytes
// are kept.
Result<ChildOutput> run_fetcher(const std::vector<std::string>& args) {
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps programs started by other threads from inheriting the pipe. A stray copy
  // of the write end would hold back the end of file that the read loop waits for.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(invalid("Failed to spawn image fetcher: " + os_text(errno)));
  Fd out_r(out_pipe[0]), out_w(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return fail(invalid("Failed to spawn image fetcher: " + os_text(errno)));
  Fd err_r(err_pipe[0]), err_w(err_pipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The actions run in the order added. dup2 leaves the copies on 1 and 2 open across exec, and
  // closing from 3 upwards must come last, or the pipe ends would be gone before they were copied.
  posix_spawn_file_actions_adddup2(&actions, out_w.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err_w.get(), 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  std::vector<char*> argv;
  // These pointers borrow from args, which must stay unchanged until the spawn call returns. The
  // list ends with a null pointer, as exec requires.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // The child starts with no blocked signals and SIGPIPE at its default,
  // whatever the calling pool thread has set up.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  // Finds curl through PATH. The error number is the return value and not errno, which is why rc
  // is worded below.
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return fail(invalid("Failed to spawn image fetcher: " + os_text(rc)));
  // The parent's write ends must go now: while they are open, the read ends never report end of
  // file and the loop would wait forever.
  out_w.reset();
  err_w.reset();

  // Waiting after the kill collects the exit status, so no zombie process is left on the early
  // returns.
  auto kill_and_reap = [&] {
    ::kill(pid, SIGKILL);
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  };

  ChildOutput result;
  bool out_open = true, err_open = true;
  char err_chunk[4096];
  while (out_open) {
    // poll skips an entry whose descriptor is negative and clears its revents, so a closed error
    // pipe no longer wakes the loop.
    pollfd fds[2] = {{out_r.get(), POLLIN, 0}, {err_open ? err_r.get() : -1, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      kill_and_reap();
      return fail(invalid("Failed to read image stream: " + os_text(e)));
    }
    // Any event leads to a read, a hang-up included: read then returns the remaining bytes or 0
    // for the end.
    if (fds[0].revents) {
      const std::size_t old = result.out.size();
      // Reads straight into the string's tail, then trims to what arrived. With 8192 bytes held
      // and 100 read, the size goes to 16384 and back to 8292.
      result.out.resize(old + kFetchReadChunk);
      const ssize_t n = ::read(out_r.get(), result.out.data() + old, kFetchReadChunk);
      result.out.resize(old + (n > 0 ? static_cast<std::size_t>(n) : 0));
      if (n < 0 && errno != EINTR && errno != EAGAIN) {
        const int e = errno;
        kill_and_reap();
        return fail(invalid("Failed to read image stream: " + os_text(e)));
      }
      if (n == 0) out_open = false;
      // Counts header blocks as well as the body, so this is only a coarse bound of 10,551,298
      // bytes; the exact body limit is applied after parsing.
      if (result.out.size() >= kFetchKillBytes) {
        kill_and_reap();
        return fail(invalid("Oversized response exceeds 10 MB limit"));
      }
    }
    if (err_open && fds[1].revents) {
      const ssize_t n = ::read(err_r.get(), err_chunk, sizeof err_chunk);
      if (n > 0 && result.err.size() < kMaxErrorText)
        result.err.append(err_chunk, std::min<std::size_t>(static_cast<std::size_t>(n), kMaxErrorText - result.err.size()));
      // Trouble on the error pipe only ends its reading; the download itself goes on.
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) err_open = false;
    }
  }
  out_r.reset();

  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, 0) >= 0) break;
    if (errno == EINTR) continue;
    return fail(invalid("Failed to wait for image fetcher: " + os_text(errno)));
  }
  // Follows the shell's convention: an exit code is kept as it is, and death by signal 9 becomes
  // 137, so a killed child counts as a failure.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);

  // The error text is used only for a failed run, so a successful one skips this last drain.
  if (result.exit_code != 0 && err_open) {
    // The child has exited; take what is left without waiting on any
    // process that may have inherited the pipe.
    ::fcntl(err_r.get(), F_SETFL, ::fcntl(err_r.get(), F_GETFL) | O_NONBLOCK);
    for (;;) {
      const ssize_t n = ::read(err_r.get(), err_chunk, sizeof err_chunk);
      if (n > 0) {
        if (result.err.size() < kMaxErrorText)
          result.err.append(err_chunk,
                            std::min<std::size_t>(static_cast<std::size_t>(n), kMaxErrorText - result.err.size()));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;
    }
  }
  return result;
}

// The first match wins. Names are stored in lower case, so name must be too. The view points into
// r, and an absent header looks like an empty one; has_header tells them apart.
std::string_view header_value(const FetchedHttpResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return {};
}

bool has_header(const FetchedHttpResponse& r, std::string_view name) {
  for (const auto& h : r.headers)
    if (h.first == name) return true;
  return false;
}

}  // namespace

Result<std::string> blocking_fetch_remote_image(std::string_view url) {
  std::string current(url);
  int redirects = 0;
  for (;;) {
    if (!current.starts_with("https://"))
      return fail(invalid("Only HTTPS URLs are permitted (insecure or non-HTTPS schemes are restricted)"));
    auto parsed = parse_and_validate_image_url(current);
    if (!parsed) return fail(parsed.error());
    // The address checked here is the one curl is told to use, since a second lookup of the same
    // name could give a different answer.
    auto pinned = resolve_and_check_host(parsed->host, parsed->port);
    if (!pinned) return fail(pinned.error());

    auto child = run_fetcher(build_curl_arguments(*parsed, current, *pinned));
    if (!child) return fail(child.error());
    if (child->exit_code != 0) {
      const std::string err = text::to_utf8_lossy(child->err);
      std::string_view reason = text::trim_unicode_whitespace(err);
      if (reason.empty()) reason = "Network or HTTP error";
      return fail(invalid("Failed to download image: " + std::string(reason)));
    }

    auto response = parse_curl_http_response(std::move(child->out));
    if (!response) return fail(response.error());

    if (response->status >= 300 && response->status <= 399) {
      // Counts before comparing: the first three redirects are followed and the fourth is refused.
      if (++redirects > kMaxFetchRedirects) return fail(invalid("Too many redirects (max 3 allowed)"));
      if (!has_header(*response, "location")) return fail(invalid("Redirect response missing Location header"));
      std::string next = resolve_redirect_location(*parsed, header_value(*response, "location"));
      if (!next.starts_with("https://")) return fail(invalid("Redirect to insecure or non-HTTPS scheme is restricted"));
      current = std::move(next);
      continue;
    }
    // --fail already turns 400 and above into a curl failure, so this mainly catches codes below
    // 200, such as 101.
    if (response->status < 200 || response->status > 299)
      return fail(invalid("HTTP request failed with status code " + std::to_string(response->status)));

    std::string& body = response->body;
    if (body.empty()) return fail(invalid("Empty response from image URL"));
    if (body.size() > kMaxFetchBodyBytes) return fail(invalid("Image exceeds maximum allowed size (10 MB)"));
    auto format = sniff_image_format(body);
    if (!format) return fail(format.error());
    // The dimensions are not kept; only a failure to obtain them matters.
    if (auto dims = inspect_image_dimensions(*format, body); !dims) return fail(dims.error());

    std::string data_url = "data:";
    data_url += asset_mime_type(*format);
    data_url += ";base64,";
    // Base64 writes 4 characters for each started group of 3 bytes, so 10 bytes need 16. Reserving
    // first avoids regrowing a string that can pass 13 million characters.
    data_url.reserve(data_url.size() + 4 * ((body.size() + 2) / 3) + 1);
    base64_encode_append(data_url, body);
    return data_url;
  }
}

}  // namespace nuvra
