#include <windows.h>

#include <cerrno>
#include <cstring>

#include "runtime/folders.h"
#include "runtime/win32.h"

namespace rt {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

int FolderState(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return ENOENT;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ENOTDIR;
}

}  // namespace

int MakeFolders(const char* path) {
  if (path[0] == '\0') return ENOENT;
  char partial[4096];
  const std::size_t length = std::strlen(path);
  if (length >= sizeof partial) return ENAMETOOLONG;
  std::memcpy(partial, path, length + 1);
  for (std::size_t i = 1; i <= length; ++i) {
    if (i < length && !IsSeparator(partial[i])) continue;
    if (i == 2 && partial[1] == ':') continue;  // a drive, "C:"
    const char kept = partial[i];
    partial[i] = '\0';
    if (!CreateDirectoryA(partial, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return win32::ErrnoFromWin32(GetLastError());
    }
    if (const int state = FolderState(partial); state != 0) return state;
    partial[i] = kept;
  }
  return 0;
}

}  // namespace rt
