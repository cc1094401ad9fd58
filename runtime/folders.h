// Folders the user names for a program's output.
#pragma once

namespace rt {

// Makes the folder `path` and any parents that are missing, as `mkdir -p`
// does. Returns 0 when the folder exists afterwards, or the system's error
// number (an errno value on every platform): ENOTDIR when `path`, or a
// parent of it, names something that is not a folder.
int MakeFolders(const char* path);

}  // namespace rt
