/*
 * Runs a program as a child process with chosen standard streams and collects its output, error
 * text and way of ending. Run keeps the stream files in a TempDir that lives until it returns, and
 * sets up pipes, arguments and environment before the fork. The child puts its descriptors on 0 to
 * 2 and executes the program; the parent then closes its copies of the child's pipe ends, feeds
 * input, drains output and waits, in that order.
 */
#include "testsupport/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace testsupport {

TempDir::TempDir() {
  char tmpl[] = "/tmp/suite_test.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  const std::string cmd = "rm -rf '" + path_ + "'";
  [[maybe_unused]] const int rc = std::system(cmd.c_str());
}

// Names come in directory order, unsorted; a directory that cannot be opened gives an empty list.
std::vector<std::string> TempDir::Entries() const {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path_.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  return names;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

namespace {

// Reads to end of file, which a pipe reaches only once every write end is closed. A read error
// also ends the data.
std::string ReadAll(int fd) {
  std::string data;
  constexpr std::size_t kChunk = 4096;  // one page at a time
  char buf[kChunk];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data;
}

// Makes a descriptor non-blocking.
void SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) throw std::runtime_error("fcntl failed");
}

// Fills a non-blocking pipe until it takes no more; returns the byte count.
std::size_t FillPipe(int fd) {
  constexpr std::size_t kChunk = 4096;
  const std::string filler(kChunk, '#');
  std::size_t filled = 0;
  for (;;) {
    // With a 65536-byte pipe, 16 writes succeed and the next gives EAGAIN, so 65536 is returned.
    const ssize_t n = ::write(fd, filler.data(), filler.size());
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      return filled;
    } else if (!(n < 0 && errno == EINTR)) {
      throw std::runtime_error("filling the pipe failed");
    }
  }
}

}  // namespace

RunResult Run(const std::string& program, const RunOptions& options) {
  const TempDir io;
  const std::string in_path = io / "stdin";
  const std::string out_path = io / "stdout";
  const std::string err_path = io / "stderr";
  {
    // Created even without text, so that the child can open it and meets end of file at once. The
    // block closes the stream, and so flushes it, before the fork.
    std::ofstream in(in_path, std::ios::binary);
    if (options.stdin_kind == Stdin::kText) in << options.stdin_text;
  }
  // The child gets these variables and the sanitizer options below, not the rest of this process's
  // environment.
  std::vector<std::string> env = options.env;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // These pointers borrow from env, which must not change from here on.
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int pipe_fds[2] = {-1, -1};
  const bool piped = options.stdout_kind == Stdout::kPipe || options.stdout_kind == Stdout::kBrokenPipe ||
                     options.stdout_kind == Stdout::kFullNonBlockingPipe;
  // O_CLOEXEC drops the original descriptors at execve, while the copies made by dup2 stay open.
  if (piped && ::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (options.stdout_kind == Stdout::kBrokenPipe) {
    ::close(pipe_fds[0]);
    pipe_fds[0] = -1;
  }
  std::size_t filler = 0;
  if (options.stdout_kind == Stdout::kFullNonBlockingPipe) {
    SetNonBlocking(pipe_fds[1]);
    filler = FillPipe(pipe_fds[1]);
  }
  int in_fds[2] = {-1, -1};
  if (options.stdin_kind == Stdin::kNonBlockingPipe) {
    if (::pipe2(in_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    SetNonBlocking(in_fds[0]);
  }

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Exit code 126 means the set-up failed, 127 that execve did. Changing directory first makes a
    // relative stdout_path or program path count from cwd.
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    const int in = options.stdin_kind == Stdin::kNonBlockingPipe ? in_fds[0] : ::open(in_path.c_str(), O_RDONLY);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int out = -1;
    switch (options.stdout_kind) {
      case Stdout::kFile:
        out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        break;
      case Stdout::kPath:
        out = ::open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        break;
      case Stdout::kPipe:
      case Stdout::kBrokenPipe:
      case Stdout::kFullNonBlockingPipe:
        out = pipe_fds[1];
        break;
      case Stdout::kClosed:
        out = ::open("/dev/null", O_WRONLY);  // closed again below
        break;
    }
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // Closed only after all the opens, so that none of them can be given the freed number.
    if (options.stdin_kind == Stdin::kClosed) ::close(0);
    if (options.stdout_kind == Stdout::kClosed) ::close(1);
    if (options.file_size_limit != 0) {
      const rlimit limit{options.file_size_limit, options.file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    ::alarm(kRunTimeLimitSeconds);  // its default action ends the program
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  // Without this, ReadAll below would wait forever for the end of the output.
  if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
  if (in_fds[0] >= 0) ::close(in_fds[0]);
  RunResult result;
  int status = 0;
  bool ended = false;
  const auto wait = [&](int flags) {
    pid_t got;
    while ((got = ::waitpid(pid, &status, flags)) < 0) {
      if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    // With WNOHANG, waitpid gives 0 while the child runs, which leaves ended false.
    ended = got == pid;
  };
  if (options.delay.count() > 0) {
    std::this_thread::sleep_for(options.delay);
    wait(WNOHANG);
    result.running_after_delay = !ended;
  }
  if (in_fds[1] >= 0) {
    // Only to a program still running: a pipe with no reader left would end
    // this process with SIGPIPE.
    const std::string& text = options.stdin_text;
    if (!ended && ::write(in_fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      throw std::runtime_error("writing standard input failed");
    ::close(in_fds[1]);
  }
  if (pipe_fds[0] >= 0) {
    // Drained before the final wait, since a program blocked on a full pipe would not end. The
    // filler went in first, so cutting that many bytes leaves the program's own output.
    result.out = ReadAll(pipe_fds[0]).substr(filler);
    ::close(pipe_fds[0]);
  }
  // A child already reaped after the delay must not be waited for again: waitpid would fail.
  if (!ended) wait(0);
  // A program ended by the alarm gives exit_code -1 and signal SIGALRM.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (options.stdout_kind == Stdout::kFile) result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  return result;
}

}  // namespace testsupport
