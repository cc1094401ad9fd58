// What the runtime's operations report, in two types that do not mix: the
// runtime's own error code, which the I/O check hands to the run-time error
// report (runerror.h) and which becomes the exit code, and the system's
// error number behind a failed call, which a message may name. Each is
// false for success, so that `if (const ErrorCode code = file.Write(text))`
// reads as the check it is.
#pragma once

#include <cstdint>

namespace rt {

// An error code of the runtime, 0 for none. The codes are those below.
struct ErrorCode {
  std::uint8_t value = 0;

  constexpr ErrorCode() = default;
  explicit constexpr ErrorCode(std::uint8_t code) : value(code) {}
  explicit constexpr operator bool() const { return value != 0; }
  friend constexpr bool operator==(ErrorCode, ErrorCode) = default;
};

inline constexpr ErrorCode kErrorFileNotFound{2};
inline constexpr ErrorCode kErrorPathNotFound{3};
inline constexpr ErrorCode kErrorTooManyOpenFiles{4};
inline constexpr ErrorCode kErrorAccessDenied{5};
inline constexpr ErrorCode kErrorDiskRead{100};
inline constexpr ErrorCode kErrorDiskWrite{101};
inline constexpr ErrorCode kErrorFileNotOpen{103};
inline constexpr ErrorCode kErrorDivisionByZero{200};
inline constexpr ErrorCode kErrorFloatOverflow{205};
inline constexpr ErrorCode kErrorFloatInvalid{207};

// The system's error number behind a failed call: an errno value on every
// platform (on Windows the system's own errors are given as the errno value
// that stands for them), 0 for none.
struct SystemError {
  int number = 0;

  explicit constexpr operator bool() const { return number != 0; }
  friend constexpr bool operator==(SystemError, SystemError) = default;
};

}  // namespace rt
