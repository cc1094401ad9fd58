#include "runtime/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>

#include "runtime/runerror.h"
#include "runtime/runtime.h"
#include "runtime/shortstr.h"

namespace rt {
namespace {

// Points a standard descriptor somewhere else for the length of a test.
class Redirect {
 public:
  Redirect(int fd, int target) : fd_(fd), saved_(::dup(fd)) { ::dup2(target, fd); }
  ~Redirect() {
    ::dup2(saved_, fd_);
    ::close(saved_);
  }

 private:
  int fd_, saved_;
};

std::string CaptureStdout(ErrorCode (*write)()) {
  char path[] = "/tmp/console_test.XXXXXX";
  const int fd = mkstemp(path);
  {
    Redirect r(STDOUT_FILENO, fd);
    EXPECT_FALSE(write());
  }
  std::string out(4096, '\0');
  const ssize_t n = ::pread(fd, out.data(), out.size(), 0);
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  ::close(fd);
  ::unlink(path);
  return out;
}

constexpr ShortStr kGreeting = Cp866("Инициализация программы");

TEST(Console, WritesCodePage866AsUtf8WithCrLf) {
  console::SetOutputEncoding(console::Encoding::kUtf8);
  EXPECT_EQ(CaptureStdout([] { return console::WriteLine(kGreeting.View()); }), "Инициализация программы\r\n");
  EXPECT_EQ(CaptureStdout([] { return console::Write("\xB0\xFC-\xFF"); }), "░№-\u00A0");
  EXPECT_EQ(CaptureStdout([] { return console::Write(std::string(2000, '\x80')); }).size(), 4000u);
}

TEST(Console, PassesBytesThroughOnACodePage866Terminal) {
  console::SetOutputEncoding(console::Encoding::kCp866);
  EXPECT_EQ(CaptureStdout([] { return console::WriteLine(kGreeting.View()); }), std::string(kGreeting.View()) + "\r\n");
  console::SetOutputEncoding(console::Encoding::kUtf8);
}

TEST(Console, TheEncodingFollowsTheLocaleSettings) {
  struct Case {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    console::Encoding expected;
  };
  const auto kUtf8 = console::Encoding::kUtf8;
  const auto kCp866 = console::Encoding::kCp866;
  const Case cases[] = {
      {nullptr, nullptr, "ru_RU.CP866", kCp866},   {nullptr, nullptr, "ru_RU.ibm866@euro", kCp866},
      {nullptr, nullptr, "ru_RU.UTF-8", kUtf8},    {nullptr, nullptr, "C", kUtf8},
      {nullptr, nullptr, nullptr, kUtf8},          {"C.UTF-8", nullptr, "ru_RU.CP866", kUtf8},
      {nullptr, "ru_RU.cp866", "C.UTF-8", kCp866}, {"", "", "ru_RU.CP866", kCp866},  // empty entries are passed over
      {nullptr, nullptr, "ru_RU.CP8660", kUtf8},
  };
  const auto set = [](const char* name, const char* value) {
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  };
  for (const Case& c : cases) {
    set("LC_ALL", c.lc_all);
    set("LC_CTYPE", c.lc_ctype);
    set("LANG", c.lang);
    console::Start();
    EXPECT_EQ(console::OutputEncoding(), c.expected) << (c.lang ? c.lang : "-");
  }
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_CTYPE");
  ::unsetenv("LANG");
  console::SetOutputEncoding(console::Encoding::kUtf8);
}

TEST(Console, AFailedWriteReportsError101) {
  const int full = ::open("/dev/full", O_WRONLY);
  Redirect r(STDOUT_FILENO, full);
  EXPECT_EQ(console::WriteLine("x"), kErrorDiskWrite);
  ::close(full);
}

// A report after standard output has failed goes to standard error as well,
// also when standard output takes it this time (a failure that passed).
TEST(Console, AReportAfterAFailedWriteAlsoGoesToStandardError) {
  const int full = ::open("/dev/full", O_WRONLY);
  {
    Redirect r(STDOUT_FILENO, full);
    EXPECT_EQ(console::WriteLine("lost"), kErrorDiskWrite);
  }
  ::close(full);
  const auto scratch = [] {
    char path[] = "/tmp/console_test.XXXXXX";
    const int fd = mkstemp(path);
    ::unlink(path);
    return fd;
  };
  const auto read_back = [](int fd) {
    std::string text(256, '\0');
    const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
    text.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    ::close(fd);
    return text;
  };
  const int out = scratch(), err = scratch();
  {
    Redirect to_out(STDOUT_FILENO, out), to_err(STDERR_FILENO, err);
    console::WriteReport("Runtime error 101 at write to standard output.");
  }
  EXPECT_EQ(read_back(out), "Runtime error 101 at write to standard output.\r\n");
  EXPECT_EQ(read_back(err), "Runtime error 101 at write to standard output.\n");
}

// Reads the final line from a pipe or a regular file holding `input`; gives
// ReadLine's result and what the next reader of standard input finds.
struct AfterReadLine {
  ErrorCode rc;
  std::string rest;
};

AfterReadLine ReadLineFrom(const std::string& input, bool regular_file, bool window_open = false) {
  int fds[2] = {-1, -1};
  char path[] = "/tmp/console_test.XXXXXX";
  if (regular_file) {
    fds[0] = mkstemp(path);
    ::unlink(path);
    EXPECT_EQ(::write(fds[0], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::lseek(fds[0], 0, SEEK_SET);
  } else {
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(fds[1]);
  }
  struct : console::InputWaitHook {
    bool Service() override { return false; }
  } hook;
  AfterReadLine after{};
  {
    Redirect r(STDIN_FILENO, fds[0]);
    console::SetInputWaitHook(window_open ? &hook : nullptr);
    after.rc = console::ReadLine();
    console::SetInputWaitHook(nullptr);
  }
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) after.rest.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  return after;
}

// The wait takes its line and not a byte more: whatever follows stays for
// the next reader of standard input (printf '\nsecond\n' | { lamspec; cat; }).
TEST(Console, ReadLineEndsAtTheLineEndOrAtEndOfInputAndLeavesTheRest) {
  struct Case {
    std::string input, rest;
  };
  const Case kCases[] = {
      {"\n", ""},
      {"\nsecond\n", "second\n"},
      {"typed text\nmore\nand more", "more\nand more"},
      {std::string(60000, 'x') + "\n" + "after", "after"},
      {std::string(511, 'x') + "\nafter", "after"},  // the line end last in a read ahead
      {std::string(512, 'x') + "\nafter", "after"},
      {"", ""},
      {"no line end", ""},
  };
  for (const bool regular_file : {false, true}) {
    for (const bool window_open : {false, true}) {
      for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << (regular_file ? "a file" : "a pipe") << (window_open ? ", a window" : "")
                                          << ": " << c.input.substr(0, 20));
        const AfterReadLine after = ReadLineFrom(c.input, regular_file, window_open);
        EXPECT_FALSE(after.rc);
        EXPECT_EQ(after.rest, c.rest);
      }
    }
  }
}

// The final wait of a run on a pipe whose writer stays open, with part of a
// line already typed: the wait goes on until the line end arrives, or, while
// a window is open, until the window's hook ends it, and not a moment before.
// A pipe in non-blocking mode, where a read finds nothing yet, waits alike.
TEST(Console, TheFinalWaitEndsOnlyAtTheLineEndOrWhenTheHookEndsIt) {
  struct Hook : console::InputWaitHook {
    std::atomic<bool> end{false};
    std::atomic<int> calls{0};
    std::atomic<int> ends{0};  // calls that asked the wait to end
    bool Service() override {
      ++calls;
      if (!end) return false;
      ++ends;
      return true;
    }
  };
  enum class EndBy { kLineEnd, kHook };
  struct Case {
    const char* what;
    bool window_open;  // a wait hook is installed
    EndBy end_by;
    bool non_blocking = false;  // the pipe's reading end is in non-blocking mode
  };
  const Case cases[] = {
      {"no window, Enter pressed", false, EndBy::kLineEnd},
      {"window open, Enter pressed", true, EndBy::kLineEnd},
      {"window open, then closed", true, EndBy::kHook},
      {"non-blocking input, no window, Enter pressed", false, EndBy::kLineEnd, true},
      {"non-blocking input, window open, then closed", true, EndBy::kHook, true},
  };
  // Long enough for a wait that ends too soon to have ended; a wait that
  // should end and has not within the bound counts as hanging.
  constexpr auto kStillWaiting = std::chrono::milliseconds(150);
  constexpr auto kHangBound = std::chrono::seconds(20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "typed", 5), 5);
    if (c.non_blocking) {
      ASSERT_EQ(::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
    }
    Hook hook;
    {
      Redirect r(STDIN_FILENO, fds[0]);
      console::SetInputWaitHook(c.window_open ? &hook : nullptr);
      std::future<ErrorCode> wait = std::async(std::launch::async, console::ReadLine);
      if (c.window_open) {
        // A few rounds of the hook: the partial line has been read by then.
        const auto give_up = std::chrono::steady_clock::now() + kHangBound;
        while (hook.calls < 3 && std::chrono::steady_clock::now() < give_up &&
               wait.wait_for(std::chrono::milliseconds(1)) == std::future_status::timeout) {
        }
      }
      EXPECT_EQ(wait.wait_for(kStillWaiting), std::future_status::timeout) << "the wait ended on a partial line";
      if (c.end_by == EndBy::kLineEnd) {
        EXPECT_EQ(::write(fds[1], " text\n", 6), 6);
      } else {
        hook.end = true;
      }
      const bool ended = wait.wait_for(kHangBound) == std::future_status::ready;
      EXPECT_TRUE(ended) << "the wait did not end";
      if (!ended) {  // end it anyway: the hook's end and end of input
        hook.end = true;
        ::close(fds[1]);
        fds[1] = -1;
      }
      EXPECT_FALSE(wait.get());
      console::SetInputWaitHook(nullptr);
    }
    if (c.end_by == EndBy::kHook) {
      EXPECT_EQ(hook.ends, 1) << "the wait ends at the first call that asks";
    }
    ::close(fds[0]);
    if (fds[1] >= 0) ::close(fds[1]);
  }
}

TEST(RunErrorReport, Format) {
  EXPECT_EQ(FormatRunError(kErrorAccessDenied, "creation of lamspec.dat").View(),
            "Runtime error 005 at creation of lamspec.dat.");
  EXPECT_EQ(FormatRunError(kErrorFloatOverflow, "store of a 6-byte real").View(),
            "Runtime error 205 at store of a 6-byte real.");
}

TEST(RunErrorReportDeathTest, EndsWithTheCode) {
  EXPECT_EXIT(RunError(kErrorDiskWrite, "write to lamspec.dat"), testing::ExitedWithCode(101), "");
}

TEST(Coprocessor, DetectionFollowsTheEnvironmentEntry87) {
  EXPECT_EQ(DetectCoprocessor(nullptr), 3);
  EXPECT_EQ(DetectCoprocessor("Y"), 3);
  EXPECT_EQ(DetectCoprocessor("N"), 0);
  EXPECT_EQ(DetectCoprocessor("y"), 0);
  EXPECT_EQ(DetectCoprocessor(""), 0);
}

}  // namespace
}  // namespace rt
