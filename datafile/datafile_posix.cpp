// Opening and reading the points file on POSIX systems.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "datafile/datafile.h"
#include "datafile/platform.h"
#include "runtime/writeall.h"

namespace datafile {

namespace platform {

int OpenForReading(const char* name, int& fd) {
  // A FIFO's open waits for a writer, and a signal may cut the wait short.
  do {
    fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  struct stat st {};
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (S_ISDIR(st.st_mode)) {
    error = EISDIR;
  }
  if (error != 0) {
    ::close(fd);
    fd = -1;
  }
  return error;
}

}  // namespace platform

std::size_t DescriptorSource::Read(char* buffer, std::size_t size, int& error) {
  for (;;) {
    const rt::ReadResult read = rt::ReadOnce(fd_, buffer, size);
    if (read.error == 0) return read.bytes;
    if (read.error == EAGAIN) {
      // A standard input left in non-blocking mode by another program:
      // wait until it has bytes or has ended, then read again.
      pollfd pfd{fd_, POLLIN, 0};
      while (::poll(&pfd, 1, -1) < 0) {
        if (errno != EINTR) {
          error = errno;
          return 0;
        }
      }
      continue;
    }
    error = read.error;
    return 0;
  }
}

}  // namespace datafile
