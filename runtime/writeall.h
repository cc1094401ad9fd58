// Putting bytes out to descriptors, for the console and the files alike: the
// one write loop, and closing.
#pragma once

#include <string_view>

namespace rt {

// Writes all of `bytes` to `fd`, going on after a short write, after a write
// interrupted by a signal and, on a descriptor in non-blocking mode (a pipe
// or terminal shared with a program that set it so), after waiting for room.
// Returns 0, or the system's error number of the write that failed.
int WriteAll(int fd, std::string_view bytes);

// Closes `fd`. A close interrupted by a signal counts as done: on Linux the
// descriptor is released and what was written has gone to the file before
// the interruption can come, so it is neither retried nor a failure.
// Returns 0 or the system's error number.
int CloseDescriptor(int fd);

}  // namespace rt
