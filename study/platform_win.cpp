/*
 * Gives the study the same platform calls through Win32 and the C runtime. Ctrl+C and Ctrl+Break
 * are recorded in a flag that StopSignal reads, until ReleaseStopSignals restores the default
 * action. Scratch files rely on a delete-on-close flag, so they keep a name while open and need
 * one that is free.
 */
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "runtime/win32.h"
#include "study/platform.h"

namespace study {
namespace {

constexpr int kExitInterrupted = 128 + SIGINT;
volatile std::sig_atomic_t g_stop_signal = 0;

void OnStop(int signal) {
  if (g_stop_signal == 0) g_stop_signal = signal;
  // The C runtime takes the handler back after each signal.
  std::signal(signal, OnStop);
}

}  // namespace

int UsableCpus() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  // A zero mask counts as one CPU, so the result is at least 1; a mask of 0xF gives 4.
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
  return std::popcount(static_cast<unsigned long long>(process));
}

bool StandardErrorIsTerminal() { return rt::win32::IsConsole(GetStdHandle(STD_ERROR_HANDLE)); }

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  // Both edges are inclusive: Left 0 and Right 119 make 120 columns.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void CatchStopSignals() {
  g_stop_signal = 0;
  std::signal(SIGINT, OnStop);
  std::signal(SIGBREAK, OnStop);
}

void ReleaseStopSignals() {
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGBREAK, SIG_DFL);
}

int StopSignal() { return g_stop_signal; }

// Windows has no signal masks, and the C runtime runs the Ctrl+C handler on a thread of its own,
// so no worker needs shielding.
void BlockStopSignals() {}
void UnblockStopSignals() {}

// Ends at once, without static destructors or atexit handlers, and with the same status whichever
// signal is passed.
void EndBySignal(int) { std::_Exit(kExitInterrupted); }

std::FILE* OpenScratchFile(const std::string& folder, rt::SystemError& error) {
  static unsigned made = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name =
        folder + "\\.replicas-values-" + std::to_string(ProcessId()) + "-" + std::to_string(made++);
    // Deleted by the system when its last handle closes.
    const int fd = _open(name.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
      error = {errno};
      // Only a taken name is worth another try, which uses the next number; a missing folder, say,
      // fails the same way under every name. After 100 taken names the caller gets null with
      // EEXIST in `error`.
      if (errno == EEXIST) continue;
      return nullptr;
    }
    std::FILE* file = _fdopen(fd, "w+b");
    if (file == nullptr) {
      error = {errno};
      _close(fd);
    }
    return file;
  }
  return nullptr;
}

std::string TemporaryFolder() {
  char folder[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof folder, folder);
  // A length beyond the buffer is the size needed, not a path that was stored.
  if (length == 0 || length > MAX_PATH) return ".";
  std::string path(folder, length);
  // OpenScratchFile adds its own backslash, so a trailing one goes.
  if (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

rt::SystemError PutInPlace(const std::string& from, const std::string& to) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
  return rt::win32::ErrnoFromWin32(GetLastError());
}

void RemoveFile(const std::string& path) { DeleteFileA(path.c_str()); }

int ProcessId() { return _getpid(); }

}  // namespace study
