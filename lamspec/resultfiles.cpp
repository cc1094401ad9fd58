#include "lamspec/resultfiles.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "runtime/runerror.h"

namespace lamspec {

rt::TextFile SpectrumFile;
rt::TextFile ReportFile;
rt::TextFile MeasuredFile;
rt::TextFile FittedFile;

namespace {

// The files in the order they are created and closed.
struct ResultFile {
  rt::TextFile& file;
  const char* name;
};
constexpr ResultFile kResultFiles[] = {
    {SpectrumFile, "lamspec.dat"},
    {ReportFile, "lamspec.prt"},
    {MeasuredFile, "model2.dat"},
    {FittedFile, "model3.dat"},
};

// Room for "<operation> <object>"; the longest the program names, "creation
// of lamspec.dat", takes a fifth of it.
constexpr std::size_t kPlaceSize = 128;

// Writes the fields of a row and keeps the first failure: once a write has
// failed, the rest is not written, and Check stops the program. Where the
// file's buffer has room for the most that the pieces can take, they are
// composed in place and taken into the buffer at once by Check; the buffer
// fills exactly as through the file's own writes, which serve elsewhere.
class RowWriter {
 public:
  explicit RowWriter(rt::TextFile& file)
      : file_(file), at_(file.Reserve(kRoom)), room_end_(at_ != nullptr ? at_ + kRoom : nullptr) {}

  // A 6-byte real is written from its value held as a double.
  RowWriter& Fixed(Real6 value, FieldFormat field) { return Fixed(value.ToDouble(), field); }
  // Inline, so that the field's constant format reaches the number writer.
  template <typename Real>
  [[gnu::always_inline]] RowWriter& Fixed(Real value, FieldFormat field) {
    if (HasRoom(static_cast<std::size_t>(std::max(field.width, rt::kMaxExactFieldLength)))) {
      if (char* end = rt::WriteExactFixed(at_, value, field.width, field.decimals)) {
        at_ = end;
        return *this;
      }
    }
    Commit();  // through the file from here on
    if (status_ == 0) status_ = file_.WriteFixed(value, field.width, field.decimals);
    return *this;
  }
  RowWriter& Blank() {
    if (HasRoom(1)) {
      *at_++ = ' ';
      return *this;
    }
    Commit();
    if (status_ == 0) status_ = file_.WriteChar(' ');
    return *this;
  }
  RowWriter& End() {
    constexpr std::string_view kLineEnd = "\r\n";
    if (HasRoom(kLineEnd.size())) {
      at_ = kLineEnd.copy(at_, kLineEnd.size()) + at_;
      return *this;
    }
    Commit();
    if (status_ == 0) status_ = file_.WriteLineEnd();
    return *this;
  }
  // Takes what is composed into the buffer, then the I/O check of the
  // writes so far.
  void Check() {
    Commit();
    IoCheck(status_, file_);
  }

 private:
  // More than any of the program's rows takes.
  static constexpr std::size_t kRoom = 256;

  bool HasRoom(std::size_t n) const { return at_ != nullptr && static_cast<std::size_t>(room_end_ - at_) >= n; }
  void Commit() {
    if (at_ != nullptr) file_.Commit(at_);
    at_ = nullptr;
  }

  rt::TextFile& file_;
  char* at_;  // where the next piece goes in place, or nullptr
  char* room_end_;
  int status_ = 0;
};

}  // namespace

void IoCheck(int status, const char* operation, const char* object) {
  if (status == 0) return;
  char place[kPlaceSize];
  std::snprintf(place, sizeof place, "%s %s", operation, object);
  rt::RunError(status, place);
}

void IoCheck(int status, const rt::TextFile& file) { IoCheck(status, "write to", file.Name()); }

void CreateResultFiles() {
  for (const ResultFile& f : kResultFiles) IoCheck(f.file.Create(f.name), "creation of", f.name);
}

void CloseResultFiles() {
  for (const ResultFile& f : kResultFiles) IoCheck(f.file.Close(), "close of", f.file.Name());
}

void WriteSpectrumRow(double x, const ComponentList& components, const ListValues& values, double spectrum) {
  RowWriter(SpectrumFile).Fixed(x, kWavelengthField).Blank().Check();
  components.WriteValues(values, SpectrumFile);
  RowWriter(SpectrumFile).Blank().Fixed(spectrum, kSpectrumField).End().Check();
}

void WriteReportRow(Real6 relative_error) { RowWriter(ReportFile).Fixed(relative_error, kErrorField).End().Check(); }

void WritePointRow(rt::TextFile& file, Real6 wavelength, Real6 intensity) {
  RowWriter(file).Fixed(wavelength, kWavelengthField).Blank().Fixed(intensity, kIntensityField).End().Check();
}

void LineComponent::WriteValues(const LineValues& v, rt::TextFile& file) const {
  RowWriter(file).Fixed(v.Alpha, kLineValueField).Blank().Fixed(v.Beta, kLineValueField).Check();
}

void ComponentList::WriteValues(const ListValues& v, rt::TextFile& file) const {
  for (int i = 1; i <= Count; ++i) Items[i].WriteValues(v.Items[i], file);
}

}  // namespace lamspec
