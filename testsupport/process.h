// Running the real programs from end-to-end tests: a temporary working
// directory, an explicit environment, and the bytes of standard output and
// standard error.
#pragma once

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

enum class Stdin { kEmpty, kClosed, kText };

enum class Stdout {
  kFile,        // captured through a file
  kPipe,        // captured through a pipe
  kBrokenPipe,  // a pipe whose reading end is closed before the program starts
  kClosed,      // no standard output at all
  kPath,        // written to RunOptions::stdout_path (/dev/full, say), not captured
};

struct RunOptions {
  std::string cwd;               // working directory of the program
  std::vector<std::string> env;  // the environment, "NAME=value"; the sanitizers' own settings are added
  Stdin stdin_kind = Stdin::kEmpty;
  std::string stdin_text;        // for Stdin::kText
  Stdout stdout_kind = Stdout::kFile;
  std::string stdout_path;       // for Stdout::kPath
  std::vector<std::string> args; // the arguments after the program's name
};

struct RunResult {
  int exit_code = -1;  // -1 when the program did not exit normally
  int signal = 0;      // the signal that ended it, if one did
  std::string out;
  std::string err;
};

// Runs the program and waits for it; a program still running after a minute
// is killed, so no test can hang.
RunResult Run(const std::string& program, const RunOptions& options);

std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

}  // namespace testsupport
