/*
 * Puts the study's platform calls on Linux system calls: CPU affinity, terminal width, scratch
 * files, renames and stop signals. A handler notes the first stop signal in one flag, and the
 * program learns of it by asking StopSignal. CatchStopSignals and ReleaseStopSignals work as a
 * pair through g_caught, which remembers the signals whose action was changed.
 */
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iterator>

#include "study/platform.h"

namespace study {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
volatile std::sig_atomic_t g_stop_signal = 0;
// Which of them this process catches: a signal that was ignored when the
// study started (nohup, a background job's SIGINT) stays ignored.
bool g_caught[std::size(kStopSignals)] = {};

// Runs in signal context, so it touches nothing but a sig_atomic_t. The first signal wins: SIGTERM
// after SIGINT leaves SIGINT recorded.
void OnStop(int signal) {
  if (g_stop_signal == 0) g_stop_signal = signal;
}

void Handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Slow reads and writes resume after the handler instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

void MaskStopSignals(int how) {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kStopSignals) sigaddset(&set, signal);
  pthread_sigmask(how, &set, nullptr);
}

}  // namespace

int UsableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int TerminalColumns() {
  winsize size{};
  return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

void CatchStopSignals() {
  // Cleared before a handler is installed; clearing afterwards could lose a signal that had just
  // come.
  g_stop_signal = 0;
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    struct sigaction before {};
    g_caught[i] = sigaction(kStopSignals[i], nullptr, &before) == 0 && before.sa_handler != SIG_IGN;
    if (g_caught[i]) Handle(kStopSignals[i], OnStop);
  }
}

void ReleaseStopSignals() {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    // Resetting a signal that was found ignored would let a hangup end a study run under nohup.
    if (g_caught[i]) Handle(kStopSignals[i], SIG_DFL);
    g_caught[i] = false;
  }
}

int StopSignal() { return g_stop_signal; }

void BlockStopSignals() { MaskStopSignals(SIG_BLOCK); }
void UnblockStopSignals() { MaskStopSignals(SIG_UNBLOCK); }

void EndBySignal(int signal) {
  Handle(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  // A blocked signal would stay pending after raise, and the process would end by the exit status
  // below instead of by the signal.
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  std::_Exit(128 + signal);  // a signal that does not end the process by default
}

std::FILE* OpenScratchFile(const std::string& folder, rt::SystemError& error) {
  std::string name = folder + "/.replicas-values-XXXXXX";
  // mkstemp writes the chosen name over the X's, so the string must be writable, and unlink then
  // gets the real name.
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    error = {errno};
    return nullptr;
  }
  // Unnamed from the start: nothing is left behind, even after SIGKILL.
  unlink(name.c_str());
  std::FILE* file = fdopen(fd, "w+b");
  if (file == nullptr) {
    // Saved before close, which may change errno.
    error = {errno};
    close(fd);
  }
  return file;
}

std::string TemporaryFolder() {
  const char* const folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

rt::SystemError PutInPlace(const std::string& from, const std::string& to) {
  return {std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno};
}

void RemoveFile(const std::string& path) { unlink(path.c_str()); }

int ProcessId() { return static_cast<int>(getpid()); }

}  // namespace study
