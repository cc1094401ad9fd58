// The run of lamspec from start-up to shutdown, over one run value: its
// arithmetic first, all of it (run.h), then the picture and the result files
// in the order the program has always made them, one output after another.
#pragma once

#include "model/run.h"
#include "lamspec/setup.h"

namespace lamspec {

// Start-up message, the model of the setup, graphics, the result files.
// With measured points of one's own, the run's points are the caller's.
void StartUp(Run& run, const Setup& setup);
// The run's arithmetic (estimate, measurement, fit, relative error), then
// the synthetic spectrum drawn and written, the measured points, the error
// report, the caption and the fitted lines. With measured points of one's
// own: the fit, then the fitted spectrum and its lines, the points, the
// caption and the fitted lines, of the files only model3.dat.
void RunModel(Run& run, const Setup& setup);
// The synthetic spectrum of the true components over the grid: one polyline
// vertex and one lamspec.dat row per grid point, then the two line curves of
// every true component (part of RunModel, on its own for the benchmarks).
void DrawAndWriteSynthesis(const Run& run);
// Writes the summary when one is asked for, closes the files, waits for one
// line of input unless told not to, closes graphics.
void ShutDown(const Run& run, const Setup& setup);

}  // namespace lamspec
