/*
 * The Win32 calls behind MakeFolders, with failures turned into errno numbers.
 */
#include <windows.h>

#include <cerrno>

#include "runtime/folders_platform.h"
#include "runtime/win32.h"

namespace rt::platform {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// For "C:\out" the loop skips i = 2, so the first folder made is "C:\out".
bool IsDriveEnd(const char* path, std::size_t i) { return i == 2 && path[1] == ':'; }

SystemError MakeFolder(const char* path) {
  if (CreateDirectoryA(path, nullptr)) return {};
  const DWORD error = GetLastError();
  // MakeFolders goes on past EEXIST alone, so an existing folder must give that number.
  return error == ERROR_ALREADY_EXISTS ? SystemError{EEXIST} : win32::ErrnoFromWin32(error);
}

SystemError FolderState(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return {ENOENT};
  return {(attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ENOTDIR};
}

}  // namespace rt::platform
