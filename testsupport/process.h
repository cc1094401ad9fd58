// Running the real programs from end-to-end tests: a temporary working
// directory, an explicit environment, and the bytes of standard output and
// standard error. On Windows (process_win.cpp) a program gets the test's own
// environment with RunOptions::env on top, and the non-blocking kinds, the
// broken pipe and the file-size limit are not there.
#pragma once

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A fresh directory, removed with everything in it at the end of its scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // The names of the entries in the directory.
  std::vector<std::string> Entries() const;

 private:
  std::string path_;
};

enum class Stdin {
  kEmpty,
  kClosed,
  kText,
  // A pipe whose reading end is in non-blocking mode, empty at the start;
  // RunOptions::stdin_text is written into it (and the pipe closed) once
  // RunOptions::delay has passed.
  kNonBlockingPipe,
};

enum class Stdout {
  kFile,        // captured through a file
  kPipe,        // captured through a pipe
  kBrokenPipe,  // a pipe whose reading end is closed before the program starts
  kClosed,      // no standard output at all
  kPath,        // written to RunOptions::stdout_path (/dev/full, say), not captured
  // A pipe in non-blocking mode, full to the brim when the program starts;
  // it is read from only once RunOptions::delay has passed. The bytes that
  // filled it are not part of RunResult::out.
  kFullNonBlockingPipe,
};

struct RunOptions {
  std::vector<std::string> args;  // the arguments after the program's name
  std::string cwd;                // working directory of the program
  std::vector<std::string> env;   // the environment, "NAME=value"; the sanitizers' own settings are added
  Stdin stdin_kind = Stdin::kEmpty;
  std::string stdin_text;  // for Stdin::kText
  Stdout stdout_kind = Stdout::kFile;
  std::string stdout_path;             // for Stdout::kPath
  std::chrono::milliseconds delay{0};  // for Stdin::kNonBlockingPipe and Stdout::kFullNonBlockingPipe
  std::uint64_t file_size_limit = 0;   // the largest file the program may write, in bytes (ulimit -f); 0 for none
};

struct RunResult {
  int exit_code = -1;  // -1 when the program did not exit normally
  int signal = 0;      // the signal that ended it, if one did
  std::string out;
  std::string err;
  bool running_after_delay = false;  // the program had not ended when RunOptions::delay had passed
};

// A program still running after this long is killed, so no test can hang.
inline constexpr unsigned kRunTimeLimitSeconds = 60;

// Runs the program and waits for it (at most kRunTimeLimitSeconds).
RunResult Run(const std::string& program, const RunOptions& options);

std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

}  // namespace testsupport
