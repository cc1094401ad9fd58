#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include "runtime/textbuffer.h"
#include "runtime/textfile.h"
#include "runtime/writeall.h"

namespace rt {
namespace {

// Waits until `fd` takes more bytes. Whatever the wait ends on (room, or a
// reader gone), the next write tells.
SystemError WaitForRoom(int fd) {
  pollfd pfd{fd, POLLOUT, 0};
  while (::poll(&pfd, 1, -1) < 0) {
    if (errno != EINTR) return {errno};
  }
  return {};
}

}  // namespace

ReadResult ReadOnce(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return {static_cast<std::size_t>(n), 0};
    if (errno == EINTR) continue;
    return {0, errno == EWOULDBLOCK ? EAGAIN : errno};
  }
}

SystemError WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (const SystemError error = WaitForRoom(fd)) return error;
        continue;
      }
      return {errno};
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

ErrorCode CreateEmptyFile(const char* name, int& fd) {
  fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd < 0 ? ErrorCodeFromErrno({errno}, FileOperation::kCreate) : ErrorCode{};
}

SystemError CreateNewFile(const char* name, int& fd) {
  fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  return {fd < 0 ? errno : 0};
}

SystemError SyncDescriptor(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return {errno};
  }
  return {};
}

SystemError SyncFolder(const char* folder) {
  const int fd = ::open(*folder != '\0' ? folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {errno};
  SystemError error = SyncDescriptor(fd);
  // A file system that cannot sync a folder (some network ones) has no
  // order to keep: nothing is lost.
  if (error.number == EINVAL || error.number == ENOTSUP) error = {};
  ::close(fd);
  return error;
}

SystemError CloseDescriptor(int fd) {
  if (::close(fd) == 0 || errno == EINTR) return {};
  return {errno};
}

SystemError OpenOutputFile(const char* path, OutputFile& file) {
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
  if (fd < 0) return {errno};
  struct stat st {};
  SystemError error;
  const bool known = ::fstat(fd, &st) == 0;
  if (!known) {
    error = {errno};
  } else {
    file.device = st.st_dev;
    file.inode = st.st_ino;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) error = {errno};
  }
  if (error) {
    ::close(fd);
    if (known) {
      RemoveIfCreated(path, file);
    } else if (file.created) {
      // Its identity could not be read, but O_EXCL made it at the path
      // itself a moment ago: it is this run's.
      ::unlink(path);
    }
    file = {};
    return error;
  }
  file.fd = fd;
  return {};
}

void RemoveIfCreated(const char* path, const OutputFile& file) {
  if (!file.created) return;
  // A file created here was created at the path itself, never through a
  // symbolic link; lstat sees whether the name still leads to it.
  struct stat st {};
  if (::lstat(path, &st) == 0 && st.st_dev == file.device && st.st_ino == file.inode) ::unlink(path);
}

namespace {

using Path = TextBuffer<PATH_MAX - 1>;

// Where a path leads for output: the file itself when it exists, otherwise
// its folder and its last name, after the symbolic links that lead on to a
// file yet to be made.
struct Place {
  bool exists = false;
  bool regular = false;  // an existing regular file
  dev_t device = 0;
  ino_t inode = 0;
  Path name;  // the last name, for a file yet to be made
};

// The path of a file yet to be made below a folder that exists, "." and
// empty components left out and "name/.." taken away: nothing on it exists,
// so nothing on it is a link. False for a path that leaves the folder.
bool NormalName(std::string_view rest, Path& name) {
  name.Clear();
  while (!rest.empty()) {
    const std::size_t slash = std::min(rest.find('/'), rest.size());
    const std::string_view part = rest.substr(0, slash);
    rest.remove_prefix(std::min(slash + 1, rest.size()));
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      const std::string_view kept = name.View();
      if (kept.empty()) return false;
      const std::size_t up = kept.rfind('/');
      const Path shorter(kept.substr(0, up == std::string_view::npos ? 0 : up));
      name = shorter;
      continue;
    }
    if (!name.IsEmpty()) name.Append('/');
    if (name.Room() < part.size()) return false;
    name.Append(part);
  }
  return !name.IsEmpty();
}

bool PlaceOf(const char* path, Place& place) {
  Path at;
  if (!at.Assign(path)) return false;
  constexpr int kMostLinks = 40;  // as many as the system follows itself
  for (int links = 0; links <= kMostLinks; ++links) {
    struct stat st {};
    if (::stat(at.CStr(), &st) == 0) {
      place.exists = true;
      place.regular = S_ISREG(st.st_mode);
      place.device = st.st_dev;
      place.inode = st.st_ino;
      return true;
    }
    const std::string_view whole = at.View();
    const std::size_t slash = whole.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? "." : slash == 0 ? "/" : whole.substr(0, slash);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(at.CStr(), target, sizeof target - 1);
    if (n <= 0) {
      // No file, and no link: the name in its folder, or in a folder yet to
      // be made, the rest of the path from the nearest folder that exists.
      // `existing` is "." or "/" or a start of `whole`.
      std::string_view existing = folder;
      Path folder_path;
      for (;;) {
        folder_path.Assign(existing);
        if (::stat(folder_path.CStr(), &st) == 0) break;
        if (existing == "." || existing == "/") return false;
        const std::size_t up = existing.rfind('/');
        existing = up == std::string_view::npos ? "." : up == 0 ? "/" : existing.substr(0, up);
      }
      const std::string_view rest = existing == "."   ? whole
                                    : existing == "/" ? whole.substr(1)
                                                      : whole.substr(existing.size() + 1);
      if (!S_ISDIR(st.st_mode) || !NormalName(rest, place.name)) return false;
      place.device = st.st_dev;
      place.inode = st.st_ino;
      return true;
    }
    // A link to a file yet to be made: on to its target, from the link's folder.
    const std::string_view link(target, static_cast<std::size_t>(n));
    const bool relative = link.front() != '/';
    if ((relative ? folder.size() + 1 : 0) + link.size() > Path::kCapacity) return false;
    Path next;
    if (relative) next.Append(folder).Append('/');
    next.Append(link);
    at = next;
  }
  return false;
}

}  // namespace

bool SameFile(const char* a, const char* b) {
  Place pa, pb;
  if (!PlaceOf(a, pa) || !PlaceOf(b, pb)) return std::strcmp(a, b) == 0;
  if ((pa.exists && !pa.regular) || (pb.exists && !pb.regular)) return false;
  return pa.exists == pb.exists && pa.device == pb.device && pa.inode == pb.inode && pa.name.View() == pb.name.View();
}

}  // namespace rt
