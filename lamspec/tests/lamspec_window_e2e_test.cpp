// lamspec with a window on an X server of the test's own (Xvfb): however
// the window's display goes away, the run loses nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "graphics/tests/x11_window.h"
#include "lamspec/tests/e2e.h"
#include "testsupport/process.h"
#include "testsupport/xvfb.h"

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

using namespace std::chrono_literals;
using namespace lamspec::e2e;
using testsupport::ReadFile;

// Waits, a bounded time, until `ready` holds.
template <typename Ready>
bool WaitUntil(Ready ready, std::chrono::milliseconds limit = 20s) {
  for (auto waited = 0ms; waited < limit; waited += 10ms) {
    if (ready()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return ready();
}

// Starts `argv` with standard input and output as given and standard error
// into `err`, in `dir`; returns its pid.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& dir, int in,
            int out, int err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::vector<char*> args, entries;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& e : env) entries.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  entries.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), entries.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// What a run with a trace and a screenshot leaves, all of it byte for byte
// the golden files.
const char* const kGoldenFiles[] = {"lamspec.dat", "lamspec.prt", "model2.dat",
                                    "model3.dat",  "trace.txt",   "screenshot.png"};

// However the window's display goes away, mid-run or during the final wait,
// the run loses nothing: it ends by itself with exit code 0, every file
// complete, the screenshot and the trace written, and one note on standard
// error. Standard input stays open and silent: only the loss ends the wait.
TEST(LamspecWindow, LosingTheDisplayLosesNothingOfTheRun) {
  enum class Loss { kServerKilled, kConnectionKilled, kWindowDestroyed };
  struct Case {
    const char* what;
    Loss loss;
    bool mid_run;  // while lamspec.dat is being written, into a pipe read only after the loss
  };
  const Case kCases[] = {
      {"the X server killed mid-run", Loss::kServerKilled, true},
      {"the X server killed during the final wait", Loss::kServerKilled, false},
      {"the window's connection killed by another client (as xkill does) mid-run", Loss::kConnectionKilled, true},
      {"the window destroyed by another client during the final wait", Loss::kWindowDestroyed, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const testsupport::TempDir dir;
    testsupport::Xvfb server(XVFB_PROGRAM);
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";

    // A pipe of one page for lamspec.dat holds the run up until it is read.
    int spectrum = -1;
    if (c.mid_run) {
      ASSERT_EQ(mkfifo((dir / "lamspec.dat").c_str(), 0644), 0);
      spectrum = open((dir / "lamspec.dat").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(spectrum, 0);
      fcntl(spectrum, F_SETPIPE_SZ, 4096);
      fcntl(spectrum, F_SETFL, 0);
    }
    int input[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    const int out = open((dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const int err = open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const pid_t lamspec = Spawn({LAMSPEC_BINARY},
                                {"DISPLAY=" + server.Display(), "GRAPH_DRIVER=window", "GRAPH_TRACE=trace.txt",
                                 "GRAPH_SCREENSHOT=screenshot.png", "GRAPH_VIEWER=" GRAPH_VIEWER_BINARY},
                                dir.Path(), input[0], out, err);
    close(input[0]);
    close(out);
    close(err);
    ASSERT_GT(lamspec, 0);

    ::Display* display = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(display, nullptr);
    ::Window window = 0;
    EXPECT_TRUE(WaitUntil(
        [&] { return (window = graph::testing::FindByName(display, DefaultRootWindow(display), "lamspec")) != 0; }));
    if (c.mid_run) {
      // The pipe has filled: the run waits in the middle of lamspec.dat.
      std::this_thread::sleep_for(200ms);
      EXPECT_EQ(ReadFile(dir / "model3.dat"), "") << "the run should not be over yet";
    } else {
      // The files are closed: the run is at its final wait.
      EXPECT_TRUE(WaitUntil([&] { return ReadFile(dir / "model3.dat") == Golden("model3.dat"); }));
      std::this_thread::sleep_for(200ms);
    }
    switch (c.loss) {
      case Loss::kServerKilled:
        XCloseDisplay(display);
        display = nullptr;
        server.Kill();
        break;
      case Loss::kConnectionKilled:
        XKillClient(display, window);
        XSync(display, False);
        break;
      case Loss::kWindowDestroyed:
        XDestroyWindow(display, window);
        XSync(display, False);
        break;
    }
    std::string spectrum_file;
    if (c.mid_run) {
      char buf[4096];
      for (ssize_t n; (n = read(spectrum, buf, sizeof buf)) > 0;)
        spectrum_file.append(buf, static_cast<std::size_t>(n));
      close(spectrum);
    }

    int status = -1;
    EXPECT_TRUE(WaitUntil([&] { return waitpid(lamspec, &status, WNOHANG) == lamspec; })) << "lamspec goes on waiting";
    close(input[1]);
    if (!WIFEXITED(status) && !WIFSIGNALED(status)) waitpid(lamspec, &status, 0);
    if (display != nullptr) XCloseDisplay(display);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(ReadFile(dir / "out.txt"), kStartMessage);
    const std::string note = ReadFile(dir / "err.txt");
    EXPECT_EQ(note.rfind("graph: the window was lost (", 0), 0u) << note;
    EXPECT_EQ(std::count(note.begin(), note.end(), '\n'), 1) << note;
    for (const char* name : kGoldenFiles) {
      const std::string got = c.mid_run && name == std::string("lamspec.dat") ? spectrum_file : ReadFile(dir / name);
      EXPECT_TRUE(got == Golden(name)) << name << " differs from the golden file";
    }
  }
}

// A limit on the size of files that every result file keeps to leaves the
// window and its screenshot alone: the memory shared with the viewer is no
// file, whatever its size.
TEST(LamspecWindow, AFileSizeLimitLeavesTheWindowAndItsScreenshot) {
  const testsupport::TempDir dir;
  testsupport::Xvfb server(XVFB_PROGRAM);
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  testsupport::RunOptions options;
  options.cwd = dir.Path();
  options.env = {"DISPLAY=" + server.Display(), "GRAPH_DRIVER=window", "GRAPH_TRACE=trace.txt",
                 "GRAPH_SCREENSHOT=screenshot.png", "GRAPH_VIEWER=" GRAPH_VIEWER_BINARY};
  options.file_size_limit = 16000 * 1024;  // ulimit -f 16000
  const testsupport::RunResult r = testsupport::Run(LAMSPEC_BINARY, options);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kStartMessage);
  EXPECT_FALSE(Has(r.err, "graph:")) << r.err;  // (a sanitizer build's viewer adds its statistics)
  for (const char* name : kGoldenFiles)
    EXPECT_TRUE(ReadFile(dir / name) == Golden(name)) << name << " differs from the golden file";
}

}  // namespace
