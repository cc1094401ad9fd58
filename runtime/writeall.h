// Putting bytes out to descriptors, for the console and the files alike: the
// one write loop, closing, and opening a file that the user names for
// output.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/status.h"

namespace rt {

// Writes all of `bytes` to `fd`, going on after a short write, after a write
// interrupted by a signal and, on a descriptor in non-blocking mode (a pipe
// or terminal shared with a program that set it so), after waiting for room.
// On Windows, bytes for a console are UTF-8 text, shown as such whatever the
// console's code page. Returns the system's error of the write that failed,
// or none.
[[nodiscard]] SystemError WriteAll(int fd, std::string_view bytes);

#ifndef _WIN32
// One read of at most `size` bytes from `fd`, made again when a signal cuts
// it short: the bytes read (0 at the end of the input), or the system's
// error number (EAGAIN for a non-blocking descriptor with nothing to read
// yet, which is the caller's to wait for as it must).
struct ReadResult {
  std::size_t bytes = 0;
  int error = 0;
};
ReadResult ReadOnce(int fd, char* buffer, std::size_t size);
#endif

// Creates the file `name` empty for writing, truncating one that exists, and
// gives its descriptor in `fd`. Returns the runtime's error code of the
// failure (path not found, too many open files, access denied and so on),
// or none: what the I/O check of a result file's creation takes.
[[nodiscard]] ErrorCode CreateEmptyFile(const char* name, int& fd);

// Creates the file `name` for writing only when nothing of that name exists,
// never through a symbolic link (O_CREAT | O_EXCL | O_NOFOLLOW, permissions
// 0666 under the umask), and gives its descriptor in `fd`. Returns the
// system's error (EEXIST when the name is taken), or none: for a file of
// one's own under a name of one's own, renamed into place when complete.
[[nodiscard]] SystemError CreateNewFile(const char* name, int& fd);

// Makes what was written to `fd` reach the disk before it returns (fsync).
[[nodiscard]] SystemError SyncDescriptor(int fd);

// Makes the names the folder holds reach the disk (a rename, a removal),
// as fsync of the folder does; "" is the current folder. On Windows,
// which keeps no such order to ask for, it does nothing.
[[nodiscard]] SystemError SyncFolder(const char* folder);

// Closes `fd`. A close interrupted by a signal counts as done: on Linux the
// descriptor is released and what was written has gone to the file before
// the interruption can come, so it is neither retried nor a failure.
[[nodiscard]] SystemError CloseDescriptor(int fd);

// A file the user names for output (a picture, a log), opened so that no
// fault loses anything this run did not make:
// - a path that does not exist is created (`created`);
// - an existing regular file is truncated in place, to be replaced by what
//   is written; it keeps its owner, permissions and links, and a symbolic
//   link leads to it as before;
// - anything else that exists (a device, a pipe) is written to as it is,
//   never truncated or removed; a pipe without a reader is refused (ENXIO)
//   rather than waited for.
struct OutputFile {
  int fd = -1;
  bool created = false;
  // What the file is, whatever its name: device and inode numbers, or on
  // Windows the volume's serial number and the file's index.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};
// `file.fd` is open only when no error is returned.
[[nodiscard]] SystemError OpenOutputFile(const char* path, OutputFile& file);
// After a failed write of something worthless in part: removes the file at
// `path` if this run created it and the path still names that file.
// Anything else is left as it is.
void RemoveIfCreated(const char* path, const OutputFile& file);

// Whether output to one of two paths (opened as OpenOutputFile opens it)
// would overwrite output to the other: they lead to the same existing
// regular file (device and inode, or on Windows the volume and file index,
// so also through a symbolic or hard link), or to the same name in the same
// folder for a file yet to be made. A device or a pipe holds nothing to
// overwrite: two names of one are not the same file here.
bool SameFile(const char* a, const char* b);

// Writes `bytes` as the whole of the file at `path`, opened as
// OpenOutputFile opens it, and closes it; after a failure a file this call
// created is removed again.
[[nodiscard]] inline SystemError WriteOutputFile(const char* path, std::string_view bytes) {
  OutputFile file;
  if (const SystemError error = OpenOutputFile(path, file)) return error;
  SystemError error = WriteAll(file.fd, bytes);
  const SystemError closed = CloseDescriptor(file.fd);
  if (!error) error = closed;
  if (error) RemoveIfCreated(path, file);
  return error;
}

}  // namespace rt
