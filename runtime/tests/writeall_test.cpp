#include "runtime/writeall.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <string>

#include "testsupport/process.h"

// Every fstat() of the test program comes here (the link option
// --wrap=fstat of runtime/CMakeLists.txt). With g_fstat_error set, the next
// fstat fails with that error, as it does when the file system cannot tell
// (EIO) or the system runs out of memory for it.
namespace {
std::atomic<int> g_fstat_error{0};
}  // namespace
extern "C" int __real_fstat(int fd, struct stat* st);
extern "C" int __wrap_fstat(int fd, struct stat* st) {
  if (const int error = g_fstat_error.exchange(0); error != 0) {
    errno = error;
    return -1;
  }
  return __real_fstat(fd, st);
}

namespace rt {
namespace {

using testsupport::FileExists;
using testsupport::ReadFile;

class OutputFileTest : public testing::Test {
 protected:
  std::string Path(const char* name) const { return dir_ / name; }
  testsupport::TempDir dir_;
};

// A file opened for output whose identity cannot be read is given up: one
// this call created is removed again, one that was there stays.
TEST_F(OutputFileTest, AFileWhoseIdentityCannotBeReadIsRemovedWhenItWasCreated) {
  const std::string fresh = Path("shot.png"), old = Path("old.png");
  std::ofstream(old) << "kept";
  for (const std::string& path : {fresh, old}) {
    SCOPED_TRACE(path);
    g_fstat_error = EIO;
    OutputFile file;
    EXPECT_EQ(OpenOutputFile(path.c_str(), file).number, EIO);
    EXPECT_EQ(file.fd, -1);
  }
  EXPECT_FALSE(FileExists(fresh));
  EXPECT_EQ(ReadFile(old), "");  // emptied in place, as it is when it opens
  g_fstat_error = EIO;
  EXPECT_EQ(WriteOutputFile(fresh.c_str(), "png").number, EIO);
  EXPECT_FALSE(FileExists(fresh));
}

// Two paths are the same file for output when writing one would overwrite
// the other: one regular file by any name, or one name in one folder for a
// file yet to be made. A device is nothing to overwrite.
TEST_F(OutputFileTest, SameFileByPathAndByIdentity) {
  ASSERT_EQ(::mkdir(Path("sub").c_str(), 0755), 0);
  std::ofstream(Path("there.dat")) << "x";
  ASSERT_EQ(::link(Path("there.dat").c_str(), Path("hard.dat").c_str()), 0);
  ASSERT_EQ(::symlink("there.dat", Path("soft.dat").c_str()), 0);
  ASSERT_EQ(::symlink("sub/later.dat", Path("ahead.dat").c_str()), 0);  // leads to a file yet to be made
  ASSERT_EQ(::symlink("/dev/null", Path("null").c_str()), 0);
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case kCases[] = {
      {Path("there.dat"), Path("there.dat"), true},
      {Path("there.dat"), Path("sub/../there.dat"), true},
      {Path("there.dat"), Path("hard.dat"), true},
      {Path("there.dat"), Path("soft.dat"), true},
      {Path("later.dat"), Path("later.dat"), true},  // neither exists yet
      {Path("later.dat"), Path("./sub/../later.dat"), true},
      {Path("ahead.dat"), Path("sub/later.dat"), true},
      {Path("later.dat"), Path("sub/later.dat"), false},
      {Path("later.dat"), Path("there.dat"), false},
      {Path("there.dat"), Path("sub"), false},
      {"/dev/null", "/dev/null", false},
      {"/dev/null", Path("null"), false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(SameFile(c.a.c_str(), c.b.c_str()), c.same) << c.a << " and " << c.b;
    EXPECT_EQ(SameFile(c.b.c_str(), c.a.c_str()), c.same) << c.b << " and " << c.a;
  }
}

}  // namespace
}  // namespace rt
