#include "datafile/datafile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "datafile/platform.h"
#include "runtime/console.h"
#include "runtime/shortstr.h"
#include "runtime/utf8.h"
#include "runtime/writeall.h"
#include "tekstr/tekstr.h"

namespace datafile {
namespace {

using Text = ReadError::Text;

// How much of a file name and of a quoted text a message shows, in bytes of
// the shown form; a quoted text shows this much before the byte a fault is
// about.
constexpr std::size_t kShownNameLength = 256;
constexpr std::size_t kShownTextLength = 64;
constexpr std::size_t kShownBefore = 24;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kStandardInputName = "standard input";
// The bytes of the longest line before its LF: a byte-order mark, the
// longest line, and a CR.
constexpr std::size_t kLongestLine = kByteOrderMark.size() + kMaxLineLength + 1;
static_assert(kBufferSize > kLongestLine);

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSeparator(char c) { return c == ',' || c == ';'; }
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The character at byte `at`, read strictly: length 0 also for an overlong
// form, a surrogate and a code point above U+10FFFF.
rt::utf8::Decoded DecodeStrictly(std::string_view text, std::size_t at) {
  const rt::utf8::Decoded d = rt::utf8::Decode(text, at);
  constexpr char32_t kSmallest[rt::utf8::kMaxLength + 1] = {0, 0, 0x80, 0x800, 0x10000};
  if (d.length == 0 || d.code_point < kSmallest[d.length] || d.code_point > 0x10FFFF ||
      (d.code_point >= 0xD800 && d.code_point <= 0xDFFF)) {
    return {};
  }
  return d;
}

// Characters that show nothing, or something that looks like a blank, or
// turn the direction of the text: the C1 controls, no-break and other
// spaces, zero-width characters and marks, the byte-order mark.
bool ShowsAsEscape(char32_t u) {
  return (u >= 0x80 && u <= 0xA0) || u == 0xAD || (u >= 0x2000 && u <= 0x200F) || (u >= 0x2028 && u <= 0x202F) ||
         (u >= 0x2060 && u <= 0x206F) || u == 0x3000 || u == 0xFEFF;
}

// --- Messages -----------------------------------------------------------------

constexpr char kHexDigits[] = "0123456789ABCDEF";

// One character of a shown text and the bytes it takes in the text.
struct ShownCharacter {
  char bytes[8];
  std::size_t size = 0;
  std::size_t taken = 1;

  void Put(char c) { bytes[size++] = c; }
  void PutHex(unsigned value, int digits) {
    for (int k = digits - 1; k >= 0; --k) Put(kHexDigits[(value >> (4 * k)) & 0xFu]);
  }
};

// Control characters and bytes that are no UTF-8 as \t, \r or \xNN, the
// characters of ShowsAsEscape as \uNNNN; inside quotes also " and \ escaped.
ShownCharacter Show(std::string_view text, std::size_t at, bool quoted) {
  ShownCharacter s;
  const char c = text[at];
  const auto byte = static_cast<unsigned char>(c);
  if (c == '\t' || c == '\r') {
    s.Put('\\');
    s.Put(c == '\t' ? 't' : 'r');
  } else if (byte < 0x20 || byte == 0x7F) {
    s.Put('\\');
    s.Put('x');
    s.PutHex(byte, 2);
  } else if (byte < 0x80) {
    if (quoted && (c == '"' || c == '\\')) s.Put('\\');
    s.Put(c);
  } else if (const rt::utf8::Decoded d = DecodeStrictly(text, at); d.length == 0) {
    s.Put('\\');
    s.Put('x');
    s.PutHex(byte, 2);
  } else {
    s.taken = d.length;
    if (ShowsAsEscape(d.code_point)) {
      s.Put('\\');
      s.Put('u');
      s.PutHex(static_cast<unsigned>(d.code_point), 4);
    } else {
      for (std::size_t k = 0; k < d.length; ++k) s.Put(text[at + k]);
    }
  }
  return s;
}

// Appends `text` as shown, at most `budget` bytes of it; "..." marks a cut.
void PutShown(Text& out, std::string_view text, std::size_t budget, bool quoted) {
  if (quoted) out.Append('"');
  std::size_t used = 0;
  bool cut = false;
  for (std::size_t i = 0; i < text.size();) {
    const ShownCharacter s = Show(text, i, quoted);
    if (used + s.size > budget) {
      cut = true;
      break;
    }
    out.Append(std::string_view(s.bytes, s.size));
    used += s.size;
    i += s.taken;
  }
  if (quoted) out.Append('"');
  if (cut) out.Append("...");
}

void PutNumber(Text& out, std::uint64_t n) {
  char digits[20];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (count > 0) out.Append(digits[--count]);
}

// The file's name as messages show it, standard input under its own name.
void PutName(Text& out, std::string_view name) {
  if (name == "-") {
    out.Append(kStandardInputName);
  } else if (name.empty()) {
    out.Append("\"\"");
  } else {
    PutShown(out, name, kShownNameLength, false);
  }
}

// "name: "
Text About(std::string_view name) {
  Text out;
  PutName(out, name);
  out.Append(": ");
  return out;
}

// "name:line: "
Text About(std::string_view name, std::uint64_t line) {
  Text out;
  PutName(out, name);
  out.Append(':');
  PutNumber(out, line);
  out.Append(": ");
  return out;
}

// Appends ", found " and the quoted text, shown from a little before byte
// `from` on.
void PutFound(Text& out, std::string_view text, std::size_t from = 0) {
  out.Append(", found ");
  if (from > kShownBefore) {
    std::size_t start = from - kShownBefore;
    while (start < from && IsContinuation(text[start])) ++start;
    out.Append("...");
    text.remove_prefix(start);
  }
  PutShown(out, text, kShownTextLength, true);
}

// The system's error numbers in words of our own, the same on every
// platform.
std::string_view Reason(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:  // a part of the path is a file
      return "no such file or directory";
    case EACCES:
    case EPERM:
      return "permission denied";
    case EISDIR:
      return "is a directory";
    case ENAMETOOLONG:
      return "file name too long";
    case ELOOP:
      return "too many levels of symbolic links";
    case EMFILE:
    case ENFILE:
      return "too many open files";
    case EBADF:
      return "not open for reading";
    case EINVAL:
      return "invalid file name or not readable";
    case EIO:
      return "input/output error";
    case ENOMEM:
      return "out of memory";
    case ENXIO:
    case ENODEV:
      return "no such device";
    default:
      return {};
  }
}

ReadError SystemError(std::string_view name, std::string_view what, int error) {
  Text out = About(name);
  out.Append(what);
  out.Append(": ");
  if (const std::string_view reason = Reason(error); !reason.empty()) {
    out.Append(reason);
  } else {
    out.Append("system error ");
    PutNumber(out, static_cast<std::uint64_t>(error));
  }
  return ReadError(kExitNoInput, out);
}

// --- Lines --------------------------------------------------------------------

// The fields of a line's data: runs of characters other than blanks, tabs,
// commas and semicolons. Blanks and tabs run together; a comma or a
// semicolon always stands between two fields, which may be empty.
struct Fields {
  std::string_view first, second, third;
  int count = 0;  // counted up to 4
  // The kinds of separator between the fields: blanks alone (1), a comma
  // (2), a semicolon (4).
  unsigned separators = 0;
};

Fields Split(std::string_view data) {
  Fields f;
  std::size_t i = 0;
  const auto skip_blanks = [&] {
    while (i < data.size() && IsBlank(data[i])) ++i;
  };
  skip_blanks();
  for (;;) {
    const std::size_t start = i;
    while (i < data.size() && !IsBlank(data[i]) && !IsSeparator(data[i])) ++i;
    const std::string_view field = data.substr(start, i - start);
    if (f.count == 0) f.first = field;
    if (f.count == 1) f.second = field;
    if (f.count == 2) f.third = field;
    if (f.count < 4) ++f.count;
    if (field.empty()) f.count = 4;  // an empty field is never a number
    skip_blanks();
    if (i == data.size()) return f;
    if (IsSeparator(data[i])) {
      f.separators |= data[i] == ',' ? 2u : 4u;
      ++i;
      skip_blanks();
    } else {
      f.separators |= 1u;
    }
  }
}

// "nan", "inf", "infinity" in any case and with any tail, signed or not, and ∞.
bool IsNanOrInfinity(std::string_view field) {
  if (!field.empty() && (field[0] == '+' || field[0] == '-')) field.remove_prefix(1);
  const auto starts_with = [field](std::string_view word) {
    if (field.size() < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
      if ((field[k] | 0x20) != word[k]) return false;
    }
    return true;
  };
  return starts_with("nan") || starts_with("inf") || field.starts_with("\xE2\x88\x9E");
}

class LineReader {
 public:
  LineReader(std::string_view name, MeasuredPointSet& points) : name_(name), points_(points) {}

  std::uint64_t Line() const { return line_; }

  // Takes the next line, without its line end. Returns false, with the
  // fault in `error`, when the reading stops there.
  bool Take(std::string_view line, ReadError& error) {
    ++line_;
    // The bytes come first, so that a binary file is told as such, then
    // the length. Of a line too long, the bytes up to the bound are looked
    // at, without a character the bound cuts.
    std::size_t looked_at = std::min(line.size(), kMaxLineLength + 1);
    for (int k = 0; k < 3 && looked_at < line.size() && IsContinuation(line[looked_at]); ++k) --looked_at;
    std::string_view data = line.substr(0, looked_at);
    data = data.substr(0, data.find('#'));
    for (std::size_t i = 0; i < data.size();) {
      const auto byte = static_cast<unsigned char>(data[i]);
      if (byte >= 0x80) {
        const std::size_t length = DecodeStrictly(data, i).length;
        if (length == 0) return Fail(Fault("invalid UTF-8 outside a comment", data, i), error);
        i += length;
        continue;
      }
      if (byte == 0) return Fail(Fault("a NUL byte outside a comment", data, i), error);
      if (byte == '\r') return Fail(Fault("a CR inside a line (lines end with LF or CR LF)", data, i), error);
      if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
        return Fail(Fault("a control character outside a comment", data, i), error);
      }
      ++i;
    }
    if (line.size() > kMaxLineLength) return Fail(TooLong(), error);
    while (!data.empty() && IsBlank(data.front())) data.remove_prefix(1);
    while (!data.empty() && IsBlank(data.back())) data.remove_suffix(1);
    if (data.empty()) return true;

    if (points_.Count == kMaxPoints) {
      Text out = About(name_, line_);
      out.Append("more than 1048576 points");
      return Fail(ReadError(kExitDataError, out), error);
    }
    // Room for twice as many points at a time, in one allocation.
    if (points_.Count == points_.Capacity() &&
        !points_.Reserve(std::min<std::int32_t>(2 * points_.Capacity(), kMaxPoints))) {
      Text out = About(name_, line_);
      out.Append("not enough memory for more points");
      return Fail(ReadError(kExitNoMemory, out), error);
    }
    const Fields fields = Split(data);
    // The first line whose two or three fields are none of them numbers
    // names the columns, as a spreadsheet writes them.
    if (points_.Count == 0 && !named_ && (fields.count == 2 || fields.count == 3) &&
        (fields.separators & (fields.separators - 1)) == 0 && !IsNumber(fields.first) && !IsNumber(fields.second) &&
        (fields.count == 2 || !IsNumber(fields.third))) {
      named_ = true;
      header_columns_ = fields.count;
      if (names_ != nullptr) {
        names_->clear();
        for (const std::string_view name : {fields.first, fields.second, fields.third}) {
          if (static_cast<int>(names_->size()) < fields.count) names_->emplace_back(name);
        }
      }
      return true;
    }
    if (fields.count != 2 && fields.count != 3)
      return Fail(Fault("expected a wavelength and an intensity (and its standard deviation)", data, 0), error);
    if (named_ && fields.count != header_columns_) {
      return Fail(Fault(header_columns_ == 3 ? "expected three numbers, as the column names on the first line"
                                             : "expected two numbers, as the column names on the first line",
                        data, 0),
                  error);
    }
    // "1,5;2" is a decimal comma, not three numbers.
    if ((fields.separators & (fields.separators - 1)) != 0) {
      return Fail(Fault("expected one kind of separator between the numbers (blanks, commas or semicolons; a "
                        "decimal comma is not read)",
                        data, 0),
                  error);
    }
    // The first point says whether the points carry standard deviations;
    // every other point follows it.
    if (points_.Count > 0 && (fields.count == 3) != points_.HasSigma) {
      return Fail(Fault(points_.HasSigma ? "expected a standard deviation as the third number, as on the lines before"
                                         : "expected two numbers, as on the lines before",
                        data, 0),
                  error);
    }
    rt::Real6 x;
    rt::Real6 y;
    rt::Real6 sigma;
    if (!ReadNumber(fields.first, "wavelength", x, error)) return false;
    if (x.IsZero() || x.Value() < 0.0L) {
      return Fail(Fault("expected a wavelength greater than 0", fields.first, 0), error);
    }
    if (!ReadNumber(fields.second, "intensity", y, error)) return false;
    if (fields.count == 3) {
      if (!ReadNumber(fields.third, "standard deviation", sigma, error)) return false;
      if (sigma.IsZero() || sigma.Value() < 0.0L)
        return Fail(Fault("expected a standard deviation greater than 0", fields.third, 0), error);
    }
    ++points_.Count;
    points_.HasSigma = fields.count == 3;
    points_.X(points_.Count) = x;
    points_.Y(points_.Count) = y;
    points_.Sigma(points_.Count) = sigma;
    return true;
  }

 private:
  ReadError TooLong() const {
    Text out = About(name_, line_);
    out.Append("line longer than 4096 bytes");
    return ReadError(kExitDataError, out);
  }

  static bool Fail(const ReadError& fault, ReadError& error) {
    error = fault;
    return false;
  }

  // "name:line: what, found "text"", the text shown around byte `at`.
  ReadError Fault(std::string_view what, std::string_view text, std::size_t at) const {
    Text out = About(name_, line_);
    out.Append(what);
    PutFound(out, text, at);
    return ReadError(kExitDataError, out);
  }

  // The field read as valr reads it.
  bool ReadNumber(std::string_view field, std::string_view role, rt::Real6& value, ReadError& error) const {
    Text what;
    if (field.size() > static_cast<std::size_t>(rt::ShortStr::kCapacity)) {
      what.Append("expected a number of at most 255 characters as the ");
      what.Append(role);
      return Fail(Fault(what.View(), field, 0), error);
    }
    switch (tekstr::readr(rt::ShortStr(field), value)) {
      case tekstr::RealReading::kNumber:
        return true;
      case tekstr::RealReading::kNotANumber:
        what.Append(IsNanOrInfinity(field) ? "expected a finite number as the " : "expected a number as the ");
        what.Append(role);
        break;
      case tekstr::RealReading::kOutOfRange:
        what.Append("the ");
        what.Append(role);
        what.Append(" is out of range (magnitudes up to 1.7e38, exponents from -4998 to 4998)");
        break;
    }
    return Fail(Fault(what.View(), field, 0), error);
  }

  static bool IsNumber(std::string_view field) {
    rt::Real6 value;
    return field.size() <= static_cast<std::size_t>(rt::ShortStr::kCapacity) &&
           tekstr::readr(rt::ShortStr(field), value) != tekstr::RealReading::kNotANumber;
  }

 public:
  std::vector<std::string>* names_ = nullptr;

 private:
  std::string_view name_;
  MeasuredPointSet& points_;
  std::uint64_t line_ = 0;
  bool named_ = false;
  int header_columns_ = 0;
};

ReadError Failed(MeasuredPointSet& points, const ReadError& error) {
  points.Count = 0;
  points.HasSigma = false;
  return error;
}

}  // namespace

ReadError Read(ByteSource& source, std::string_view name, MeasuredPointSet& points,
               std::vector<std::string>* column_names) {
  points.Count = 0;
  points.HasSigma = false;
  if (column_names != nullptr) column_names->clear();
  LineReader reader(name, points);
  reader.names_ = column_names;
  // The bytes not taken yet are buffer[begin, end). A line always starts
  // in the buffer; its end is looked for in what has come, and only a
  // line without its end makes the buffer read more.
  char buffer[kBufferSize];
  std::size_t begin = 0;
  std::size_t end = 0;
  bool at_end = false;
  std::uint64_t total = 0;
  bool byte_order_mark = false;
  ReadError error;
  for (;;) {
    const std::string_view pending(buffer + begin, end - begin);
    std::string_view line;
    if (const std::size_t lf = pending.find('\n'); lf != std::string_view::npos) {
      line = pending.substr(0, lf);
      begin += lf + 1;
    } else if (pending.size() > kLongestLine) {
      // No line end within the longest line: the line is too long, and no
      // more of it is read.
      line = pending;
      begin = end;
    } else if (!at_end) {
      std::memmove(buffer, pending.data(), pending.size());
      begin = 0;
      end = pending.size();
      int read_error = 0;
      const std::size_t n = source.Read(buffer + end, kBufferSize - end, read_error);
      if (n == 0 && read_error != 0) return Failed(points, SystemError(name, "cannot read", read_error));
      at_end = n == 0;
      end += n;
      total += n;
      continue;
    } else if (pending.empty()) {
      break;
    } else {
      line = pending;  // the last line, without a line end
      begin = end;
    }
    if (reader.Line() == 0 && line.starts_with(kByteOrderMark)) {
      line.remove_prefix(kByteOrderMark.size());
      byte_order_mark = true;
    }
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!reader.Take(line, error)) return Failed(points, error);
  }
  if (points.Count == 0) {
    Text out = About(name);
    const bool empty = total == (byte_order_mark ? kByteOrderMark.size() : 0);
    out.Append(empty ? "no points: the file is empty" : "no points: only comments and blank lines");
    return ReadError(kExitDataError, out);
  }
  return {};
}

ReadError Open(const char* name, int& fd) {
  fd = -1;
  if (std::string_view(name) == "-") {
    // A closed standard input is no input at all, not an empty one.
    if (rt::console::InputWasClosed()) return SystemError(name, "cannot read", EBADF);
    fd = platform::kStandardInput;
    return {};
  }
  if (const int error = platform::OpenForReading(name, fd); error != 0) {
    fd = -1;
    return SystemError(name, "cannot open", error);
  }
  return {};
}

void Close(int fd) {
  // A file that was only read has nothing to lose when its close fails.
  if (fd >= 0 && fd != platform::kStandardInput) static_cast<void>(rt::CloseDescriptor(fd));
}

ReadError Load(const char* name, MeasuredPointSet& points, std::vector<std::string>* column_names) {
  points.Count = 0;
  points.HasSigma = false;
  int fd = -1;
  if (ReadError error = Open(name, fd)) return error;
  DescriptorSource source(fd);
  const ReadError error = Read(source, name, points, column_names);
  Close(fd);
  return error;
}

}  // namespace datafile
