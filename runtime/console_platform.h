// What the console needs of its platform, apart from Start and ReadLine
// (console.h): the one way bytes reach standard output and standard error,
// and the wait hook for ReadLine. console.cpp is the same on every platform;
// console_posix.cpp and console_win.cpp are the platforms' own.
#pragma once

#include <string_view>

#include "runtime/console.h"

namespace rt::console {
inline constexpr int kStdout = 1;
inline constexpr int kStderr = 2;
}  // namespace rt::console

namespace rt::console::platform {

// Writes `bytes` whole to standard output (fd 1) or standard error (fd 2),
// text in OutputEncoding() for standard output.
[[nodiscard]] SystemError WriteStandard(int fd, std::string_view bytes);

// The hook installed with SetInputWaitHook, or null.
InputWaitHook* WaitHook();

}  // namespace rt::console::platform
