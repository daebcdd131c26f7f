/*
 * Pins the texts that application errors turn into, by kind and from a system error number; other
 * tests compare whole messages that begin with these prefixes.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "core/app_error.hpp"

using namespace nuvra;

TEST(AppError, EachKindRendersItsPrefix) {
  const std::pair<AppError, const char*> cases[] = {
      {AppError::io("x"), "Filesystem I/O error: x"},
      {AppError::json("x"), "JSON serialization error: x"},
      {AppError::security("x"), "Security violation: x"},
      {AppError::validation("x"), "Asset validation error: x"},
      {AppError::storage("x"), "Storage error: x"},
      {AppError::export_error("x"), "Export error: x"},
      {AppError::generic("x"), "Generic error: x"},
  };
  for (const auto& [err, text] : cases) EXPECT_EQ(err.to_string(), text);
}

TEST(AppError, OsErrorsCarryTheSystemMessage) {
  // On Linux ENOENT is 2, the number shown in brackets after the system's own message.
  EXPECT_EQ(AppError::from_errno(ENOENT).to_string(), "Filesystem I/O error: No such file or directory (os error 2)");
}
