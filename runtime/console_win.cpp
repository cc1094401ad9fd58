// The console on Windows: the standard handles.
//
// Standard output that is a console gets the text as UTF-16
// (WriteConsoleW), so that it reads right whatever the console's code page;
// a console whose output code page is 866 gets the bytes unchanged. A
// redirected standard output gets UTF-8, as on other systems. Nothing is
// translated on the way: a line end is CR LF because the text says so.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstddef>
#include <cstring>

#include "runtime/console.h"
#include "runtime/console_platform.h"
#include "runtime/runerror.h"
#include "runtime/win32.h"
#include "runtime/writeall.h"

namespace rt::console {
namespace {

bool g_stdout_closed = false;
bool g_stdin_closed = false;

constexpr unsigned kCodePage866 = 866;
constexpr DWORD kHookIntervalMs = 15;
// The final line is read from a file or a console this many bytes at a time.
constexpr DWORD kReadChunkSize = 512;

constexpr DWORD kStandardHandles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

HANDLE StandardHandle(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// The C runtime gives -1 for a descriptor that is not open and -2 for a
// standard one that the process was started without; a null handle is none
// either.
bool IsOpen(HANDLE h) { return reinterpret_cast<intptr_t>(h) > 0; }

// Binds a standard descriptor that has no handle (a program started without
// one) to NUL, so that no file the program opens can take its place.
void BindToNul(int fd) {
  const int nul = _open("NUL", (fd == 0 ? _O_RDONLY : _O_WRONLY) | _O_BINARY);
  if (nul < 0) return;
  if (nul != fd) {
    _dup2(nul, fd);
    _close(nul);
  }
  SetStdHandle(kStandardHandles[fd], StandardHandle(fd));
}

// Waits until standard input has something to read, servicing the wait
// hook every kHookIntervalMs; false when the hook ended the wait. Handles
// that cannot be waited on (a pipe, a file) are read at once.
bool WaitForInput(HANDLE in, InputWaitHook* hook) {
  if (hook == nullptr) return true;
  for (;;) {
    if (hook->Service()) return false;
    if (!win32::IsConsole(in)) return true;
    if (WaitForSingleObject(in, kHookIntervalMs) == WAIT_OBJECT_0) return true;
  }
}

}  // namespace

namespace platform {
SystemError WriteStandard(int fd, std::string_view bytes) {
  if (fd == kStdout && g_stdout_closed) return {EBADF};
  // Code page 866 text for a code page 866 console goes out as it is; all
  // else is UTF-8 (WriteAll turns it into UTF-16 for a console).
  if (fd == kStdout && OutputEncoding() == Encoding::kCp866) return win32::WriteBytes(StandardHandle(fd), bytes);
  return WriteAll(fd, bytes);
}
}  // namespace platform

void Start() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (!IsOpen(StandardHandle(fd))) {
      BindToNul(fd);
      // Nothing written to a closed standard output reaches anyone: such
      // writes still fail, although the descriptor now leads to NUL.
      if (fd == kStdout) g_stdout_closed = true;
      if (fd == 0) g_stdin_closed = true;
    }
    _setmode(fd, _O_BINARY);
  }
  const HANDLE out = StandardHandle(kStdout);
  SetOutputEncoding(win32::IsConsole(out) && GetConsoleOutputCP() == kCodePage866 ? Encoding::kCp866 : Encoding::kUtf8);
}

bool InputWasClosed() { return g_stdin_closed; }

bool InputIsTerminal() { return win32::IsConsole(StandardHandle(0)); }

ErrorCode ReadLine() {
  const HANDLE in = StandardHandle(0);
  if (!IsOpen(in)) return {};  // a closed standard input has no more lines
  // The line and not a byte more: what follows it stays for whoever reads
  // standard input next. A file is read ahead and its position put back
  // after the line end; a pipe is read a byte at a time; a console gives a
  // line at most in one read.
  const DWORD type = GetFileType(in);
  char buf[kReadChunkSize];
  const DWORD chunk = type == FILE_TYPE_PIPE ? 1 : sizeof buf;
  for (;;) {
    if (!WaitForInput(in, platform::WaitHook())) return {};
    DWORD n = 0;
    if (!ReadFile(in, buf, chunk, &n, nullptr)) {
      const DWORD error = GetLastError();
      // The writer of a pipe has gone: the end of input.
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {};
      return kErrorDiskRead;
    }
    if (n == 0) return {};
    if (const void* end = std::memchr(buf, '\n', n)) {
      const auto after = static_cast<const char*>(end) + 1 - buf;
      if (type == FILE_TYPE_DISK && after < static_cast<std::ptrdiff_t>(n)) {
        LARGE_INTEGER back{};
        back.QuadPart = after - static_cast<std::ptrdiff_t>(n);
        SetFilePointerEx(in, back, nullptr, FILE_CURRENT);
      }
      return {};
    }
  }
}

}  // namespace rt::console
