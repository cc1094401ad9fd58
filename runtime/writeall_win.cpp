// Putting bytes out on Windows: CRT descriptors over Windows handles, written
// with WriteFile, or as UTF-16 with WriteConsoleW to a console.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/runerror.h"
#include "runtime/win32.h"
#include "runtime/writeall.h"

namespace rt {
namespace win32 {
namespace {

// A console gets text in pieces of up to this many bytes, converted to as
// many UTF-16 units at most.
constexpr std::size_t kConsolePiece = 1024;
// WriteFile takes at most this many bytes at a time here (a DWORD count).
constexpr std::size_t kLargestWrite = std::size_t{1} << 30;

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// UTF-8 text to a console, as UTF-16, in pieces that never split a character.
SystemError WriteConsoleText(HANDLE console, std::string_view text) {
  wchar_t units[kConsolePiece];
  while (!text.empty()) {
    std::size_t n = std::min(text.size(), kConsolePiece);
    while (n < text.size() && n > 0 && IsContinuationByte(text[n])) --n;
    if (n == 0) n = std::min(text.size(), kConsolePiece);  // not UTF-8: let the conversion replace it
    const int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(n), units, kConsolePiece);
    if (count <= 0) return ErrnoFromWin32(GetLastError());
    const wchar_t* from = units;
    DWORD left = static_cast<DWORD>(count);
    while (left > 0) {
      DWORD written = 0;
      if (!WriteConsoleW(console, from, left, &written, nullptr)) return ErrnoFromWin32(GetLastError());
      from += written;
      left -= written;
    }
    text.remove_prefix(n);
  }
  return {};
}

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

bool IdentityOf(HANDLE h, FileIdentity& id) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return false;
  id.device = info.dwVolumeSerialNumber;
  id.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

SystemError ErrnoFromWin32(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return {ENOENT};
    case ERROR_TOO_MANY_OPEN_FILES:
      return {EMFILE};
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return {EACCES};
    case ERROR_INVALID_HANDLE:
      return {EBADF};
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return {ENOMEM};
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
      return {ENOSPC};
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return {EPIPE};
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
      return {EINVAL};
    case ERROR_FILENAME_EXCED_RANGE:
      return {ENAMETOOLONG};
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return {EEXIST};
    default:
      return {EIO};
  }
}

ErrorCode ErrorCodeFromWin32(unsigned long error, FileOperation operation) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return kErrorFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
      return kErrorPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kErrorTooManyOpenFiles;
    default:
      break;
  }
  return operation == FileOperation::kCreate ? kErrorAccessDenied : kErrorDiskWrite;
}

bool IsConsole(void* handle) {
  DWORD mode = 0;
  return GetConsoleMode(static_cast<HANDLE>(handle), &mode) != 0;
}

SystemError WriteBytes(void* handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto n = static_cast<DWORD>(std::min(bytes.size(), kLargestWrite));
    if (!WriteFile(static_cast<HANDLE>(handle), bytes.data(), n, &written, nullptr))
      return ErrnoFromWin32(GetLastError());
    bytes.remove_prefix(written);
  }
  return {};
}

}  // namespace win32

SystemError WriteAll(int fd, std::string_view bytes) {
  const HANDLE h = win32::HandleOf(fd);
  if (reinterpret_cast<intptr_t>(h) <= 0) return {EBADF};  // -1 not open, -2 a standard one never given
  if (win32::IsConsole(h)) return win32::WriteConsoleText(h, bytes);
  return win32::WriteBytes(h, bytes);
}

ErrorCode CreateEmptyFile(const char* name, int& fd) {
  fd = -1;
  const HANDLE h =
      CreateFileA(name, GENERIC_WRITE, win32::kShareAll, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win32::ErrorCodeFromWin32(GetLastError(), FileOperation::kCreate);
  fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return kErrorTooManyOpenFiles;
  }
  return {};
}

SystemError CreateNewFile(const char* name, int& fd) {
  fd = -1;
  const HANDLE h =
      CreateFileA(name, GENERIC_WRITE, win32::kShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win32::ErrnoFromWin32(GetLastError());
  fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return {EMFILE};
  }
  return {};
}

SystemError SyncDescriptor(int fd) { return {_commit(fd) == 0 ? 0 : errno}; }

SystemError SyncFolder(const char*) { return {}; }

SystemError CloseDescriptor(int fd) { return {_close(fd) == 0 ? 0 : errno}; }

SystemError OpenOutputFile(const char* path, OutputFile& file) {
  file = {};
  const HANDLE h =
      CreateFileA(path, GENERIC_WRITE, win32::kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win32::ErrnoFromWin32(GetLastError());
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  // Only a file on a disk is emptied; a device (NUL, CON, a pipe) is
  // written to as it is, and never counts as created.
  SystemError error;
  if (GetFileType(h) == FILE_TYPE_DISK) {
    file.created = !existed;
    win32::FileIdentity id;
    if (!win32::IdentityOf(h, id) || !SetEndOfFile(h)) error = win32::ErrnoFromWin32(GetLastError());
    file.device = id.device;
    file.inode = id.inode;
  }
  const int fd = !error ? _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY) : -1;
  if (fd < 0) {
    if (!error) error = {EMFILE};
    CloseHandle(h);
    RemoveIfCreated(path, file);
    file = {};
    return error;
  }
  file.fd = fd;
  return {};
}

namespace {

enum class Existing { kNone, kDiskFile, kOther };

// What is at `path`: a file on a disk (with its identity), something else
// (a device, a pipe), or nothing yet.
Existing IdentityOfPath(const char* path, win32::FileIdentity& id) {
  const HANDLE h = CreateFileA(path, 0, win32::kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Existing::kNone;
  const bool disk = GetFileType(h) == FILE_TYPE_DISK && win32::IdentityOf(h, id);
  CloseHandle(h);
  return disk ? Existing::kDiskFile : Existing::kOther;
}

}  // namespace

bool SameFile(const char* a, const char* b) {
  win32::FileIdentity ia, ib;
  const Existing at_a = IdentityOfPath(a, ia), at_b = IdentityOfPath(b, ib);
  if (at_a == Existing::kOther || at_b == Existing::kOther) return false;
  if (at_a != at_b) return false;
  if (at_a == Existing::kDiskFile) return ia.device == ib.device && ia.inode == ib.inode;
  // Files yet to be made: the same full path, letters in either case.
  char full_a[MAX_PATH], full_b[MAX_PATH];
  const DWORD na = GetFullPathNameA(a, MAX_PATH, full_a, nullptr), nb = GetFullPathNameA(b, MAX_PATH, full_b, nullptr);
  if (na == 0 || na >= MAX_PATH || nb == 0 || nb >= MAX_PATH) return std::strcmp(a, b) == 0;
  return _stricmp(full_a, full_b) == 0;
}

void RemoveIfCreated(const char* path, const OutputFile& file) {
  if (!file.created) return;
  // The name is opened without following a link, to see whether it still
  // leads to the file created here.
  const HANDLE h = CreateFileA(path, 0, win32::kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  win32::FileIdentity id;
  const bool same = win32::IdentityOf(h, id) && id.device == file.device && id.inode == file.inode;
  CloseHandle(h);
  if (same) DeleteFileA(path);
}

}  // namespace rt
