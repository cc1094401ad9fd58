#include "runtime/writeall.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/textfile.h"

namespace rt {
namespace {

// Waits until `fd` takes more bytes; returns 0 or the system's error number.
// Whatever the wait ends on (room, or a reader gone), the next write tells.
int WaitForRoom(int fd) {
  pollfd pfd{fd, POLLOUT, 0};
  while (::poll(&pfd, 1, -1) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (const int error = WaitForRoom(fd)) return error;
        continue;
      }
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int CreateEmptyFile(const char* name, int& fd) {
  fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd < 0 ? ErrorCodeFromErrno(errno, FileOperation::kCreate) : 0;
}

int CloseDescriptor(int fd) {
  if (::close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

int OpenOutputFile(const char* path, OutputFile& file) {
  file = {};
  // Non-blocking for the open alone, so that a pipe nobody reads fails at
  // once instead of holding the program; the writes that follow block.
  constexpr int kFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = ::open(path, kFlags | O_CREAT | O_EXCL, 0666);
  if (fd >= 0) {
    file.created = true;
  } else if (errno == EEXIST) {
    // O_TRUNC empties a regular file only; a device or a pipe is left as it is.
    fd = ::open(path, kFlags | O_TRUNC);
  }
  if (fd < 0) return errno;
  struct stat st {};
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else {
    file.device = st.st_dev;
    file.inode = st.st_ino;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
  }
  if (error != 0) {
    ::close(fd);
    RemoveIfCreated(path, file);
    file = {};
    return error;
  }
  file.fd = fd;
  return 0;
}

void RemoveIfCreated(const char* path, const OutputFile& file) {
  if (!file.created) return;
  // A file created here was created at the path itself, never through a
  // symbolic link; lstat sees whether the name still leads to it.
  struct stat st {};
  if (::lstat(path, &st) == 0 && st.st_dev == file.device && st.st_ino == file.inode) ::unlink(path);
}

}  // namespace rt
