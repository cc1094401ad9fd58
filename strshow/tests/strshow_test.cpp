// Runs the built strshow as a user would and looks at the bytes it writes and
// the code it ends with. Every run gets an environment made here, standard
// input from /dev/null and an empty working directory of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const kReportLines[] = {
    "Test unit   <<< TEK_STR >>> ver.1.3",
    "s =aaBBccDDEEFF",
    "s1=aa**ccDDFF",
    "s2=AA**CCDDFF",
    "s3=",
    "",
    "empty(s1)=FALSE",
    "empty(s2)=FALSE",
    "empty(s3)=TRUE",
    "",
    "valw('-2')=65534",
    "vali('-2')=-2",
    "valr('-2')=-2.00000000000000E+0000",
    "valw('2')=2",
    "vali('2')=2",
    "valr('2')= 2.00000000000000E+0000",
    "",
    "s3=padl('123',10,' ')",
    "s3=       123",
    "s3=alltrim(s3)",
    "s3=123",
    "Split string : 'qwert: asdf'='qwert' + 'asdf'",
};

std::string ExpectedReport() {
  std::string report;
  for (const char* line : kReportLines) report += std::string(line) + "\r\n";
  return report;
}

// Where the program's standard output goes.
enum class Output {
  kPipe,
  kFile,
  kFullDevice,  // every write fails: no space left
  kBrokenPipe,  // a pipe whose reading end is already closed
};

const char* Name(Output o) {
  switch (o) {
    case Output::kPipe: return "pipe";
    case Output::kFile: return "file";
    case Output::kFullDevice: return "/dev/full";
    case Output::kBrokenPipe: return "broken pipe";
  }
  return "?";
}

struct RunResult {
  bool exited = false;
  int exit_code = -1;
  int signal = 0;
  std::string out, err;
  std::vector<std::string> files_left;  // in the working directory
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadAll(int fd) {
  std::string data;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data;
}

fs::path MakeTempDir(const char* tag) {
  std::string pattern = (fs::temp_directory_path() / (std::string("strshow_test_") + tag + ".XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
  return pattern;
}

// Runs strshow with exactly `env` (plus the sanitizers' own settings, when the
// suite runs under them) and standard output on `output`.
RunResult RunStrshow(const std::vector<std::string>& env, Output output) {
  RunResult run;
  const fs::path work = MakeTempDir("cwd");
  const fs::path capture = MakeTempDir("out");
  const fs::path out_path = capture / "stdout";
  const fs::path err_path = capture / "stderr";

  std::vector<std::string> env_strings = env;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env_strings.push_back(std::string(name) + "=" + value);
  }
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int pipe_fds[2] = {-1, -1};
  switch (output) {
    case Output::kPipe:
    case Output::kBrokenPipe:
      if (::pipe2(pipe_fds, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe: " << std::strerror(errno);
      posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
      if (output == Output::kBrokenPipe) {
        ::close(pipe_fds[0]);
        pipe_fds[0] = -1;
      }
      break;
    case Output::kFile:
      posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      break;
    case Output::kFullDevice:
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
      break;
  }

  char program[] = STRSHOW_PROGRAM;
  char* argv[] = {program, nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
  } else {
    if (pipe_fds[0] >= 0) run.out = ReadAll(pipe_fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exited = WIFEXITED(status);
    run.exit_code = run.exited ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  if (pipe_fds[0] >= 0) ::close(pipe_fds[0]);

  if (output == Output::kFile) run.out = ReadFile(out_path);
  run.err = ReadFile(err_path);
  for (const auto& entry : fs::directory_iterator(work)) run.files_left.push_back(entry.path().filename());
  fs::remove_all(work);
  fs::remove_all(capture);
  return run;
}

std::string Describe(const std::vector<std::string>& env, Output output) {
  std::ostringstream s;
  s << "env {";
  for (const auto& e : env) s << " " << e;
  s << " } stdout on " << Name(output);
  return s.str();
}

TEST(StrshowReport, IsTheTwentyTwoLinesWithCrLf) {
  struct Case {
    std::vector<std::string> env;
    Output output;
  };
  const Case cases[] = {
      {{}, Output::kPipe},
      {{}, Output::kFile},
      {{"87=Y"}, Output::kPipe},
      {{"87=Y", "LANG=C.UTF-8"}, Output::kFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.env, c.output));
    const RunResult run = RunStrshow(c.env, c.output);
    EXPECT_TRUE(run.exited) << "ended by signal " << run.signal;
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, ExpectedReport());
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.files_left.empty()) << "the program writes no files";
  }
}

TEST(StrshowWithoutCoprocessor, SaysSoAndEndsWith255) {
  // Any value of the entry named 87 other than Y means no coprocessor.
  for (const char* entry : {"87=N", "87=", "87=y", "87=YES"}) {
    SCOPED_TRACE(entry);
    const RunResult run = RunStrshow({entry}, Output::kPipe);
    EXPECT_TRUE(run.exited) << "ended by signal " << run.signal;
    EXPECT_EQ(run.exit_code, 255);
    EXPECT_EQ(run.out, "Numeric co-processor required\r\n");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.files_left.empty());
  }
}

TEST(StrshowOnFailedWrite, NamesTheCauseAndEndsWith101) {
  struct Case {
    Output output;
    const char* cause;
  };
  const Case cases[] = {
      {Output::kFullDevice, "No space left on device"},
      {Output::kBrokenPipe, "Broken pipe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.output));
    const RunResult run = RunStrshow({}, c.output);
    EXPECT_TRUE(run.exited) << "ended by signal " << run.signal;
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_EQ(run.err, std::string("strshow: cannot write the report to standard output: ") + c.cause + "\r\n");
  }
}

}  // namespace
