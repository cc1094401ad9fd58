#include "lamspec/resultfiles.h"

#include <cstdio>

#include "lamspec/model.h"
#include "runtime/runerror.h"

namespace lamspec {

rt::TextFile SpectrumFile;
rt::TextFile ReportFile;
rt::TextFile MeasuredFile;
rt::TextFile FittedFile;

void IoCheck(int status, const char* operation, const char* object) {
  if (status == 0) return;
  char place[128];
  std::snprintf(place, sizeof place, "%s %s", operation, object);
  rt::RunError(status, place);
}

void IoCheck(int status, const rt::TextFile& file) { IoCheck(status, "write to", file.Name()); }

namespace {
rt::TextFile* const kFiles[] = {&SpectrumFile, &ReportFile, &MeasuredFile, &FittedFile};
const char* const kNames[] = {"lamspec.dat", "lamspec.prt", "model2.dat", "model3.dat"};
}  // namespace

void CreateResultFiles() {
  for (int i = 0; i < 4; ++i) IoCheck(kFiles[i]->Create(kNames[i]), "creation of", kNames[i]);
}

void CloseResultFiles() {
  for (rt::TextFile* file : kFiles) IoCheck(file->Close(), "close of", file->Name());
}

void WritePointRow(rt::TextFile& file, long double wavelength, long double intensity) {
  int status = file.WriteFixed(wavelength, 8, 5);
  if (status == 0) status = file.WriteChar(' ');
  if (status == 0) status = file.WriteFixed(intensity, 10, 3);
  if (status == 0) status = file.WriteLineEnd();
  IoCheck(status, file);
}

void LineComponent::WriteValues(Real6 x, rt::TextFile& file) const {
  int status = file.WriteFixed(AlphaLineValue(x), 8, 2);
  if (status == 0) status = file.WriteChar(' ');
  if (status == 0) status = file.WriteFixed(BetaLineValue(x), 8, 2);
  IoCheck(status, file);
}

void ComponentList::WriteValues(Real6 x, rt::TextFile& file) const {
  for (int i = 1; i <= Count; ++i) Items[i].WriteValues(x, file);
}

}  // namespace lamspec
