#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "runtime/folders.h"

namespace rt {
namespace {

// 0 when `path` names a folder (following links), else the reason.
int FolderState(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

}  // namespace

int MakeFolders(const char* path) {
  if (path[0] == '\0') return ENOENT;
  char partial[4096];
  const std::size_t length = std::strlen(path);
  if (length >= sizeof partial) return ENAMETOOLONG;
  std::memcpy(partial, path, length + 1);
  // Each parent in turn, from the first: a component cut at its slash.
  for (std::size_t i = 1; i <= length; ++i) {
    if (i < length && partial[i] != '/') continue;
    const char kept = partial[i];
    partial[i] = '\0';
    if (::mkdir(partial, 0777) != 0 && errno != EEXIST) {
      return errno;
    }
    if (const int state = FolderState(partial); state != 0) return state;
    partial[i] = kept;
  }
  return 0;
}

}  // namespace rt
