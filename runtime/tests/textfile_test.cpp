#include "runtime/textfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "runtime/runerror.h"
#include "testsupport/process.h"

// Every close() of the test program comes here (the link option --wrap=close
// of runtime/CMakeLists.txt). With g_close_error set, the next close closes
// the descriptor and then fails with that error, as a close does on Linux
// when a signal interrupts a file system writing out (EINTR) or the writing
// out fails (EIO).
namespace {
std::atomic<int> g_close_error{0};
}  // namespace
extern "C" int __real_close(int fd);
extern "C" int __wrap_close(int fd) {
  const int rc = __real_close(fd);
  const int error = g_close_error.exchange(0);
  if (rc != 0 || error == 0) return rc;
  errno = error;
  return -1;
}

namespace rt {
namespace {

using testsupport::ReadFile;

class TextFileTest : public testing::Test {
 protected:
  std::string Path(const char* name) const { return dir_ / name; }
  testsupport::TempDir dir_;
};

TEST_F(TextFileTest, WritesRowsThroughTheBufferAndTruncatesOnCreate) {
  const std::string path = Path("out.dat");
  { std::ofstream(path) << std::string(10000, 'x'); }
  TextFile f;
  ASSERT_FALSE(f.Create(path.c_str()));
  EXPECT_EQ(ReadFile(path), "") << "an existing file is truncated";
  std::string expected;
  for (int i = 0; i < 1000; ++i) {  // several buffers' worth
    ASSERT_FALSE(f.WriteFixed(i * 0.5L, 8, 2));
    ASSERT_FALSE(f.WriteChar(' '));
    ASSERT_FALSE(f.WriteFixed(-i, 3, 0));
    ASSERT_FALSE(f.WriteLineEnd());
    char row[64];
    std::snprintf(row, sizeof row, "%8.2f %3d\r\n", i * 0.5, -i);
    expected += row;
  }
  ASSERT_FALSE(f.Close());
  EXPECT_EQ(ReadFile(path), expected);
  EXPECT_FALSE(f.IsOpen());
}

// Fields go straight into the buffer where the longest one fits and through
// the number writer's text elsewhere; both give that text.
TEST_F(TextFileTest, FieldsAreTheNumberWritersText) {
  struct StringSink {
    std::string text;
    void Put(std::string_view s) { text.append(s); }
    void Repeat(char c, int n) { text.append(static_cast<std::size_t>(n), c); }
  } expected;
  const std::string path = Path("fields.dat");
  TextFile f;
  ASSERT_FALSE(f.Create(path.c_str()));
  const long double values[] = {0.0L, -0.0L, 1.0L, -2.5L, 0.125L, 999.995L, -0.0004L, 123456.78L, 1e20L, 0x1p-130L};
  const int widths[] = {0, 3, 8, 12, 45, 60};
  const int decimals[] = {-1, 0, 1, 2, 5, 19, 25};
  for (int round = 0; round < 8; ++round) {  // several buffers' worth, fields across their ends
    for (const long double v : values) {
      for (const int w : widths) {
        for (const int d : decimals) {
          ASSERT_FALSE(f.WriteFixed(v, w, d));
          WriteFixed(expected, v, w, d);
        }
      }
    }
  }
  ASSERT_FALSE(f.Close());
  EXPECT_EQ(ReadFile(path), expected.text);
}

TEST_F(TextFileTest, AFieldThatFillsTheBufferIsWrittenOutWithTheNextWrite) {
  ASSERT_EQ(symlink("/dev/full", Path("full.dat").c_str()), 0);
  for (const int width : {8, 50}) {  // through the number writer's text, and straight into the buffer
    TextFile f;
    ASSERT_FALSE(f.Create(Path("full.dat").c_str()));
    ASSERT_FALSE(f.Write(std::string(TextFile::kBufferSize - static_cast<std::size_t>(width), 'x')));
    EXPECT_FALSE(f.WriteFixed(1.5L, width, 2)) << width;
    EXPECT_EQ(f.WriteChar(' '), kErrorDiskWrite) << width;
  }
}

TEST_F(TextFileTest, AnUnclosedFileKeepsItsBufferUnwritten) {
  const std::string path = Path("lost.dat");
  {
    TextFile f;
    ASSERT_FALSE(f.Create(path.c_str()));
    ASSERT_FALSE(f.Write("row\r\n"));
  }
  EXPECT_EQ(ReadFile(path), "");
}

TEST_F(TextFileTest, CreationFailuresGiveTheRuntimeCodes) {
  ASSERT_EQ(mkdir(Path("adir").c_str(), 0777), 0);
  TextFile f;
  EXPECT_EQ(f.Create(Path("adir").c_str()), kErrorAccessDenied) << "a directory in the way";
  EXPECT_EQ(f.Create(Path("missing/x.dat").c_str()), kErrorPathNotFound);
  { std::ofstream(Path("plain")) << "x"; }
  EXPECT_EQ(f.Create(Path("plain/x.dat").c_str()), kErrorPathNotFound);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(f.Write("x"), kErrorFileNotOpen);
}

TEST_F(TextFileTest, AFullDiskFailsTheWriteThatFillsTheBuffer) {
  ASSERT_EQ(symlink("/dev/full", Path("full.dat").c_str()), 0);
  TextFile f;
  ASSERT_FALSE(f.Create(Path("full.dat").c_str()));
  EXPECT_FALSE(f.Write(std::string(TextFile::kBufferSize, 'x'))) << "still in the buffer";
  EXPECT_EQ(f.Write("y"), kErrorDiskWrite);

  TextFile g;
  ASSERT_FALSE(g.Create(Path("full.dat").c_str()));
  ASSERT_FALSE(g.Write("short"));
  EXPECT_EQ(g.Close(), kErrorDiskWrite) << "closing writes the buffer out";
}

// The descriptor is gone and the rows are in the file either way; only a
// close that failed is a failed write.
TEST_F(TextFileTest, ACloseInterruptedByASignalIsNoFailure) {
  const struct {
    int close_error;
    ErrorCode expected;
  } kCases[] = {{EINTR, {}}, {EIO, kErrorDiskWrite}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::strerror(c.close_error));
    const std::string path = Path("rows.dat");
    TextFile f;
    ASSERT_FALSE(f.Create(path.c_str()));
    ASSERT_FALSE(f.Write("row\r\n"));
    g_close_error = c.close_error;
    EXPECT_EQ(f.Close(), c.expected);
    EXPECT_EQ(g_close_error, 0) << "the file was closed through close()";
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(ReadFile(path), "row\r\n");
  }
}

TEST(ErrorCodes, FromErrno) {
  EXPECT_EQ(ErrorCodeFromErrno({ENOENT}, FileOperation::kCreate), kErrorPathNotFound);
  EXPECT_EQ(ErrorCodeFromErrno({EMFILE}, FileOperation::kCreate), kErrorTooManyOpenFiles);
  EXPECT_EQ(ErrorCodeFromErrno({EACCES}, FileOperation::kCreate), kErrorAccessDenied);
  EXPECT_EQ(ErrorCodeFromErrno({EROFS}, FileOperation::kCreate), kErrorAccessDenied);
  EXPECT_EQ(ErrorCodeFromErrno({ENOSPC}, FileOperation::kWrite), kErrorDiskWrite);
  EXPECT_EQ(ErrorCodeFromErrno({EDQUOT}, FileOperation::kClose), kErrorDiskWrite);
}

}  // namespace
}  // namespace rt
