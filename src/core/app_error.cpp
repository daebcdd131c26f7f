/*
 * Renders errors as text: a fixed prefix chosen by kind goes before the payload, and a system
 * error number first becomes an Io payload.
 */
#include "core/app_error.hpp"

#include <cstring>

namespace nuvra {

std::string_view error_prefix(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Io: return "Filesystem I/O error: ";
    case ErrorKind::Json: return "JSON serialization error: ";
    case ErrorKind::Security: return "Security violation: ";
    case ErrorKind::Validation: return "Asset validation error: ";
    case ErrorKind::Storage: return "Storage error: ";
    case ErrorKind::Export: return "Export error: ";
    case ErrorKind::Generic: return "Generic error: ";
  }
  // Reached only if kind holds a value outside the enumerators.
  return "Generic error: ";
}

std::string AppError::to_string() const {
  std::string out(error_prefix(kind));
  out += message;
  return out;
}

AppError AppError::from_errno(int err) {
  // strerror_r (GNU) may return a static string instead of filling the buffer.
  char buf[256];
  const char* msg = strerror_r(err, buf, sizeof buf);
  // In the C locale, ENOENT gives "No such file or directory (os error 2)".
  return io(std::string(msg) + " (os error " + std::to_string(err) + ")");
}

}  // namespace nuvra
