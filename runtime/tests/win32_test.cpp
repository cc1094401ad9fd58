// The runtime on Windows: its error codes from Windows' own, result files,
// the files the user names for output, and the final wait's reading.
#include "runtime/win32.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "runtime/console.h"
#include "runtime/runerror.h"
#include "runtime/textfile.h"
#include "runtime/writeall.h"
#include "testsupport/process.h"

namespace rt {
namespace {

TEST(Win32ErrorCodes, AreTheRuntimesCodes) {
  struct Case {
    DWORD error;
    FileOperation operation;
    ErrorCode code;
  };
  // Windows tells a missing file from a missing folder, so creating can give kErrorFileNotFound
  // here, while ErrorCodeFromErrno turns ENOENT into kErrorPathNotFound for the same operation.
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, FileOperation::kCreate, kErrorFileNotFound},
      {ERROR_PATH_NOT_FOUND, FileOperation::kCreate, kErrorPathNotFound},
      {ERROR_INVALID_NAME, FileOperation::kCreate, kErrorPathNotFound},
      {ERROR_TOO_MANY_OPEN_FILES, FileOperation::kCreate, kErrorTooManyOpenFiles},
      {ERROR_ACCESS_DENIED, FileOperation::kCreate, kErrorAccessDenied},
      {ERROR_SHARING_VIOLATION, FileOperation::kCreate, kErrorAccessDenied},
      {ERROR_WRITE_PROTECT, FileOperation::kCreate, kErrorAccessDenied},
      {ERROR_DISK_FULL, FileOperation::kWrite, kErrorDiskWrite},
      {ERROR_HANDLE_DISK_FULL, FileOperation::kClose, kErrorDiskWrite},
  };
  for (const Case& c : cases) EXPECT_EQ(win32::ErrorCodeFromWin32(c.error, c.operation), c.code) << c.error;
  // These four codes have the same numbers in Windows and in the runtime; changing a value on the
  // runtime's side breaks that match.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, DWORD{kErrorFileNotFound.value});
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, DWORD{kErrorPathNotFound.value});
  EXPECT_EQ(ERROR_TOO_MANY_OPEN_FILES, DWORD{kErrorTooManyOpenFiles.value});
  EXPECT_EQ(ERROR_ACCESS_DENIED, DWORD{kErrorAccessDenied.value});
}

TEST(Win32ErrorCodes, ReadAsErrnoValues) {
  EXPECT_EQ(win32::ErrnoFromWin32(ERROR_DISK_FULL).number, ENOSPC);
  // A pipe whose other end is gone can show up as either of these two errors, so both must read as
  // EPIPE.
  EXPECT_EQ(win32::ErrnoFromWin32(ERROR_BROKEN_PIPE).number, EPIPE);
  EXPECT_EQ(win32::ErrnoFromWin32(ERROR_NO_DATA).number, EPIPE);
  EXPECT_EQ(win32::ErrnoFromWin32(ERROR_ACCESS_DENIED).number, EACCES);
  EXPECT_EQ(win32::ErrnoFromWin32(ERROR_INVALID_HANDLE).number, EBADF);
}

TEST(Win32Files, CreationFailuresGiveTheRuntimesCodes) {
  const testsupport::TempDir dir;
  const std::string folder = dir / "lamspec.dat";
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  const std::string missing = dir / "no such folder/lamspec.dat";
  TextFile file;
  EXPECT_EQ(file.Create(folder.c_str()), kErrorAccessDenied) << "a folder in place of the file";
  EXPECT_EQ(file.Create(missing.c_str()), kErrorPathNotFound);
  EXPECT_FALSE(file.IsOpen());
}

TEST(Win32Files, AResultFileIsBinaryAndReplacesAnOldOne) {
  const testsupport::TempDir dir;
  const std::string path = dir / "lamspec.prt";
  {
    TextFile old;
    ASSERT_FALSE(old.Create(path.c_str()));
    // Longer than both the buffer of 4096 bytes and the new contents, so any old text left by the
    // second Create would show in the comparison.
    ASSERT_FALSE(old.Write(std::string(5000, 'x')));
    ASSERT_FALSE(old.Close());
  }
  TextFile file;
  ASSERT_FALSE(file.Create(path.c_str()));
  // 2.34 with one decimal is "2.3", padded on the left with three spaces to the width of 6.
  ASSERT_FALSE(file.WriteFixed(2.34L, 6, 1));
  ASSERT_FALSE(file.WriteLineEnd());
  // The lone LF must arrive unchanged. A descriptor in text mode would write it as CR LF, and the
  // line end before it as CR CR LF.
  ASSERT_FALSE(file.Write("a\nb"));
  ASSERT_FALSE(file.Close());
  EXPECT_EQ(testsupport::ReadFile(path), "   2.3\r\na\nb");
}

// A created file is removed again after a failure; one that was there, or a
// device, stays.
TEST(Win32Files, OnlyAFileThisRunCreatedIsRemoved) {
  const testsupport::TempDir dir;
  const std::string fresh = dir / "trace.txt";
  // This one object serves three opens in turn, so each open must set created afresh: true for the
  // new file, then false for the old one and for the device.
  OutputFile file;
  ASSERT_FALSE(OpenOutputFile(fresh.c_str(), file));
  EXPECT_TRUE(file.created);
  EXPECT_FALSE(WriteAll(file.fd, "line\n"));
  // Closed before the removal, because Windows does not delete a file that is held open without
  // delete sharing.
  EXPECT_FALSE(CloseDescriptor(file.fd));
  EXPECT_EQ(testsupport::ReadFile(fresh), "line\n");
  RemoveIfCreated(fresh.c_str(), file);
  EXPECT_FALSE(testsupport::FileExists(fresh));

  const std::string old = dir / "old.txt";
  {
    OutputFile first;
    ASSERT_FALSE(OpenOutputFile(old.c_str(), first));
    EXPECT_FALSE(WriteAll(first.fd, "old contents"));
    EXPECT_FALSE(CloseDescriptor(first.fd));
  }
  ASSERT_FALSE(OpenOutputFile(old.c_str(), file));
  EXPECT_FALSE(file.created);
  EXPECT_FALSE(CloseDescriptor(file.fd));
  EXPECT_EQ(testsupport::ReadFile(old), "") << "emptied in place";
  // The file stays although its old contents are already gone: created decides, not what the file
  // holds.
  RemoveIfCreated(old.c_str(), file);
  EXPECT_TRUE(testsupport::FileExists(old));

  ASSERT_FALSE(OpenOutputFile("NUL", file));
  EXPECT_FALSE(file.created);
  EXPECT_FALSE(WriteAll(file.fd, "nothing"));
  EXPECT_FALSE(CloseDescriptor(file.fd));
}

// Two paths are the same file for output: one file on the disk by any name,
// or one name (letters in either case) for a file yet to be made. NUL is
// nothing to overwrite.
TEST(Win32Files, SameFileByPathAndByIdentity) {
  const testsupport::TempDir dir;
  // The temporary stream is destroyed at the end of the statement, so the file is written and
  // closed before the comparisons.
  std::ofstream(dir / "there.dat") << "x";
  ASSERT_TRUE(CreateDirectoryA((dir / "sub").c_str(), nullptr));
  EXPECT_TRUE(SameFile((dir / "there.dat").c_str(), (dir / "sub/../there.dat").c_str()));
  EXPECT_TRUE(SameFile((dir / "there.dat").c_str(), (dir / "THERE.DAT").c_str()));
  // Neither name exists yet, so there is no file identity to compare: the match has to come from
  // the paths, with "sub\.." resolved and letter case ignored.
  EXPECT_TRUE(SameFile((dir / "later.dat").c_str(), (dir / "sub\\..\\Later.dat").c_str()));
  EXPECT_FALSE(SameFile((dir / "later.dat").c_str(), (dir / "sub/later.dat").c_str()));
  EXPECT_FALSE(SameFile((dir / "there.dat").c_str(), (dir / "later.dat").c_str()));
  EXPECT_FALSE(SameFile("NUL", "NUL"));
}

// The final wait takes its line and nothing after it, from a pipe as from
// a file: the next reader of standard input gets the rest.
TEST(Win32Console, ReadLineLeavesWhatFollowsTheLine) {
  const std::string input = "typed\r\nsecond\r\nthird";
  const testsupport::TempDir dir;
  std::ofstream(dir / "input.txt", std::ios::binary) << input;
  // A file's read position can be moved back after reading too far, but bytes taken from a pipe
  // cannot be returned, so both kinds are tried.
  for (const bool from_file : {true, false}) {
    SCOPED_TRACE(from_file ? "a file" : "a pipe");
    HANDLE read_end = INVALID_HANDLE_VALUE, write_end = INVALID_HANDLE_VALUE;
    if (from_file) {
      read_end = CreateFileA((dir / "input.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    } else {
      ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
      DWORD written = 0;
      ASSERT_TRUE(WriteFile(write_end, input.data(), static_cast<DWORD>(input.size()), &written, nullptr));
      // The short input fits in the pipe's buffer, so the write needs no reader yet. With the
      // write end closed, the last read below ends instead of waiting for more.
      CloseHandle(write_end);
    }
    ASSERT_NE(read_end, INVALID_HANDLE_VALUE);
    // The descriptor takes over the handle, so _close(fd) releases it and CloseHandle must not be
    // called on it as well.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(read_end), _O_RDONLY | _O_BINARY);
    // Keeps the real standard input, so that it can be put back on descriptor 0 after the reading.
    const int saved = _dup(0);
    ASSERT_EQ(_dup2(fd, 0), 0);
    EXPECT_FALSE(console::ReadLine());
    std::string rest;
    char buf[256];
    DWORD n = 0;
    // Reads the handle directly, past any buffering in the C library, to see what is really left
    // in the source. At the end a file succeeds with n at 0 and a pipe fails, and either stops the
    // loop.
    while (ReadFile(reinterpret_cast<HANDLE>(_get_osfhandle(0)), buf, sizeof buf, &n, nullptr) && n > 0)
      rest.append(buf, n);
    _dup2(saved, 0);
    _close(saved);
    _close(fd);
    EXPECT_EQ(rest, "second\r\nthird");
  }
}

}  // namespace
}  // namespace rt
