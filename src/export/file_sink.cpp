/*
 * Writes a file through a fixed buffer and makes the random names used for temporary files. The
 * order of calls is create, any number of writes, then finish, which alone reports that the bytes
 * reached the disk. The first failed write is remembered and makes later writes and flushes fail
 * at once, so an encoder may check late.
 */
#include "export/file_sink.hpp"

#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>

namespace nuvra {

BufferedFile::~BufferedFile() {
  // Closes without flushing: when finish was not reached, bytes still in the buffer are dropped.
  if (fd_ >= 0) ::close(fd_);
}

Result<void> BufferedFile::create(const std::filesystem::path& path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) return fail(AppError::from_errno(errno));
  return {};
}

bool BufferedFile::write_through(const uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      errno_ = errno;
      return false;
    }
    // The system may accept only part of the data, so the loop goes on from the first unwritten
    // byte.
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool BufferedFile::write(const void* data, std::size_t size) {
  if (errno_) return false;
  auto* p = static_cast<const uint8_t*>(data);
  if (used_ + size <= buffer_.size()) {
    std::memcpy(buffer_.data() + used_, p, size);
    used_ += size;
    return true;
  }
  // Older bytes must go out first to keep the file in order. With 8000 bytes buffered, a write of
  // 300 flushes those 8000 and then starts the buffer afresh.
  if (!flush()) return false;
  // A chunk at least as large as the buffer gains nothing from being copied.
  if (size >= buffer_.size()) return write_through(p, size);
  std::memcpy(buffer_.data(), p, size);
  used_ = size;
  return true;
}

bool BufferedFile::flush() {
  if (errno_) return false;
  if (used_ == 0) return true;
  bool ok = write_through(buffer_.data(), used_);
  used_ = 0;
  return ok;
}

Result<void> BufferedFile::finish() {
  if (!flush()) return fail(io_error());
  if (::fsync(fd_) != 0) {
    errno_ = errno;
    return fail(io_error());
  }
  int fd = fd_;
  // Cleared before the close, so that the destructor does not close the same descriptor number
  // again, even when this close fails.
  fd_ = -1;
  if (::close(fd) != 0) {
    errno_ = errno;
    return fail(io_error());
  }
  return {};
}

Result<std::string> random_uuid_v4() {
  uint8_t b[16];
  if (RAND_bytes(b, sizeof b) != 1) return fail(AppError::io("the system's random number generator failed"));
  // Sets the version nibble to 4 and, in the next line, the top two variant bits to 10: 0xAB
  // becomes 0x4B, and 0xFF becomes 0xBF.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  return fmt::format("{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
                     b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                     b[15]);
}

Result<std::filesystem::path> temporary_path_for(const std::filesystem::path& target) {
  auto uuid = random_uuid_v4();
  if (!uuid) return fail(uuid.error());
  auto temp = target;
  temp.replace_extension(*uuid + ".tmp");
  return temp;
}

}  // namespace nuvra
