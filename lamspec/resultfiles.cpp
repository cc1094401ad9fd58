#include "lamspec/resultfiles.h"

#include <cstdio>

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
// failed, the rest is not written, and Check stops the program.
class RowWriter {
 public:
  explicit RowWriter(rt::TextFile& file) : file_(file) {}

  RowWriter& Fixed(long double value, FieldFormat field) {
    if (status_ == 0) status_ = file_.WriteFixed(value, field.width, field.decimals);
    return *this;
  }
  RowWriter& Blank() {
    if (status_ == 0) status_ = file_.WriteChar(' ');
    return *this;
  }
  RowWriter& End() {
    if (status_ == 0) status_ = file_.WriteLineEnd();
    return *this;
  }
  // The I/O check of the writes so far.
  void Check() const { IoCheck(status_, file_); }

 private:
  rt::TextFile& file_;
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

void WriteSpectrumRow(Real6 x, const ComponentList& components, const ListProfiles& profiles, Real6 spectrum) {
  RowWriter(SpectrumFile).Fixed(x, kWavelengthField).Blank().Check();
  components.WriteValues(profiles, SpectrumFile);
  RowWriter(SpectrumFile).Blank().Fixed(spectrum, kSpectrumField).End().Check();
}

void WriteReportRow(Real6 relative_error) { RowWriter(ReportFile).Fixed(relative_error, kErrorField).End().Check(); }

void WritePointRow(rt::TextFile& file, long double wavelength, long double intensity) {
  RowWriter(file).Fixed(wavelength, kWavelengthField).Blank().Fixed(intensity, kIntensityField).End().Check();
}

void LineComponent::WriteValues(const LineProfiles& p, rt::TextFile& file) const {
  RowWriter(file).Fixed(AlphaLineValue(p), kLineValueField).Blank().Fixed(BetaLineValue(p), kLineValueField).Check();
}

void ComponentList::WriteValues(const ListProfiles& p, rt::TextFile& file) const {
  for (int i = 1; i <= Count; ++i) Items[i].WriteValues(p.Items[i], file);
}

}  // namespace lamspec
