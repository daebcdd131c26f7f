#pragma once
// The one error of every command body: a kind and one payload. The page sees a
// single string, the kind's prefix followed by the payload.
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace nuvra {

enum class ErrorKind { Io, Json, Security, Validation, Storage, Export, Generic };

struct AppError {
  ErrorKind kind;
  std::string message;

  static AppError io(std::string m) { return {ErrorKind::Io, std::move(m)}; }
  static AppError json(std::string m) { return {ErrorKind::Json, std::move(m)}; }
  static AppError security(std::string m) { return {ErrorKind::Security, std::move(m)}; }
  static AppError validation(std::string m) { return {ErrorKind::Validation, std::move(m)}; }
  static AppError storage(std::string m) { return {ErrorKind::Storage, std::move(m)}; }
  static AppError export_error(std::string m) { return {ErrorKind::Export, std::move(m)}; }
  static AppError generic(std::string m) { return {ErrorKind::Generic, std::move(m)}; }

  // An operating-system error number rendered with the system's own message.
  static AppError from_errno(int err);

  std::string to_string() const;
  bool operator==(const AppError&) const = default;
};

std::string_view error_prefix(ErrorKind kind);

template <class T>
using Result = std::expected<T, AppError>;

inline std::unexpected<AppError> fail(AppError e) { return std::unexpected<AppError>(std::move(e)); }

}  // namespace nuvra
