// The one loop that puts bytes out to a descriptor, for the console and the
// files alike.
#pragma once

#include <string_view>

namespace rt {

// Writes all of `bytes` to `fd`, going on after a short write, after a write
// interrupted by a signal and, on a descriptor in non-blocking mode (a pipe
// or terminal shared with a program that set it so), after waiting for room.
// Returns 0, or the system's error number of the write that failed.
int WriteAll(int fd, std::string_view bytes);

}  // namespace rt
