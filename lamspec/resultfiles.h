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

#include <cstddef>
#include <string_view>

#include "model/model.h"
#include "runtime/textfile.h"

namespace lamspec {

// The longest path of a result file, the folder's name included.
inline constexpr std::size_t kMaxResultPath = 4096;

// The run's result files, in the order they are created and closed, and
// the run's summary (lamspec.json) when one is asked for.
struct ResultFiles {
  rt::TextFile SpectrumFile;  // lamspec.dat: one row per grid point
  rt::TextFile ReportFile;    // lamspec.prt: the relative error
  rt::TextFile MeasuredFile;  // model2.dat: the simulated measured points
  rt::TextFile FittedFile;    // model3.dat: the fitted lines
  rt::TextFile SummaryFile;   // lamspec.json

  static constexpr int kCount = 5;
  static constexpr const char* kNames[kCount] = {"lamspec.dat", "lamspec.prt", "model2.dat", "model3.dat",
                                                 "lamspec.json"};
  // Which files a run makes: one bit each, in kNames order.
  static constexpr unsigned kSpectrum = 1, kReport = 2, kMeasured = 4, kFitted = 8, kSummary = 16;
  static constexpr unsigned kLegacy = kSpectrum | kReport | kMeasured | kFitted;

  // Places the files in `folder` (empty: the current folder, where each
  // file's path is its bare name). False when a path would be too long.
  bool PlaceIn(std::string_view folder);
  // The path of file i in kNames order.
  const char* Path(int i) const { return paths_ + starts_[i]; }

  // Creates the files `which` names, empty, in kNames order, each checked.
  void Create(unsigned which);
  // Closes the open ones in the same order, each checked.
  void Close();

 private:
  rt::TextFile& File(int i);
  // The paths one after another, each ended by a zero: in one page for any
  // folder of a usual length, where a room of kMaxResultPath each would
  // touch a page for each.
  char paths_[kCount * kMaxResultPath] = {};
  std::size_t starts_[kCount] = {};
};

// The format of a fixed-point number field (the caption's numbers use it
// too).
struct FieldFormat {
  int width;
  int decimals;
};
inline constexpr FieldFormat kWavelengthField{8, 5};  // Å: lamspec.dat, model2.dat, model3.dat
inline constexpr FieldFormat kLineValueField{8, 2};   // one line's value, lamspec.dat
inline constexpr FieldFormat kSpectrumField{8, 1};    // the spectrum, lamspec.dat
inline constexpr FieldFormat kIntensityField{10, 3};  // model2.dat and model3.dat
inline constexpr FieldFormat kErrorField{6, 1};       // lamspec.prt

// Stops the program when `status` is an error code; `operation` is what was
// being done ("creation of", "write to", "close of", "read from") and
// `object` the file's name or "standard output"/"standard input".
void IoCheck(rt::ErrorCode status, const char* operation, const char* object);
// The same for a write to a result file.
void IoCheck(rt::ErrorCode status, const rt::TextFile& file);

// Writes both line values of a component as two fields of a spectrum file
// row, then the I/O check.
void WriteValues(const LineValues& values, rt::TextFile& file);
// The same for items 1..Count of a list, one after another.
void WriteValues(const ComponentList& list, const ListValues& values, rt::TextFile& file);

// One row of lamspec.dat from the components' line values at x (x and the
// spectrum 6-byte reals held as doubles); checked after the wavelength and
// its blank, after each component's values (WriteValues) and after the line
// end.
void WriteSpectrumRow(rt::TextFile& file, double x, const ComponentList& components, const ListValues& values,
                      double spectrum);
// The row of lamspec.prt.
void WriteReportRow(rt::TextFile& file, Real6 relative_error);
// One row of a point file (model2.dat, model3.dat).
void WritePointRow(rt::TextFile& file, Real6 wavelength, Real6 intensity);

}  // namespace lamspec
