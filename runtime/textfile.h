// Output text files written sequentially through a fixed buffer, the way the
// programs' result files are written. Operations return 0 or the runtime's
// error code of the failure (3, 4, 5 from creating, 101 from writing or
// closing, 103 for a file that is not open), for the caller's I/O check. A file that is never closed loses what is still in
// its buffer: nothing is flushed behind the program's back.
#pragma once

#include <cstddef>
#include <string_view>

#include "runtime/numtext.h"
#include "runtime/textbuffer.h"

namespace rt {

// Operating-system errors as the runtime's codes.
enum class FileOperation { kCreate, kWrite, kClose };
int ErrorCodeFromErrno(int err, FileOperation operation);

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
  int Create(const char* name);
  int Write(std::string_view text);
  int WriteChar(char c) { return Write(std::string_view(&c, 1)); }
  // A number as a fixed-point field (see numtext.h).
  int WriteFixed(long double value, int width, int decimals);
  // The line end CR LF.
  int WriteLineEnd() { return Write("\r\n"); }
  // Writes out the buffer and closes the file.
  int Close();

  const char* Name() const { return name_; }
  bool IsOpen() const { return fd_ >= 0; }

 private:
  friend struct TextFileSink;
  int Flush();
  int Repeat(char c, int count);

  int fd_ = -1;
  const char* name_ = "";
  TextBuffer<kBufferSize> buffer_;
};

}  // namespace rt
