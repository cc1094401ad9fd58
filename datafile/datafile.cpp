#include "datafile/datafile.h"

#include <algorithm>
#include <cerrno>

#include "datafile/platform.h"
#include "datafile/textfile.h"
#include "runtime/console.h"
#include "runtime/shortstr.h"
#include "runtime/writeall.h"
#include "tekstr/tekstr.h"

namespace datafile {
namespace {

using Text = ReadError::Text;
using textfile::About;
using textfile::SystemError;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSeparator(char c) { return c == ',' || c == ';'; }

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

// Each line's data made a point, or the first line's the columns' names.
class LineReader : public textfile::LineSink {
 public:
  LineReader(std::string_view name, MeasuredPointSet& points) : name_(name), points_(points) {}

  bool Take(std::uint64_t line, std::string_view data, ReadError& error) override {
    line_ = line;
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
  static bool Fail(const ReadError& fault, ReadError& error) {
    error = fault;
    return false;
  }

  // "name:line: what, found "text"", the text shown around byte `at`.
  ReadError Fault(std::string_view what, std::string_view text, std::size_t at) const {
    return textfile::Fault(name_, line_, what, text, at);
  }

  // The field read as valr reads it.
  bool ReadNumber(std::string_view field, std::string_view role, rt::Real6& value, ReadError& error) const {
    Text what;
    return textfile::ReadNumber(field, role, value, what) || Fail(Fault(what.View(), field, 0), error);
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
  textfile::Content content = textfile::Content::kEmpty;
  if (const ReadError error = textfile::ReadLines(source, name, reader, content)) return Failed(points, error);
  if (points.Count == 0) {
    Text out = About(name);
    out.Append(content == textfile::Content::kEmpty ? "no points: the file is empty"
                                                    : "no points: only comments and blank lines");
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
