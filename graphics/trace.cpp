/*
 * Formats drawing calls as lines in a buffer and writes them to a file descriptor. A call starts
 * with BeginLine, which makes room for a whole line, so that the Add methods and EndLine can
 * append without checks of their own. Once failed_ is set, BeginLine refuses lines and Flush
 * writes nothing until Open clears it.
 */
#include "graphics/trace.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "graphics/fault.h"
#include "runtime/cp866.h"
#include "runtime/utf8.h"
#include "runtime/writeall.h"

namespace graph {
namespace {

constexpr std::string_view kWhat = "the drawing trace";

// The Unicode picture of a control character: U+2400 + c, or U+2421 for DEL.
constexpr char32_t ControlPicture(unsigned char c) {
  // 0x0A gives U+240A. DEL needs its own value: 0x2400 + 0x7F would be U+247F, outside the block
  // of pictures.
  constexpr char32_t kPictures = 0x2400;
  constexpr char32_t kDeletePicture = 0x2421;
  return c == 0x7F ? kDeletePicture : kPictures + c;
}

}  // namespace

void Trace::Open(std::string_view path) {
  // The old trace is closed first, while path_ and failed_ still belong to it, so that a late
  // fault is reported under its own path.
  Close();
  failed_ = false;
  buffer_.Clear();
  if (!path_.Assign(path)) {
    ReportFileFault(kWhat, path, std::strerror(ENAMETOOLONG));
    return;
  }
  rt::OutputFile file;
  if (const rt::SystemError error = rt::OpenOutputFile(path_.CStr(), file)) {
    Fault(error);
    return;
  }
  fd_ = file.fd;
  open_ = true;
}

void Trace::Close() {
  if (!open_) return;
  Flush();
  const rt::SystemError error = rt::CloseDescriptor(fd_);
  open_ = false;
  if (error) Fault(error);
}

void Trace::Flush() {
  if (!open_ || failed_) return;
  const rt::SystemError error = rt::WriteAll(fd_, buffer_.View());
  // Cleared even after a failed write, so that the same bytes are not sent twice.
  buffer_.Clear();
  if (error) Fault(error);
}

void Trace::Fault(rt::SystemError error) {
  if (failed_) return;
  failed_ = true;
  ReportFileFault(kWhat, path_.View(), std::strerror(error.number));
}

bool Trace::BeginLine(std::string_view name) {
  if (buffer_.Room() < kLongestLine) Flush();
  // Tested after Flush, which may just have set it.
  if (failed_) return false;
  buffer_.Append(name);
  return true;
}

void Trace::AddNumber(std::int32_t v) {
  buffer_.Append(' ');
  // The error code is not looked at: the longest number, -2147483648, takes 11 bytes, and
  // BeginLine left room for it.
  char* const end = std::to_chars(buffer_.End(), buffer_.End() + buffer_.Room(), v).ptr;
  buffer_.Grow(static_cast<std::size_t>(end - buffer_.End()));
}

void Trace::AddText(std::string_view cp866) {
  buffer_.Append(' ');
  for (const char ch : cp866.substr(0, kLongestText)) {
    // Where char is signed, a byte above 0x7F would be negative and pass for a control character
    // without this cast.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      buffer_.Grow(rt::utf8::Encode(ControlPicture(c), buffer_.End()));
    } else {
      buffer_.Grow(rt::cp866::EncodeUtf8(c, buffer_.End()));
    }
  }
}

void Trace::Call(std::string_view name) {
  if (!BeginLine(name)) return;
  EndLine();
}

void Trace::Call(std::string_view name, std::int32_t a) {
  if (!BeginLine(name)) return;
  AddNumber(a);
  EndLine();
}

void Trace::Call(std::string_view name, std::int32_t a, std::int32_t b) {
  if (!BeginLine(name)) return;
  AddNumber(a);
  AddNumber(b);
  EndLine();
}

void Trace::Call(std::string_view name, std::int32_t a, std::int32_t b, std::int32_t c) {
  if (!BeginLine(name)) return;
  AddNumber(a);
  AddNumber(b);
  AddNumber(c);
  EndLine();
}

void Trace::CallWithText(std::string_view name, std::int32_t a, std::int32_t b, std::string_view cp866) {
  if (!BeginLine(name)) return;
  AddNumber(a);
  AddNumber(b);
  AddText(cp866);
  EndLine();
}

}  // namespace graph
