// What the points file needs of each platform (datafile_posix.cpp,
// datafile_win.cpp): opening a file for reading. Reading a descriptor is
// DescriptorSource::Read, defined there too.
#pragma once

namespace datafile::platform {

// The descriptor of standard input.
inline constexpr int kStandardInput = 0;

// Opens the file at `name` for reading and gives its descriptor in `fd`.
// Returns 0, or the system's error number (an errno value on every
// platform), with fd -1; a directory gives EISDIR.
[[nodiscard]] int OpenForReading(const char* name, int& fd);

}  // namespace datafile::platform
