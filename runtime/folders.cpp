/*
 * Makes a path's folders from the top down, one platform call per level, and stops at the first
 * error.
 */
#include "runtime/folders.h"

#include <cerrno>
#include <cstring>

#include "runtime/folders_platform.h"

namespace rt {

SystemError MakeFolders(const char* path) {
  if (path[0] == '\0') return {ENOENT};
  char partial[4096];
  const std::size_t length = std::strlen(path);
  if (length >= sizeof partial) return {ENAMETOOLONG};
  std::memcpy(partial, path, length + 1);
  // Each parent in turn, from the first: the path cut at each separator.
  for (std::size_t i = 1; i <= length; ++i) {
    // "/a/b" is cut at 2 and 4; starting at 1 keeps the root from becoming an empty path.
    if (i < length && !platform::IsSeparator(partial[i])) continue;
    if (platform::IsDriveEnd(partial, i)) continue;
    const char kept = partial[i];
    partial[i] = '\0';
    if (const SystemError error = platform::MakeFolder(partial); error && error.number != EEXIST) return error;
    // EEXIST, let through above, may mean a plain file; here that becomes ENOTDIR.
    if (const SystemError state = platform::FolderState(partial)) return state;
    partial[i] = kept;
  }
  return {};
}

}  // namespace rt
