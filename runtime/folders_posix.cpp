/*
 * The POSIX calls behind MakeFolders, with errno handed back as the error.
 */
#include <sys/stat.h>

#include <cerrno>

#include "runtime/folders_platform.h"

namespace rt::platform {

bool IsSeparator(char c) { return c == '/'; }

bool IsDriveEnd(const char*, std::size_t) { return false; }

// The process umask takes its bits away from 0777.
SystemError MakeFolder(const char* path) { return {::mkdir(path, 0777) == 0 ? 0 : errno}; }

SystemError FolderState(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) return {errno};
  return {S_ISDIR(st.st_mode) ? 0 : ENOTDIR};
}

}  // namespace rt::platform
