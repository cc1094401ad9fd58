// The four result files and the I/O check that follows every file and
// console operation: a failure stops the program with the run-time error
// report naming the operation and the file.
#pragma once

#include "runtime/textfile.h"

namespace lamspec {

extern rt::TextFile SpectrumFile;  // lamspec.dat: one row per grid point
extern rt::TextFile ReportFile;    // lamspec.prt: the relative error
extern rt::TextFile MeasuredFile;  // model2.dat: the simulated measured points
extern rt::TextFile FittedFile;    // model3.dat: the fitted lines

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

// One row of a point file (model2.dat, model3.dat): wavelength (8 wide,
// 5 decimals), a blank, intensity (10 wide, 3 decimals), the line end.
void WritePointRow(rt::TextFile& file, long double wavelength, long double intensity);

}  // namespace lamspec
