// Opening and reading the points file on Windows: CRT descriptors over
// Windows handles, read with ReadFile, so that no text-mode translation
// touches the bytes.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>

#include "datafile/datafile.h"
#include "datafile/platform.h"
#include "runtime/win32.h"

namespace datafile {

namespace platform {

int OpenForReading(const char* name, int& fd) {
  fd = -1;
  const HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A folder cannot be opened as a file: Windows says access denied.
    if (error == ERROR_ACCESS_DENIED) {
      const DWORD attributes = GetFileAttributesA(name);
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
    }
    return rt::win32::ErrnoFromWin32(error).number;
  }
  fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return EMFILE;
  }
  return 0;
}

}  // namespace platform

std::size_t DescriptorSource::Read(char* buffer, std::size_t size, int& error) {
  const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  // -1: not open; -2: a standard descriptor the process was never given.
  if (reinterpret_cast<intptr_t>(h) <= 0) {
    error = EBADF;
    return 0;
  }
  DWORD n = 0;
  if (!ReadFile(h, buffer, static_cast<DWORD>(size), &n, nullptr)) {
    const DWORD e = GetLastError();
    // The writer of a pipe has gone: the end of the input.
    if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return 0;
    error = rt::win32::ErrnoFromWin32(e).number;
    return 0;
  }
  return n;
}

}  // namespace datafile
