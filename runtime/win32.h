// Windows' own services as the runtime's Windows files use them
// (writeall_win.cpp, console_win.cpp). Handles are passed as void*, so that
// this header needs no <windows.h>.
#pragma once

#include <string_view>

#include "runtime/textfile.h"

namespace rt::win32 {

// A Windows error code (GetLastError) as the errno value that stands for it,
// so that messages made with strerror read as on every other platform.
SystemError ErrnoFromWin32(unsigned long error);

// A Windows error code as the runtime's error code. Windows' first codes are
// the runtime's own: 2 file not found, 3 path not found, 4 too many open
// files, 5 access denied. Other failures of a creation count as 3 for a bad
// name or path and as 5 otherwise; a failed write or close is 101.
ErrorCode ErrorCodeFromWin32(unsigned long error, FileOperation operation);

// Whether the handle is a console (its screen buffer or its input).
bool IsConsole(void* handle);

// Writes all of `bytes` to the handle as they are, also to a console.
[[nodiscard]] SystemError WriteBytes(void* handle, std::string_view bytes);

}  // namespace rt::win32
