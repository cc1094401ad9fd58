// Folders the user names for a program's output.
#pragma once

#include "runtime/status.h"

namespace rt {

// Makes the folder `path` and any parents that are missing, as `mkdir -p`
// does. Returns no error when the folder exists afterwards, otherwise the
// system's: ENOTDIR when `path`, or a parent of it, names something that is
// not a folder.
[[nodiscard]] SystemError MakeFolders(const char* path);

}  // namespace rt
