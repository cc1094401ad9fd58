// What making folders takes of each platform (folders_posix.cpp,
// folders_win.cpp): one folder at a time, and what a path names.
#pragma once

#include <cstddef>

#include "runtime/status.h"

namespace rt::platform {

bool IsSeparator(char c);
// True when the path's first i characters are a drive ("C:"), which is no
// folder to make.
bool IsDriveEnd(const char* path, std::size_t i);
// Makes the one folder `path`; the system's error (EEXIST when something of
// that name is there), or none.
[[nodiscard]] SystemError MakeFolder(const char* path);
// No error when `path` names a folder (following links), ENOTDIR when it
// names something else, or the reason it names nothing.
[[nodiscard]] SystemError FolderState(const char* path);

}  // namespace rt::platform
