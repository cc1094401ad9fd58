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

 private:
  std::string path_;
};

enum class Stdin { kEmpty, kClosed, kText };

struct RunOptions {
  std::string cwd;                  // working directory of the program
  std::vector<std::string> env;     // the whole environment, "NAME=value"
  Stdin stdin_kind = Stdin::kEmpty;
  std::string stdin_text;           // for Stdin::kText
  std::string stdout_path;          // write standard output here instead of capturing it
};

struct RunResult {
  int exit_code = -1;  // -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs the program and waits for it; a program still running after a minute
// is killed, so no test can hang.
RunResult Run(const std::string& program, const RunOptions& options);

std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

}  // namespace testsupport
