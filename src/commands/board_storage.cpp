#include "commands/board_storage.hpp"

#include <fcntl.h>
#include <glib.h>
#include <simdjson.h>
#include <spdlog/spdlog.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "core/fs_util.hpp"

namespace nuvra {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// ---------------------------------------------------------------------------
// Clock and names

std::uint64_t since_epoch(std::chrono::system_clock::duration d, bool nanos) {
  if (d.count() < 0) return 0;  // a clock set before 1970
  if (nanos) return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

std::uint64_t now_seconds() { return since_epoch(std::chrono::system_clock::now().time_since_epoch(), false); }

// Nanosecond stamps for temporary names, strictly increasing within the
// process, so two writers never pick the same name even within one tick.
std::uint64_t unique_nanos() {
  static std::atomic<std::uint64_t> last{0};
  std::uint64_t now = since_epoch(std::chrono::system_clock::now().time_since_epoch(), true);
  std::uint64_t prev = last.load(std::memory_order_relaxed);
  std::uint64_t next;
  do {
    next = std::max(now, prev + 1);
  } while (!last.compare_exchange_weak(prev, next, std::memory_order_relaxed));
  return next;
}

bool is_utf8(const std::string& s) { return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr); }

std::string name_or_board(const std::string& name) { return is_utf8(name) ? name : std::string("board"); }

fs::path sibling(const fs::path& board, const std::string& name) { return board.parent_path() / name; }

std::atomic<BoardSaveStepHook> save_step_hook{nullptr};

void step_done(std::string_view step) {
  if (auto hook = save_step_hook.load(std::memory_order_relaxed)) hook(step);
}

// The one lock of every board file operation in this process.
std::mutex& board_lock() {
  static std::mutex mu;
  return mu;
}

// ---------------------------------------------------------------------------
// Header check

enum Field : int { kSchemaVersion, kId, kTitle, kCreatedAt, kUpdatedAt, kNoField };
constexpr std::array<std::string_view, 5> kFieldNames = {"schemaVersion", "id", "title", "createdAt", "updatedAt"};

bool is_u64_field(int f) { return f == kCreatedAt || f == kUpdatedAt; }

// Long strings and tokens are cut in messages: an error must never echo a
// multi-megabyte picture back to the page.
std::string excerpt(std::string_view s, std::size_t limit = 40) {
  if (s.size() <= limit) return std::string(s);
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return std::string(s.substr(0, cut)) + "...";
}

std::string line_column(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::string_view before = text.substr(0, offset);
  std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  std::size_t nl = before.rfind('\n');
  std::size_t column = nl == std::string_view::npos ? offset : offset - nl - 1;
  return fmt::format("at line {}, column {}", line, column);
}

// A character iterator that publishes how far the reader has got, so that
// errors found by the handler can name a line and column.
struct TrackingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p;
  const char** cursor;

  reference operator*() const { return *p; }
  TrackingIterator& operator++() {
    *cursor = ++p;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator t = *this;
    ++*this;
    return t;
  }
  bool operator==(const TrackingIterator& o) const { return p == o.p; }
  bool operator!=(const TrackingIterator& o) const { return p != o.p; }
};

// Reads the five header members out of the event stream and stores nothing
// else. Stops at the first problem.
class HeaderReader final : public nlohmann::json_sax<json> {
 public:
  // CURSOR, when given, follows the reader through TEXT.
  HeaderReader(std::string_view text, const char* const* cursor) : text_(text), cursor_(cursor) {}

  BoardMetadataHeader header;
  std::string error;            // empty while nothing is wrong
  bool needs_position = false;  // ERROR was found without a cursor to place it

  bool null() override { return scalar("null", [](int) { return false; }, nullptr); }
  bool boolean(bool v) override {
    return scalar(fmt::format("boolean `{}`", v), [](int) { return false; }, nullptr);
  }
  bool number_unsigned(number_unsigned_t v) override {
    return scalar(fmt::format("integer `{}`", v), is_u64_field, [&](int f) { set_u64(f, v); });
  }
  bool number_integer(number_integer_t v) override {
    // The reader only reports signed integers for negative text; "-0" arrives
    // here as 0 and counts as 0.
    if (v >= 0) return number_unsigned(static_cast<number_unsigned_t>(v));
    return scalar_value_error(fmt::format("integer `{}`", v));
  }
  bool number_float(number_float_t, const string_t& s) override {
    bool integral = s.find_first_of(".eE") == std::string::npos;
    if (integral) return scalar_value_error(fmt::format("integer `{}`", excerpt(s)));
    return scalar(fmt::format("floating point `{}`", excerpt(s)), [](int) { return false; }, nullptr);
  }
  bool string(string_t& s) override {
    return scalar(fmt::format("string \"{}\"", excerpt(s)), [](int f) { return !is_u64_field(f); },
                  [&](int f) { set_string(f, std::move(s)); });
  }
  bool binary(binary_t&) override { return scalar("bytes", [](int) { return false; }, nullptr); }

  bool start_object(std::size_t) override { return open("map", Root::Object); }
  bool start_array(std::size_t) override { return open("sequence", Root::Array); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    if (depth_ != 1 || root_ != Root::Object) return true;
    expect_ = kNoField;
    for (int f = 0; f < 5; ++f) {
      if (k == kFieldNames[f]) {
        if (seen_[f]) return fail(fmt::format("duplicate field `{}`", kFieldNames[f]));
        expect_ = f;
      }
    }
    return true;
  }

  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& e) override {
    std::string what = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (!what.empty() && what[0] == '[') {
      auto close = what.find("] ");
      if (close != std::string::npos) what.erase(0, close + 2);
    }
    if (last_token.size() > 40) {
      std::string shortened = "..." + last_token.substr(last_token.size() - 40);
      for (auto at = what.find(last_token); at != std::string::npos; at = what.find(last_token, at + shortened.size()))
        what.replace(at, last_token.size(), shortened);
    }
    if (what.find("at line ") == std::string::npos) what += " " + line_column(text_, position);
    error = std::move(what);
    return false;
  }

 private:
  enum class Root { None, Object, Array, Other };

  static std::string expected_for(int f) { return is_u64_field(f) ? "u64" : "a string"; }

  bool fail(std::string message) {
    error = std::move(message);
    if (cursor_) error += " " + line_column(text_, static_cast<std::size_t>(*cursor_ - text_.data()));
    else needs_position = true;
    return false;
  }

  // The header field that the value now arriving fills, if any.
  int take_slot() {
    if (depth_ != 1) return kNoField;
    if (root_ == Root::Object) return std::exchange(expect_, kNoField);
    int f = elements_ < 5 ? static_cast<int>(elements_) : kNoField;
    ++elements_;
    return f;
  }

  template <class Accepts, class Store>
  bool scalar(const std::string& desc, Accepts accepts, Store store) {
    if (depth_ == 0) {
      root_ = Root::Other;
      return fail("invalid type: " + desc + ", expected struct BoardMetadataHeader");
    }
    int f = take_slot();
    if (f == kNoField) return true;
    if (!accepts(f)) return fail("invalid type: " + desc + ", expected " + expected_for(f));
    if constexpr (!std::is_same_v<Store, std::nullptr_t>) store(f);
    seen_[f] = true;
    return true;
  }

  // A well-typed number whose value a header field cannot hold.
  bool scalar_value_error(const std::string& desc) {
    if (depth_ == 0) {
      root_ = Root::Other;
      return fail("invalid type: " + desc + ", expected struct BoardMetadataHeader");
    }
    int f = take_slot();
    if (f == kNoField) return true;
    if (is_u64_field(f)) return fail("invalid value: " + desc + ", expected u64");
    return fail("invalid type: " + desc + ", expected a string");
  }

  bool open(const char* desc, Root kind) {
    if (depth_ == 0) {
      root_ = kind;
    } else if (int f = take_slot(); f != kNoField) {
      return fail(std::string("invalid type: ") + desc + ", expected " + expected_for(f));
    }
    ++depth_;
    return true;
  }

  bool close() {
    if (--depth_ != 0) return true;
    if (root_ == Root::Array) {
      if (elements_ != 5)
        return fail(fmt::format("invalid length {}, expected struct BoardMetadataHeader with 5 elements", elements_));
      return true;
    }
    for (int f = 0; f < 5; ++f)
      if (!seen_[f]) return fail(fmt::format("missing field `{}`", kFieldNames[f]));
    return true;
  }

  void set_string(int f, std::string s) {
    if (f == kSchemaVersion) header.schemaVersion = std::move(s);
    else if (f == kId) header.id = std::move(s);
    else header.title = std::move(s);
  }
  void set_u64(int f, std::uint64_t v) { (f == kCreatedAt ? header.createdAt : header.updatedAt) = v; }

  std::string_view text_;
  const char* const* cursor_;
  Root root_ = Root::None;
  std::size_t depth_ = 0;
  int expect_ = kNoField;
  std::size_t elements_ = 0;
  std::array<bool, 5> seen_{};
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape starting at i, or -1.
int escape_unit(std::string_view t, std::size_t i) {
  if (i + 6 > t.size() || t[i] != '\\' || t[i + 1] != 'u') return -1;
  int v = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    int h = hex_value(t[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// The page's serialiser writes an unpaired UTF-16 surrogate as a "\uD83D"
// escape, which is well-formed JSON but which both readers refuse. Such a
// text is checked with those escapes read as U+FFFD (same length, so positions
// in messages stay true); the stored text is never changed. Calls MASK with
// the offset of each such escape, in order; MASK may overwrite the four hex
// digits of the escape it is given.
template <class Mask>
void for_each_lone_surrogate(std::string_view t, Mask&& mask) {
  std::size_t i = 0;
  while (true) {
    const void* hit = std::memchr(t.data() + i, '\\', t.size() - i);
    if (!hit) break;
    i = static_cast<std::size_t>(static_cast<const char*>(hit) - t.data());
    int unit = escape_unit(t, i);
    if (unit < 0) {
      i += 2;  // any other escape, including an escaped backslash
      continue;
    }
    bool high = unit >= 0xD800 && unit <= 0xDBFF;
    bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high) {
      int next = escape_unit(t, i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        i += 12;
        continue;
      }
    }
    if (high || low) mask(i);
    i += 6;
  }
}

std::optional<std::string> mask_lone_surrogates(std::string_view t) {
  std::optional<std::string> out;
  for_each_lone_surrogate(t, [&](std::size_t at) {
    if (!out) out.emplace(t);
    out->replace(at + 2, 4, "FFFD");
  });
  return out;
}

AppError schema_error(std::string description) {
  // The reader's messages may quote raw bytes of a damaged file; the page
  // receives the text as a string, so it must stay valid UTF-8.
  if (!is_utf8(description)) {
    gchar* valid = g_utf8_make_valid(description.data(), static_cast<gssize>(description.size()));
    description = valid;
    g_free(valid);
  }
  return AppError::storage("Board schema validation failed: " + description);
}

// ---------------------------------------------------------------------------
// Fast header check
//
// simdjson's DOM parser validates the whole text (structure, strings and
// their escapes, numbers, UTF-8) before it answers, so a document it accepts
// is well-formed JSON; the header is then read from its tree. It is only ever
// trusted to accept: a document it refuses, or whose header it does not find
// in exactly the expected shape, goes to the event reader, which decides and
// words the refusal. Where the two differ, simdjson is the stricter (it
// refuses nesting deeper than 1024 and integers beyond 64 bits, which the
// event reader accepts), so the answer is always the event reader's.

// The parser and a padded copy of the text, kept between checks: allocating
// and first touching them costs more than the check itself. What stays
// allocated is about twice the largest document checked, up to this bound;
// larger documents get a reader of their own that is freed after.
constexpr std::size_t kKeepReaderUpToBytes = 64u * 1024u * 1024u;

struct FastReader {
  simdjson::dom::parser parser;
  std::unique_ptr<char[]> buffer;
  std::size_t buffer_size = 0;

  // Room for a text of SIZE bytes and the padding the parser reads past its
  // end; false when memory ran out.
  bool reserve(std::size_t size) {
    std::size_t need = size + simdjson::SIMDJSON_PADDING;
    if (buffer_size < need) {
      buffer.reset(new (std::nothrow) char[need]);
      buffer_size = buffer ? need : 0;
    }
    return buffer != nullptr;
  }

  // The header of TEXT, whose first COPIED bytes are already in the buffer.
  std::optional<BoardMetadataHeader> header_of(std::string_view text, std::size_t copied);
};

class FastReaderCache {
 public:
  std::unique_ptr<FastReader> take() {
    {
      std::lock_guard lock(mu_);
      if (kept_) return std::move(kept_);
    }
    return std::unique_ptr<FastReader>(new (std::nothrow) FastReader);
  }
  void give_back(std::unique_ptr<FastReader> reader, std::size_t checked_size) {
    if (!reader || checked_size > kKeepReaderUpToBytes) return;
    std::lock_guard lock(mu_);
    if (!kept_) kept_ = std::move(reader);
  }

 private:
  std::mutex mu_;
  std::unique_ptr<FastReader> kept_;
};

// Never destroyed: a check on a pool thread may still run while the process
// exits.
FastReaderCache& fast_reader_cache() {
  static FastReaderCache* cache = new FastReaderCache;
  return *cache;
}

// A reader with room for SIZE bytes; null when none can be had, and the
// event reader alone then checks.
std::unique_ptr<FastReader> take_reader(std::size_t size) {
  if (size > simdjson::SIMDJSON_MAXSIZE_BYTES) return nullptr;
  std::unique_ptr<FastReader> reader = fast_reader_cache().take();
  if (!reader || !reader->reserve(size)) return nullptr;
  return reader;
}

void give_back_reader(std::unique_ptr<FastReader> reader, std::size_t size) {
  fast_reader_cache().give_back(std::move(reader), size);
}

bool fast_u64(simdjson::dom::element v, std::uint64_t& out) {
  if (v.type() == simdjson::dom::element_type::UINT64) return !v.get_uint64().get(out);
  std::int64_t i = 0;
  // "-0" arrives as the integer 0; every other negative value is refused.
  if (v.type() != simdjson::dom::element_type::INT64 || v.get_int64().get(i) || i < 0) return false;
  out = static_cast<std::uint64_t>(i);
  return true;
}

bool fast_string(simdjson::dom::element v, std::string& out) {
  std::string_view s;
  if (v.get_string().get(s)) return false;
  out.assign(s);
  return true;
}

bool fast_field(int f, simdjson::dom::element v, BoardMetadataHeader& h) {
  switch (f) {
    case kSchemaVersion: return fast_string(v, h.schemaVersion);
    case kId: return fast_string(v, h.id);
    case kTitle: return fast_string(v, h.title);
    case kCreatedAt: return fast_u64(v, h.createdAt);
    default: return fast_u64(v, h.updatedAt);
  }
}

// The header of a document that simdjson accepted, when it has exactly the
// shape the event reader accepts; nullopt leaves the verdict to that reader.
std::optional<BoardMetadataHeader> header_from_tree(simdjson::dom::element root) {
  BoardMetadataHeader h;
  if (simdjson::dom::array arr; !root.get_array().get(arr)) {
    if (arr.size() != 5) return std::nullopt;
    int f = 0;
    for (simdjson::dom::element v : arr)
      if (!fast_field(f++, v, h)) return std::nullopt;
    return h;
  }
  simdjson::dom::object obj;
  if (root.get_object().get(obj)) return std::nullopt;
  std::array<bool, 5> seen{};
  for (simdjson::dom::key_value_pair member : obj) {
    for (int f = 0; f < 5; ++f) {
      if (member.key != kFieldNames[f]) continue;
      if (seen[f] || !fast_field(f, member.value, h)) return std::nullopt;
      seen[f] = true;
    }
  }
  for (bool s : seen)
    if (!s) return std::nullopt;
  return h;
}

std::optional<BoardMetadataHeader> FastReader::header_of(std::string_view text, std::size_t copied) {
  char* p = buffer.get();
  if (copied < text.size()) std::memcpy(p + copied, text.data() + copied, text.size() - copied);
  std::memset(p + text.size(), ' ', simdjson::SIMDJSON_PADDING);
  for_each_lone_surrogate(std::string_view(p, text.size()),
                          [p](std::size_t at) { std::memcpy(p + at + 2, "FFFD", 4); });
  simdjson::dom::element root;
  if (parser.parse(p, text.size(), false).get(root)) return std::nullopt;
  return header_from_tree(root);
}

Result<void> refuse_byte_order_mark(std::string_view text) {
  // A byte-order mark is not JSON white space, and the page's parser refuses it.
  if (text.starts_with("\xEF\xBB\xBF"))
    return fail(schema_error("byte order mark before the value at line 1, column 1"));
  return {};
}

Result<BoardMetadataHeader> check_version(BoardMetadataHeader header) {
  if (header.schemaVersion != kBoardSchemaVersion)
    return fail(AppError::storage(fmt::format("Unsupported schema version: '{}' (expected '{}')",
                                              header.schemaVersion, kBoardSchemaVersion)));
  return header;
}

// READER, when given, holds the first COPIED bytes of TEXT already.
Result<BoardMetadataHeader> check_header(std::string_view text, FastReader* reader, std::size_t copied) {
  if (auto bom = refuse_byte_order_mark(text); !bom) return fail(bom.error());
  if (reader)
    if (auto header = reader->header_of(text, copied)) return check_version(std::move(*header));
  return validate_board_schema_reference(text);
}

// ---------------------------------------------------------------------------
// Files

// The header check of a large text, done on the text's way to disk. The
// write copies each piece into the reader's padded buffer and writes it from
// there while it is still in the processor's cache, so the text is read from
// memory once for both; the parse then runs while the file is flushed, which
// waits on the disk, not on memory. Both the check and the write are bound by
// memory bandwidth: run side by side they slow each other down by half, and
// one after the other they add a third or more to the save. Nothing that the
// check guards is touched before its verdict: the temporary file is new, it
// is removed on refusal, and the rename waits for the verdict.
class CheckOnTheWay {
 public:
  explicit CheckOnTheWay(std::string_view text) : text_(text), reader_(take_reader(text.size())) {}
  ~CheckOnTheWay() {
    if (thread_.joinable()) thread_.join();
  }
  CheckOnTheWay(const CheckOnTheWay&) = delete;
  CheckOnTheWay& operator=(const CheckOnTheWay&) = delete;

  // The N bytes of the text at OFFSET, as they are to be written.
  std::string_view piece(std::size_t offset, std::size_t n) {
    if (!reader_ || offset > copied_) return text_.substr(offset, n);
    char* buffer = reader_->buffer.get();
    if (offset + n > copied_) {
      std::memcpy(buffer + copied_, text_.data() + copied_, offset + n - copied_);
      copied_ = offset + n;
    }
    return {buffer + offset, n};
  }

  // The whole text is written (or the write gave up): parse beside the flush.
  void start() {
    if (started_) return;
    started_ = true;
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      run();  // no thread to be had: check now
    }
  }

  Result<BoardMetadataHeader> result() {
    start();
    if (thread_.joinable()) thread_.join();
    give_back_reader(std::move(reader_), text_.size());
    if (thrown_) std::rethrow_exception(thrown_);
    return std::move(*result_);
  }

 private:
  void run() {
    try {
      result_.emplace(check_header(text_, reader_.get(), copied_));
    } catch (...) {
      thrown_ = std::current_exception();
    }
  }

  std::string_view text_;
  std::unique_ptr<FastReader> reader_;
  std::size_t copied_ = 0;
  bool started_ = false;
  std::optional<Result<BoardMetadataHeader>> result_;
  std::exception_ptr thrown_;
  std::thread thread_;
};

// Texts from this size on are checked on their way to disk.
constexpr std::size_t kCheckOnTheWayFromBytes = 1024u * 1024u;
// Pieces small enough to be written while their copy is still in cache.
constexpr std::size_t kWritePieceBytes = 1024u * 1024u;

// Creates PATH (it must not exist), writes BYTES and flushes them to disk.
// On failure nothing is left behind; returns 0 or the errno. With CHECK, the
// bytes are written by way of it, and it is started before the flush.
int write_new_file(const fs::path& path, std::string_view bytes, CheckOnTheWay* check = nullptr) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::string_view piece = bytes.substr(done);
    if (check) piece = check->piece(done, std::min(piece.size(), kWritePieceBytes));
    ssize_t written = ::write(fd, piece.data(), piece.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return e;
    }
    done += static_cast<std::size_t>(written);
  }
  if (check) check->start();
  if (::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return e;
  }
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(path.c_str());
    return e;
  }
  return 0;
}

// Writes BYTES to a fresh temporary file beside the board file.
Result<fs::path> write_temp_beside(const fs::path& board, std::string_view bytes,
                                   CheckOnTheWay* check = nullptr) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    fs::path temp = board_temp_path(board, unique_nanos());
    int e = write_new_file(temp, bytes, check);
    if (e == 0) return temp;
    // Another process picked the same stamp: take the next one.
    if (e != EEXIST) return fail(AppError::from_errno(e));
  }
  return fail(AppError::from_errno(EEXIST));
}

bool has_metadata(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// The whole file in one string sized from the file's length, read straight
// into place: growing the string piece by piece copies a large board file
// several times over.
//
// Only a regular file is read. The open does not wait (a FIFO in the file's
// place would otherwise hold the board lock until someone writes to it), and
// anything else is refused before a byte is read.
Result<std::string> read_board_text(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(AppError::from_errno(errno));
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return fail(AppError::from_errno(e));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(AppError::storage("Board file is not a regular file"));
  }
  std::size_t expected = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  std::string out;
  int error = 0;
  out.resize_and_overwrite(expected, [&](char* p, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      ssize_t r = ::read(fd, p + got, n - got);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) error = errno;
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    return got;
  });
  // A file that grew since it was measured, or whose length is not known.
  char more[65536];
  while (error == 0 && out.size() == expected) {
    ssize_t r = ::read(fd, more, sizeof more);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) error = errno;
    if (r <= 0) break;
    out.append(more, static_cast<std::size_t>(r));
    expected = out.size();
  }
  ::close(fd);
  if (error != 0) return fail(AppError::from_errno(error));
  return out;
}

// Keeps the current board file's bytes under a staging name, so that they can
// become backup 1 once the new text is in place. A hard link costs no copy and
// holds exactly the bytes already on disk (the board file is only ever
// replaced by rename, never changed in place); where links are not possible
// the bytes are copied and flushed.
// Anything but a regular file in the board file's place (a FIFO, a device)
// is no version of the board: it gets no backup and the save replaces it.
Result<std::optional<fs::path>> stage_previous_board(const fs::path& board) {
  struct stat st;
  if (::stat(board.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::optional<fs::path>{};
  fs::path backup1 = board_backup_path(board, 1);
  for (int attempt = 0; attempt < 64; ++attempt) {
    fs::path staged = backup1;
    staged += ".tmp." + std::to_string(unique_nanos());
    if (::linkat(AT_FDCWD, board.c_str(), AT_FDCWD, staged.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return std::optional<fs::path>{staged};
    if (errno == EEXIST) continue;
    auto bytes = read_board_text(board);
    if (!bytes) return fail(bytes.error());
    int e = write_new_file(staged, *bytes);
    if (e == EEXIST) continue;
    if (e != 0) return fail(AppError::from_errno(e));
    return std::optional<fs::path>{staged};
  }
  return fail(AppError::from_errno(EEXIST));
}

// True when NAME is PREFIX followed by one or more decimal digits: the form
// of every temporary and staging name a save makes.
bool is_stamped_name(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// Removes the temporary files and staged backups of saves that never ended.
// Only regular files with exactly our own names go; everything else in the
// folder is left alone.
void remove_save_leftovers(const fs::path& board) {
  if (!board.has_parent_path()) return;
  const std::string temp_prefix = board_temp_path(board, 0).filename().string();
  const std::string staging_prefix = board_backup_path(board, 1).filename().string() + ".tmp.";
  const std::string_view temp_stem(temp_prefix.data(), temp_prefix.size() - 1);  // without the "0"
  std::error_code ec;
  for (fs::directory_iterator it(board.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_stamped_name(name, temp_stem) && !is_stamped_name(name, staging_prefix)) continue;
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(it->path().c_str()) == 0) spdlog::info("removed {} left by an interrupted save", name);
  }
}

// Moves the damaged board file aside without ever replacing an earlier
// quarantined file; answers the name used, or nothing when the move failed.
std::optional<fs::path> quarantine(const fs::path& board, std::uint64_t seconds) {
  for (int k = 0; k <= 1000; ++k) {
    fs::path target = board_quarantine_path(board, seconds);
    if (k > 0) target += "." + std::to_string(k);
    if (::renameat2(AT_FDCWD, board.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
    if (errno == EINVAL || errno == ENOSYS) {
      // A file system without no-replace renames; we hold the board lock.
      if (has_metadata(target)) continue;
      if (::rename(board.c_str(), target.c_str()) == 0) return target;
      return std::nullopt;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

Result<BoardLoadResult> recover_locked(const fs::path& board) {
  if (!board.has_parent_path()) return fail(AppError::storage("Missing parent directory"));
  std::uint64_t seconds = now_seconds();
  std::optional<fs::path> moved_to = quarantine(board, seconds);
  for (int i = 1; i <= kBoardBackupCount; ++i) {
    fs::path candidate = board_backup_path(board, i);
    if (!has_metadata(candidate)) continue;
    auto text = read_board_text(candidate);
    if (!text || !validate_board_schema(*text)) continue;
    // Restored through a temporary file too: a crash mid-copy must not leave a
    // half-written board file where the page will look first.
    auto temp = write_temp_beside(board, *text);
    if (!temp) return fail(temp.error());
    if (::rename(temp->c_str(), board.c_str()) != 0) {
      int e = errno;
      ::unlink(temp->c_str());
      return fail(AppError::from_errno(e));
    }
    fsync_dir(board.parent_path());
    if (moved_to) spdlog::warn("board file was damaged and kept as {}; restored backup {}", moved_to->filename().string(), i);
    else spdlog::warn("board file was damaged and could not be moved aside; restored backup {}", i);
    return BoardLoadResult{std::move(*text), seconds, true};
  }
  return fail(AppError::storage("Board file is corrupt and no valid rolling backups could be recovered"));
}

}  // namespace

// ---------------------------------------------------------------------------

nlohmann::ordered_json to_ordered_json(BoardLoadResult r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["content"] = std::move(r.content);  // the board can be tens of megabytes
  j["revision"] = r.revision;
  j["isRecovered"] = r.isRecovered;
  return j;
}

nlohmann::ordered_json to_ordered_json(const BoardSaveResult& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["success"] = r.success;
  j["revision"] = r.revision;
  return j;
}

fs::path board_backup_path(const fs::path& board, int n) {
  return sibling(board, name_or_board(board.stem().string()) + ".bak." + std::to_string(n));
}

fs::path board_quarantine_path(const fs::path& board, std::uint64_t seconds) {
  return sibling(board, name_or_board(board.stem().string()) + ".corrupt." + std::to_string(seconds));
}

fs::path board_temp_path(const fs::path& board, std::uint64_t nanos) {
  return sibling(board, name_or_board(board.filename().string()) + ".tmp." + std::to_string(nanos));
}

Result<fs::path> resolve_board_file_path(const AppHandle& app) {
  const fs::path& dir = app.data_dir();
  if (dir.empty()) return fail(AppError::storage("Failed to resolve app data dir: no per-user data folder is known"));
  if (!has_metadata(dir)) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(AppError::from_errno(ec.value()));
  }
  return dir / kBoardFileName;
}

Result<BoardMetadataHeader> validate_board_schema(std::string_view text) {
  std::unique_ptr<FastReader> reader = take_reader(text.size());
  auto checked = check_header(text, reader.get(), 0);
  give_back_reader(std::move(reader), text.size());
  return checked;
}

Result<BoardMetadataHeader> validate_board_schema_reference(std::string_view text) {
  if (auto bom = refuse_byte_order_mark(text); !bom) return fail(bom.error());

  std::optional<std::string> masked = mask_lone_surrogates(text);
  std::string_view input = masked ? std::string_view(*masked) : text;

  // The plain pass reads straight from memory. Following the reader's
  // position costs about a tenth more, so it is done only in a second pass
  // when a refusal needs a line and column that the reader itself lacks.
  HeaderReader reader(input, nullptr);
  bool ok = json::sax_parse(input.data(), input.data() + input.size(), &reader, json::input_format_t::json, true, false);
  if (reader.needs_position) {
    const char* cursor = input.data();
    reader = HeaderReader(input, &cursor);
    TrackingIterator first{input.data(), &cursor};
    TrackingIterator last{input.data() + input.size(), &cursor};
    ok = json::sax_parse(first, last, &reader, json::input_format_t::json, true, false);
  }
  if (!ok || !reader.error.empty())
    return fail(schema_error(reader.error.empty() ? std::string("invalid JSON") : reader.error));
  // The reader takes a NUL byte for the end of its input, so a value followed
  // by NUL and anything at all passes it; the page's parser refuses such a
  // text, so loading it would bypass recovery. In an accepted text a NUL can
  // only stand after the value.
  if (std::size_t nul = input.find('\0'); nul != std::string_view::npos)
    return fail(schema_error(fmt::format(
        "parse error {}: syntax error while parsing value - unexpected NUL byte; expected end of input",
        line_column(input, nul + 1))));
  return check_version(std::move(reader.header));
}

namespace {
// The rotation without flushing the folder; the save flushes it once for the
// rename and the rotation together.
Result<void> rotate_unflushed(const fs::path& board, const fs::path& newest) {
  if (!board.has_parent_path()) return fail(AppError::storage("Missing parent directory"));
  ::unlink(board_backup_path(board, kBoardBackupCount).c_str());
  for (int n = kBoardBackupCount - 1; n >= 1; --n) {
    fs::path from = board_backup_path(board, n);
    if (has_metadata(from)) ::rename(from.c_str(), board_backup_path(board, n + 1).c_str());
  }
  if (::rename(newest.c_str(), board_backup_path(board, 1).c_str()) != 0) return fail(AppError::from_errno(errno));
  return {};
}
}  // namespace

Result<void> rotate_board_backups(const fs::path& board, const fs::path& newest) {
  auto rotated = rotate_unflushed(board, newest);
  if (rotated) fsync_dir(board.parent_path());
  return rotated;
}

Result<BoardSaveResult> save_board_file(const fs::path& board, std::string_view text) {
  if (text.size() > kMaxBoardDocumentBytes)
    return fail(AppError::storage(fmt::format("Board document is too large: {} bytes (limit {} bytes)", text.size(),
                                              kMaxBoardDocumentBytes)));

  // A large text into a folder that exists is checked on its way to disk; a
  // missing folder is created only for a text that passed.
  std::optional<CheckOnTheWay> on_the_way;
  if (text.size() >= kCheckOnTheWayFromBytes && board.has_parent_path() && has_metadata(board.parent_path()))
    on_the_way.emplace(text);
  else if (auto header = validate_board_schema(text); !header)
    return fail(header.error());

  if (!board.has_parent_path()) return fail(AppError::storage("Invalid target path"));
  const fs::path parent = board.parent_path();
  if (!on_the_way && !has_metadata(parent)) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return fail(AppError::from_errno(ec.value()));
  }

  std::lock_guard lock(board_lock());

  // The new text is complete and on disk before anything else is touched, so a
  // failed write leaves the board file and every backup as they were.
  auto temp = write_temp_beside(board, text, on_the_way ? &*on_the_way : nullptr);
  if (on_the_way) {
    std::optional<Result<BoardMetadataHeader>> header;
    try {
      header.emplace(on_the_way->result());
    } catch (...) {
      if (temp) ::unlink(temp->c_str());
      throw;
    }
    // A refusal answers before any write failure, as if checked first.
    if (!*header) {
      if (temp) ::unlink(temp->c_str());
      return fail(header->error());
    }
  }
  if (!temp) return fail(temp.error());
  step_done("written");

  // The previous version becomes backup 1 before the new text replaces it, so
  // that a crash at any point leaves it either as the board file or as backup
  // 1 (a crash between the two leaves it as both).
  auto staged = stage_previous_board(board);
  if (!staged) {
    ::unlink(temp->c_str());
    return fail(staged.error());
  }
  step_done("staged");

  if (*staged) {
    if (auto rotated = rotate_unflushed(board, **staged); !rotated) {
      ::unlink(temp->c_str());
      ::unlink((*staged)->c_str());
      return fail(rotated.error());
    }
  }
  step_done("rotated");

  if (::rename(temp->c_str(), board.c_str()) != 0) {
    int e = errno;
    ::unlink(temp->c_str());
    return fail(AppError::from_errno(e));
  }
  step_done("renamed");
  // One flush of the folder makes the rename and the rotation durable
  // together; the answer waits for it.
  fsync_dir(parent);
  return BoardSaveResult{true, now_seconds()};
}

Result<std::optional<BoardLoadResult>> load_board_state_blocking(const fs::path& board) {
  std::lock_guard lock(board_lock());
  // No save of ours is running while the lock is held, so any temporary or
  // staging file is what an interrupted save left behind.
  remove_save_leftovers(board);
  if (!has_metadata(board)) return std::optional<BoardLoadResult>{};
  // Only damaged content is moved aside. A read that fails (too many open
  // files, an I/O error) or something that is not a file says nothing about
  // the board, which stays where it is for the next load.
  auto text = read_board_text(board);
  if (!text) return fail(text.error());
  if (validate_board_schema(*text)) return std::optional<BoardLoadResult>{BoardLoadResult{std::move(*text), 0, false}};
  auto recovered = recover_locked(board);
  if (!recovered) return fail(recovered.error());
  return std::optional<BoardLoadResult>{std::move(*recovered)};
}

void set_board_save_step_hook(BoardSaveStepHook hook) { save_step_hook.store(hook); }

Result<BoardLoadResult> load_board_file_with_recovery(const fs::path& board) {
  std::lock_guard lock(board_lock());
  return recover_locked(board);
}

}  // namespace nuvra
