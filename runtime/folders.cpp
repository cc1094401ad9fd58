#include "runtime/folders.h"

#include <cerrno>
#include <cstring>

#include "runtime/folders_platform.h"

namespace rt {

int MakeFolders(const char* path) {
  if (path[0] == '\0') return ENOENT;
  char partial[4096];
  const std::size_t length = std::strlen(path);
  if (length >= sizeof partial) return ENAMETOOLONG;
  std::memcpy(partial, path, length + 1);
  // Each parent in turn, from the first: the path cut at each separator.
  for (std::size_t i = 1; i <= length; ++i) {
    if (i < length && !platform::IsSeparator(partial[i])) continue;
    if (platform::IsDriveEnd(partial, i)) continue;
    const char kept = partial[i];
    partial[i] = '\0';
    if (const int error = platform::MakeFolder(partial); error != 0 && error != EEXIST) return error;
    if (const int state = platform::FolderState(partial); state != 0) return state;
    partial[i] = kept;
  }
  return 0;
}

}  // namespace rt
