// An X server of a test's own (Xvfb), for the tests that open windows: on
// the first free display number, told by the server itself.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace testsupport {

// The server runs from construction to the end of its scope, or to Kill
// (a display that goes away).
class Xvfb {
 public:
  // Starts `program` (Xvfb's path); Display() is empty when it did not start.
  explicit Xvfb(const char* program) {
    int ends[2];
    const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (pipe2(ends, O_CLOEXEC) != 0 || null_fd < 0) return;
    const std::string told = std::to_string(ends[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], ends[1]);  // kept open across exec
    posix_spawn_file_actions_adddup2(&actions, null_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, null_fd, STDERR_FILENO);
    const char* argv[] = {program,      "-displayfd", told.c_str(), "-screen", "0",
                          "800x600x24", "-nolisten",  "tcp",        nullptr};
    if (posix_spawn(&pid_, program, &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    close(null_fd);
    // The display number and a line end, once the server takes clients.
    pollfd told_fd{ends[0], POLLIN, 0};
    char number[16] = {};
    std::size_t got = 0;
    while (pid_ > 0 && got + 1 < sizeof number && poll(&told_fd, 1, 20'000) > 0) {
      const ssize_t n = read(ends[0], number + got, sizeof number - 1 - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
      if (std::string_view(number, got).find('\n') != std::string_view::npos) {
        display_ = ":" + std::string(number, std::string_view(number, got).find('\n'));
        break;
      }
    }
    close(ends[0]);
  }
  ~Xvfb() { Kill(); }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  const std::string& Display() const { return display_; }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace testsupport
