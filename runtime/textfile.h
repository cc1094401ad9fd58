// Output text files written sequentially through a fixed buffer, the way the
// programs' result files are written. Operations return the runtime's error
// code of a failure (3, 4, 5 from creating, 101 from writing or closing, 103
// for a file that is not open), or none, for the caller's I/O check. A file
// that is never closed loses what is still in its buffer: nothing is flushed
// behind the program's back.
#pragma once

#include <cstddef>
#include <string_view>

#include "runtime/numtext.h"
#include "runtime/status.h"
#include "runtime/textbuffer.h"

namespace rt {

// The system's errors as the runtime's codes.
enum class FileOperation { kCreate, kWrite, kClose };
[[nodiscard]] ErrorCode ErrorCodeFromErrno(SystemError error, FileOperation operation);

class TextFile {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  // No destructor work: an unclosed file keeps its buffer unwritten.
  ~TextFile() = default;

  // Creates the file empty in the current directory, truncating one that
  // exists. `name` must outlive the file object.
  [[nodiscard]] ErrorCode Create(const char* name);
  [[nodiscard]] ErrorCode Write(std::string_view text);
  // The small writes of every row go straight into the buffer when it has
  // room for them; the buffer then fills exactly as through Write.
  [[nodiscard]] ErrorCode WriteChar(char c) {
    if (!HasRoom(1)) return Write(std::string_view(&c, 1));
    *buffer_.End() = c;
    buffer_.Grow(1);
    return {};
  }
  // A number as a fixed-point field (see numtext.h), in place where the
  // longest field the integer path forms fits. Always inline, like the
  // short field it lays out, so that a constant format folds into masks.
  [[nodiscard, gnu::always_inline]] ErrorCode WriteFixed(long double value, int width, int decimals) {
    if (HasRoom(static_cast<std::size_t>(width > kMaxExactFieldLength ? width : kMaxExactFieldLength))) {
      char* const start = buffer_.End();
      if (const char* end = WriteExactFixed(start, value, width, decimals)) {
        buffer_.Grow(static_cast<std::size_t>(end - start));
        return {};
      }
    }
    return WriteFixedThroughText(value, width, decimals);
  }
  // The line end CR LF.
  [[nodiscard]] ErrorCode WriteLineEnd() {
    constexpr std::string_view kLineEnd = "\r\n";
    if (!HasRoom(kLineEnd.size())) return Write(kLineEnd);
    kLineEnd.copy(buffer_.End(), kLineEnd.size());
    buffer_.Grow(kLineEnd.size());
    return {};
  }
  // Composing in place: the place of the next n bytes when the buffer has
  // room for them (nullptr otherwise, or when the file is not open); after
  // writing there, and nothing else in between, Commit takes the bytes up
  // to `end`. The buffer then fills exactly as through Write.
  char* Reserve(std::size_t n) { return HasRoom(n) ? buffer_.End() : nullptr; }
  void Commit(const char* end) { buffer_.Grow(static_cast<std::size_t>(end - buffer_.End())); }
  // Writes out the buffer and closes the file.
  [[nodiscard]] ErrorCode Close();

  const char* Name() const { return name_ != nullptr ? name_ : ""; }
  bool IsOpen() const { return fd_ >= 0; }

 private:
  friend struct TextFileSink;
  bool HasRoom(std::size_t n) const { return fd_ >= 0 && buffer_.Room() >= n; }
  ErrorCode WriteFixedThroughText(long double value, int width, int decimals);
  ErrorCode Flush();
  ErrorCode Repeat(char c, int count);

  int fd_ = -1;
  // No pointer into the program's constants before Create: a file of the
  // program's zero-filled storage then needs no relocation at start, whose
  // write would touch its page.
  const char* name_ = nullptr;
  TextBuffer<kBufferSize> buffer_;
};

}  // namespace rt
