/*
 * Reads whole files and replaces files through raw POSIX calls, turning errno into an Io error.
 * write_file_atomic only picks a temporary name; write_file_atomic_via then writes, fsyncs,
 * closes, renames and flushes the folder, in that order. A failure after the temporary is opened
 * unlinks it.
 */
#include "core/fs_util.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>

namespace nuvra {

Result<std::string> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(AppError::from_errno(errno));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno.
      int e = errno;
      ::close(fd);
      return fail(AppError::from_errno(e));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

void fsync_dir(const std::filesystem::path& dir) {
  // A bare file name has an empty parent path, which means the current folder here.
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

Result<void> write_file_atomic_via(const std::filesystem::path& target, const std::filesystem::path& temp,
                                   std::string_view bytes) {
  std::error_code ec;
  // ec is not checked: if the folder is still missing, the open below fails and reports it.
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(AppError::from_errno(errno));
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return fail(AppError::from_errno(e));
    }
    // write may take fewer bytes than asked, so the loop resumes at the first unwritten one.
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int e = errno;
    ::unlink(temp.c_str());
    return fail(AppError::from_errno(e));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int e = errno;
    ::unlink(temp.c_str());
    return fail(AppError::from_errno(e));
  }
  fsync_dir(target.parent_path());
  return {};
}

Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  auto ns = std::chrono::system_clock::now().time_since_epoch().count();
  auto temp = target;
  // The process id separates running processes; the counter separates calls within one, even at
  // the same clock reading.
  temp += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(ns) + "." + std::to_string(counter++);
  return write_file_atomic_via(target, temp, bytes);
}

}  // namespace nuvra
