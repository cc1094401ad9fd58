// The drawing trace: every drawing call as one line of UTF-8 text with an LF
// line end, in call order, e.g. "LineTo 288 59" or "OutTextXY 10 10 текст".
// Lines collect in a buffer and go out in large writes; whatever is still
// buffered is written when the trace is closed. Its owner closes it, also
// on an early stop through exit(): the object itself does nothing as it is
// destroyed, so that a trace never opened is never touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "graphics/fault.h"
#include "runtime/cp866.h"
#include "runtime/status.h"
#include "runtime/textbuffer.h"

namespace graph {

class Trace {
 public:
  Trace() = default;
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;
  ~Trace() = default;

  // Starts a trace at `path`: in a new file, or in an existing regular file
  // emptied first; a device or a pipe is written to as it is (see
  // rt::OpenOutputFile). A path that cannot be opened is reported once; the
  // trace then stays closed.
  void Open(std::string_view path);
  // Writes out the rest and closes the file. A failed write is reported
  // once; the file keeps the lines that reached it before the fault, a
  // record of the calls up to there, and is never removed.
  void Close();
  bool IsOpen() const { return open_; }

  // The call's name and its numbers, separated by blanks.
  void Call(std::string_view name);
  void Call(std::string_view name, std::int32_t a);
  void Call(std::string_view name, std::int32_t a, std::int32_t b);
  void Call(std::string_view name, std::int32_t a, std::int32_t b, std::int32_t c);
  // The call and then, after a blank, the code page 866 text in UTF-8.
  // Control characters, which would break the line, are written as the
  // Unicode pictures of control characters (U+2400 to U+241F, U+2421).
  void CallWithText(std::string_view name, std::int32_t a, std::int32_t b, std::string_view cp866);

 private:
  // A line is a call's name and numbers (well below kLongestCall bytes) and
  // at most kLongestText characters of text in UTF-8.
  static constexpr std::size_t kLongestCall = 100;
  static constexpr std::size_t kLongestText = 255;
  static constexpr std::size_t kLongestLine = kLongestCall + rt::cp866::kUtf8MaxLength * kLongestText;
  // Lines go out in writes of 64 KiB.
  static constexpr std::size_t kBufferSize = std::size_t{1} << 16;

  // A line is made in the buffer, which first makes room for the longest.
  bool BeginLine(std::string_view name);
  void AddNumber(std::int32_t v);
  void AddText(std::string_view cp866);
  void EndLine() { buffer_.Append('\n'); }
  // Writes out what is buffered; reports a failure once.
  void Flush();
  void Fault(rt::SystemError error);

  // A trace that is not open is all zero bytes: the program file holds none
  // of its buffer.
  bool open_ = false;
  int fd_ = 0;
  FilePath path_;
  rt::TextBuffer<kBufferSize> buffer_;
  bool failed_ = false;  // a fault was seen and reported: write no more
};

}  // namespace graph
