// Windows' error codes as the runtime's codes and as errno values.
#include "runtime/win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>

#include "runtime/runerror.h"

namespace rt {
namespace {

TEST(Win32ErrorCodes, AreTheRuntimesCodes) {
  struct Case {
    DWORD error;
    FileOperation operation;
    int code;
  };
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
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, static_cast<DWORD>(kErrorFileNotFound));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, static_cast<DWORD>(kErrorPathNotFound));
  EXPECT_EQ(ERROR_TOO_MANY_OPEN_FILES, static_cast<DWORD>(kErrorTooManyOpenFiles));
  EXPECT_EQ(ERROR_ACCESS_DENIED, static_cast<DWORD>(kErrorAccessDenied));
}

TEST(Win32ErrorCodes, ReadAsErrnoValues) {
  EXPECT_EQ(win32::ErrnoFromWin32(ERROR_DISK_FULL), ENOSPC);
  EXPECT_EQ(win32::ErrnoFromWin32(ERROR_BROKEN_PIPE), EPIPE);
  EXPECT_EQ(win32::ErrnoFromWin32(ERROR_NO_DATA), EPIPE);
  EXPECT_EQ(win32::ErrnoFromWin32(ERROR_ACCESS_DENIED), EACCES);
  EXPECT_EQ(win32::ErrnoFromWin32(ERROR_INVALID_HANDLE), EBADF);
}

}  // namespace
}  // namespace rt
