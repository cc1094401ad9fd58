// The four result files, the layout of their rows, and the I/O check that
// follows every file and console operation: a failure stops the program with
// the run-time error report naming the operation and the file.
//
// A number is a fixed-point field of a width and a number of decimals,
// right-aligned with blanks and never cut: a longer text widens the field.
// Every row ends with CR LF. The rows, field by field:
//
//   lamspec.dat  wavelength, blank, then for each true component its K-alpha
//                value, blank, K-beta value (no separator between
//                components), blank, spectrum          WriteSpectrumRow
//   lamspec.prt  relative error in per cent            WriteReportRow
//   model2.dat   wavelength, blank, measured intensity WritePointRow
//   model3.dat   wavelength, blank, fitted amplitude   WritePointRow
#pragma once

#include "lamspec/model.h"
#include "runtime/textfile.h"

namespace lamspec {

extern rt::TextFile SpectrumFile;  // lamspec.dat: one row per grid point
extern rt::TextFile ReportFile;    // lamspec.prt: the relative error
extern rt::TextFile MeasuredFile;  // model2.dat: the simulated measured points
extern rt::TextFile FittedFile;    // model3.dat: the fitted lines

// The format of a fixed-point number field (the caption's numbers use it
// too).
struct FieldFormat {
  int width;
  int decimals;
};
inline constexpr FieldFormat kWavelengthField{8, 5};   // Å: lamspec.dat, model2.dat, model3.dat
inline constexpr FieldFormat kLineValueField{8, 2};    // one line's value, lamspec.dat
inline constexpr FieldFormat kSpectrumField{8, 1};     // the spectrum, lamspec.dat
inline constexpr FieldFormat kIntensityField{10, 3};   // model2.dat and model3.dat
inline constexpr FieldFormat kErrorField{6, 1};        // lamspec.prt

// Stops the program when `status` is an error code; `operation` is what was
// being done ("creation of", "write to", "close of", "read from") and
// `object` the file's name or "standard output"/"standard input".
void IoCheck(int status, const char* operation, const char* object);
// The same for a write to a result file.
void IoCheck(int status, const rt::TextFile& file);

// Creates the four files in the current directory, in order, each checked.
void CreateResultFiles();
// Closes them in the same order, each checked.
void CloseResultFiles();

// One row of lamspec.dat, the line values from the components' profiles at
// x; checked after the wavelength and its blank, after each component's
// values (ComponentList::WriteValues) and after the line end.
void WriteSpectrumRow(Real6 x, const ComponentList& components, const ListProfiles& profiles, Real6 spectrum);
// The row of lamspec.prt.
void WriteReportRow(Real6 relative_error);
// One row of a point file (model2.dat, model3.dat).
void WritePointRow(rt::TextFile& file, long double wavelength, long double intensity);

}  // namespace lamspec
