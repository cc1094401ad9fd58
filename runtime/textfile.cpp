/*
 * Moves text through a fixed buffer to a descriptor and turns system errors into the runtime's
 * codes. Write fills the buffer and flushes it only when more text meets a full one, so a disk
 * failure can surface in a later call or in Close. Number fields that are not laid out in place
 * reach the same path through TextFileSink. A negative fd_ marks a file that is not open.
 */
#include "runtime/textfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/runerror.h"
#include "runtime/writeall.h"

namespace rt {

ErrorCode ErrorCodeFromErrno(SystemError error, FileOperation operation) {
  switch (error.number) {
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

// Put and Repeat return nothing to the number writer, so the first failure is kept here and the
// rest of the field is skipped.
struct TextFileSink {
  TextFile& file;
  ErrorCode status;
  void Put(std::string_view text) {
    if (!status) status = file.Write(text);
  }
  void Repeat(char c, int count) {
    if (!status) status = file.Repeat(c, count);
  }
};

ErrorCode TextFile::Create(const char* name) {
  name_ = name;
  buffer_.Clear();
  int fd = -1;
  if (const ErrorCode code = CreateEmptyFile(name, fd)) return code;
  fd_ = fd;
  return {};
}

ErrorCode TextFile::Flush() {
  const SystemError error = WriteAll(fd_, buffer_.View());
  // Emptied after a failure too, so that text is dropped and not written again by a later flush.
  buffer_.Clear();
  return error ? ErrorCodeFromErrno(error, FileOperation::kWrite) : ErrorCode{};
}

ErrorCode TextFile::Write(std::string_view text) {
  if (fd_ < 0) return kErrorFileNotOpen;
  while (!text.empty()) {
    // 4096 bytes just fill the buffer and stay there; the next byte sends them out.
    if (buffer_.Room() == 0) {
      if (const ErrorCode code = Flush()) return code;
    }
    const std::size_t n = std::min(text.size(), buffer_.Room());
    buffer_.Append(text.substr(0, n));
    text.remove_prefix(n);
  }
  return {};
}

ErrorCode TextFile::Repeat(char c, int count) {
  constexpr int kChunk = 64;  // the padding of a field is rarely longer
  char chunk[kChunk];
  std::memset(chunk, c, sizeof chunk);
  while (count > 0) {
    const int n = count < kChunk ? count : kChunk;
    if (const ErrorCode code = Write(std::string_view(chunk, static_cast<std::size_t>(n)))) return code;
    count -= n;
  }
  return {};
}

ErrorCode TextFile::WriteFixedThroughText(long double value, int width, int decimals) {
  TextFileSink sink{*this, {}};
  rt::WriteFixed(sink, value, width, decimals);
  return sink.status;
}

ErrorCode TextFile::Close() {
  if (fd_ < 0) return kErrorFileNotOpen;
  const ErrorCode flushed = Flush();
  // The descriptor is given up even when the flush failed, and the flush's error then takes
  // precedence over the close's.
  const SystemError closed = CloseDescriptor(fd_);
  fd_ = -1;
  if (closed && !flushed) return ErrorCodeFromErrno(closed, FileOperation::kClose);
  return flushed;
}

}  // namespace rt
