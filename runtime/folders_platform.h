// What making folders takes of each platform (folders_posix.cpp,
// folders_win.cpp): one folder at a time, and what a path names.
#pragma once

#include <cstddef>

namespace rt::platform {

bool IsSeparator(char c);
// True when the path's first i characters are a drive ("C:"), which is no
// folder to make.
bool IsDriveEnd(const char* path, std::size_t i);
// Makes the one folder `path`: 0, or the system's error number (EEXIST when
// something of that name is there).
int MakeFolder(const char* path);
// 0 when `path` names a folder (following links), ENOTDIR when it names
// something else, or the reason it names nothing.
int FolderState(const char* path);

}  // namespace rt::platform
