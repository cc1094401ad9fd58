#include "graphics/trace.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "graphics/fault.h"
#include "runtime/cp866.h"
#include "runtime/textbuffer.h"
#include "runtime/utf8.h"

namespace graph {
namespace {

constexpr std::string_view kWhat = "the drawing trace";
constexpr std::size_t kBufferSize = 1 << 16;

// The Unicode picture of a control character: U+2400 + c, or U+2421 for DEL.
constexpr char32_t ControlPicture(unsigned char c) {
  constexpr char32_t kPictures = 0x2400;
  constexpr char32_t kDeletePicture = 0x2421;
  return c == 0x7F ? kDeletePicture : kPictures + c;
}

// The line being formed; the longest is a text call with 255 characters of
// three UTF-8 bytes each, which fits with room to spare. Each piece checks
// its room all the same, and one byte is always kept for the line end.
class LineBuilder {
 public:
  explicit LineBuilder(std::string_view name) { Add(name); }
  void Add(std::string_view s) {
    if (s.size() < line_.Room()) line_.Append(s);
  }
  void Number(std::int32_t v) {
    constexpr std::size_t kLongest = 12;  // a blank, a sign and ten digits
    if (line_.Room() <= kLongest) return;
    line_.Append(' ');
    line_.Grow(static_cast<std::size_t>(std::to_chars(line_.End(), line_.End() + line_.Room(), v).ptr - line_.End()));
  }
  void Utf8(unsigned char c) {
    if (line_.Room() <= rt::cp866::kUtf8MaxLength) return;
    if (c < 0x20 || c == 0x7F) {
      line_.Grow(rt::utf8::Encode(ControlPicture(c), line_.End()));
    } else {
      line_.Grow(rt::cp866::EncodeUtf8(c, line_.End()));
    }
  }
  void End() { line_.Append('\n'); }  // the byte kept back
  const char* Data() const { return line_.CStr(); }
  std::size_t Size() const { return line_.Size(); }

 private:
  rt::TextBuffer<1024> line_;
};

}  // namespace

void Trace::Open(std::string_view path) {
  Close();
  failed_ = false;
  if (!path_.Assign(path)) {
    ReportFileFault(kWhat, path, std::strerror(ENAMETOOLONG));
    return;
  }
  file_ = std::fopen(path_.CStr(), "w");
  if (file_ == nullptr) {
    Fault(errno);
    return;
  }
  std::setvbuf(file_, nullptr, _IOFBF, kBufferSize);
}

void Trace::Close() {
  if (file_ == nullptr) return;
  Flush();
  std::FILE* f = file_;
  file_ = nullptr;
  errno = 0;
  if (std::fclose(f) != 0 && !failed_) Fault(errno);
}

void Trace::Flush() {
  if (file_ == nullptr || failed_) return;
  errno = 0;
  if (std::fflush(file_) != 0 || std::ferror(file_)) Fault(errno);
}

void Trace::Fault(int error) {
  if (failed_) return;
  failed_ = true;
  ReportFileFault(kWhat, path_.View(), error != 0 ? std::strerror(error) : "write failed");
}

void Trace::Emit(const char* line, std::size_t size) {
  if (failed_) return;
  errno = 0;
  if (std::fwrite(line, 1, size, file_) != size) Fault(errno);
}

void Trace::Call(std::string_view name) {
  LineBuilder line(name);
  line.End();
  Emit(line.Data(), line.Size());
}

void Trace::Call(std::string_view name, std::int32_t a) {
  LineBuilder line(name);
  line.Number(a);
  line.End();
  Emit(line.Data(), line.Size());
}

void Trace::Call(std::string_view name, std::int32_t a, std::int32_t b) {
  LineBuilder line(name);
  line.Number(a);
  line.Number(b);
  line.End();
  Emit(line.Data(), line.Size());
}

void Trace::Call(std::string_view name, std::int32_t a, std::int32_t b, std::int32_t c) {
  LineBuilder line(name);
  line.Number(a);
  line.Number(b);
  line.Number(c);
  line.End();
  Emit(line.Data(), line.Size());
}

void Trace::CallWithText(std::string_view name, std::int32_t a, std::int32_t b,
                         std::string_view cp866) {
  LineBuilder line(name);
  line.Number(a);
  line.Number(b);
  line.Add(" ");
  for (const char ch : cp866.substr(0, 255)) line.Utf8(static_cast<unsigned char>(ch));
  line.End();
  Emit(line.Data(), line.Size());
}

}  // namespace graph
