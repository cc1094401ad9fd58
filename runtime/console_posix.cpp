// The console on POSIX systems: descriptors 0, 1 and 2.
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "runtime/console.h"
#include "runtime/console_platform.h"
#include "runtime/environment.h"
#include "runtime/runerror.h"
#include "runtime/writeall.h"

namespace rt::console {
namespace {

bool g_stdout_closed = false;
bool g_stdin_closed = false;

constexpr int kHookIntervalMs = 15;
// The final line is read from a regular file this many bytes at a time.
constexpr std::size_t kReadChunkSize = 512;

// The character set the locale names: LC_ALL, else LC_CTYPE, else LANG, as
// in "ru_RU.CP866" or "ru_RU.ibm866@euro". Read from the environment rather
// than by loading the locale, which costs more than the rest of a start.
bool LocaleCharsetIsCp866() {
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    name = EnvSetting(variable);
    if (name != nullptr) break;
  }
  if (name == nullptr) return false;
  const char* dot = std::strchr(name, '.');
  if (dot == nullptr) return false;
  const std::string_view rest(dot + 1);
  const std::string_view charset = rest.substr(0, rest.find('@'));
  for (const std::string_view cp866 : {"CP866", "IBM866"}) {
    if (charset.size() == cp866.size() && strncasecmp(charset.data(), cp866.data(), cp866.size()) == 0) {
      return true;
    }
  }
  return false;
}

// How a wait for standard input ended.
enum class Waited { kReadable, kWaitEnded, kFailed };

// Waits until standard input has something to read (a line, end of input,
// an error). While a hook is installed it is serviced every kHookIntervalMs
// and may end the wait; a closed standard input has no more lines either.
Waited WaitForInput() {
  InputWaitHook* const hook = platform::WaitHook();
  for (;;) {
    if (hook != nullptr && hook->Service()) return Waited::kWaitEnded;
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, hook != nullptr ? kHookIntervalMs : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Waited::kFailed;
    }
    if (ready == 0) continue;
    return (pfd.revents & POLLNVAL) != 0 ? Waited::kWaitEnded : Waited::kReadable;
  }
}

}  // namespace

namespace platform {
SystemError WriteStandard(int fd, std::string_view bytes) {
  if (fd == STDOUT_FILENO && g_stdout_closed) return {EBADF};
  return WriteAll(fd, bytes);
}
}  // namespace platform

void Start() {
  // A reader that has gone away is a failed write (101) like any other, not
  // a signal that kills the program.
  std::signal(SIGPIPE, SIG_IGN);
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null_fd >= 0 && null_fd != fd) {
        ::dup2(null_fd, fd);
        ::close(null_fd);
      }
      // Nothing written to a closed standard output reaches anyone: such
      // writes still fail, although the descriptor now leads nowhere.
      if (fd == STDOUT_FILENO) g_stdout_closed = true;
      if (fd == 0) g_stdin_closed = true;
    }
  }
  // The process itself stays in the "C" locale, so that no number or text
  // conversion depends on the user's settings.
  SetOutputEncoding(LocaleCharsetIsCp866() ? Encoding::kCp866 : Encoding::kUtf8);
}

bool InputWasClosed() { return g_stdin_closed; }

bool InputIsTerminal() { return ::isatty(STDIN_FILENO) != 0; }

ErrorCode ReadLine() {
  // The line and not a byte more: what follows it stays for whoever reads
  // standard input next. A regular file is read ahead and the offset put
  // back after the line end; anything else (a pipe, a terminal) is read a
  // byte at a time, each read waiting in the system until there is one.
  struct stat st {};
  const bool regular = ::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode);
  char buf[kReadChunkSize];
  const std::size_t chunk = regular ? sizeof buf : 1;
  // A blocking standard input is read at once. With a hook to service, or
  // once a read has found a non-blocking one empty, each read waits first.
  bool non_blocking = false;
  for (;;) {
    if (non_blocking || platform::WaitHook() != nullptr) {
      const Waited waited = WaitForInput();
      if (waited == Waited::kFailed) return kErrorDiskRead;
      if (waited == Waited::kWaitEnded) return {};
    }
    const ReadResult read = ReadOnce(STDIN_FILENO, buf, chunk);
    if (read.error == EAGAIN) {  // nothing typed yet
      non_blocking = true;
      continue;
    }
    if (read.error == EBADF) return {};  // a closed standard input has no more lines
    if (read.error != 0) return kErrorDiskRead;
    const auto n = static_cast<ssize_t>(read.bytes);
    if (n == 0) return {};
    if (const void* end = std::memchr(buf, '\n', static_cast<std::size_t>(n))) {
      const auto after = static_cast<const char*>(end) + 1 - buf;
      if (after < n) ::lseek(STDIN_FILENO, after - n, SEEK_CUR);
      return {};
    }
  }
}

}  // namespace rt::console
