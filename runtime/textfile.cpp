#include "runtime/textfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/runerror.h"
#include "runtime/writeall.h"

namespace rt {

int ErrorCodeFromErrno(int err, FileOperation operation) {
  switch (err) {
    case ENOENT:
      // Creating a file only fails this way when a folder on its path is missing.
      return operation == FileOperation::kCreate ? kErrorPathNotFound : kErrorFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kErrorPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    default:
      break;
  }
  switch (operation) {
    case FileOperation::kCreate:
      return kErrorAccessDenied;  // EACCES, EPERM, EISDIR, EROFS and the rest
    case FileOperation::kWrite:
    case FileOperation::kClose:
      return kErrorDiskWrite;
  }
  return kErrorDiskWrite;
}

struct TextFileSink {
  TextFile& file;
  int status = 0;
  void Put(std::string_view text) {
    if (status == 0) status = file.Write(text);
  }
  void Repeat(char c, int count) {
    if (status == 0) status = file.Repeat(c, count);
  }
};

int TextFile::Create(const char* name) {
  name_ = name;
  buffer_.Clear();
  int fd = -1;
  if (const int rc = CreateEmptyFile(name, fd)) return rc;
  fd_ = fd;
  return 0;
}

int TextFile::Flush() {
  const int error = WriteAll(fd_, buffer_.View());
  buffer_.Clear();
  return error == 0 ? 0 : ErrorCodeFromErrno(error, FileOperation::kWrite);
}

int TextFile::Write(std::string_view text) {
  if (fd_ < 0) return kErrorFileNotOpen;
  while (!text.empty()) {
    if (buffer_.Room() == 0) {
      if (const int rc = Flush()) return rc;
    }
    const std::size_t n = std::min(text.size(), buffer_.Room());
    buffer_.Append(text.substr(0, n));
    text.remove_prefix(n);
  }
  return 0;
}

int TextFile::Repeat(char c, int count) {
  constexpr int kChunk = 64;  // the padding of a field is rarely longer
  char chunk[kChunk];
  std::memset(chunk, c, sizeof chunk);
  while (count > 0) {
    const int n = count < kChunk ? count : kChunk;
    if (const int rc = Write(std::string_view(chunk, static_cast<std::size_t>(n)))) return rc;
    count -= n;
  }
  return 0;
}

int TextFile::WriteFixedThroughText(long double value, int width, int decimals) {
  TextFileSink sink{*this};
  rt::WriteFixed(sink, value, width, decimals);
  return sink.status;
}

int TextFile::Close() {
  if (fd_ < 0) return kErrorFileNotOpen;
  const int flushed = Flush();
  const int closed = CloseDescriptor(fd_);
  fd_ = -1;
  if (closed != 0 && flushed == 0) return ErrorCodeFromErrno(closed, FileOperation::kClose);
  return flushed;
}

}  // namespace rt
