#pragma once
// The output side of every encoder: a file written through one small buffer,
// so an encoded image never sits in memory as a whole, and the temporary
// name it is written under before it replaces the target.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "core/app_error.hpp"

namespace nuvra {

inline constexpr std::size_t kExportWriteBuffer = 8192;

class BufferedFile {
 public:
  BufferedFile() = default;
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;
  ~BufferedFile();

  // Creates or truncates the file for writing.
  Result<void> create(const std::filesystem::path& path);

  // False once any write has failed; the first failure is kept in error().
  bool write(const void* data, std::size_t size);
  bool flush();
  // Flushes the buffer, forces the bytes to disk and closes the file.
  Result<void> finish();
  // The operating system's error for the first failed write (0 when none).
  int error() const { return errno_; }
  AppError io_error() const { return AppError::from_errno(errno_); }

 private:
  bool write_through(const uint8_t* data, std::size_t size);
  int fd_ = -1;
  int errno_ = 0;
  std::size_t used_ = 0;
  std::array<uint8_t, kExportWriteBuffer> buffer_;
};

// A random version-4 UUID in hyphenated lower-case form, from the system's
// cryptographic generator.
Result<std::string> random_uuid_v4();

// The target with its extension replaced by "<uuid>.tmp", in the target's folder.
Result<std::filesystem::path> temporary_path_for(const std::filesystem::path& target);

}  // namespace nuvra
