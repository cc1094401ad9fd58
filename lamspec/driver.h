// The run of lamspec from start-up to shutdown, in one of its two
// sequences: a simulated run (the model's own spectrum, measured and
// fitted) and a fit of measured points of one's own. Each does its
// arithmetic first, all of it (model/run.h), then the picture and the result
// files in the order the program has always made them, one output after
// another; the two share every step they have in common.
#pragma once

#include <string>
#include <vector>

#include "lamspec/plot.h"
#include "lamspec/resultfiles.h"
#include "lamspec/setup.h"
#include "model/run.h"

namespace lamspec {

// What a run writes and draws from: the result files, the grid's columns,
// and the lines' curves, which the synthesis takes for the drawing of the
// curves.
struct RunOutputs {
  ResultFiles Files;
  GridColumns Columns;
  ComponentCurves Curves[kListCapacity + 1];
  // The points file's column names, where its first line names them.
  std::vector<std::string> ColumnNames;
};

// A simulated run: StartUp, RunModel, ShutDown.
void SimulatedRun(Run& run, RunOutputs& outputs, const Setup& setup);
// The start-up message, the model of the setup, graphics, the result files.
void StartUp(Run& run, RunOutputs& outputs, const Setup& setup);
// The run's arithmetic (estimate, measurement, fit, relative error,
// uncertainty), then the synthetic spectrum drawn and written, the measured
// points, the error report, the caption and the fitted lines.
void RunModel(Run& run, RunOutputs& outputs);
// The summary when one is asked for, the files closed, the figure, the
// wait for one line of input unless told not to, graphics closed; a figure
// asked for that could not be made then ends the program with exit status
// 73 (kExitFigureNotMade).
void ShutDown(const Run& run, RunOutputs& outputs, const Setup& setup);

// The points file read into the run's measured points (a file that cannot
// be read, or holds no good points, ends the program with one line on
// standard error and exit code 66 or 65, before anything is shown or
// created), start-up with one fitted component per element, the fit, then
// the fitted spectrum and its lines, the points, the caption and the
// fitted lines (of the files only model3.dat), and shutdown.
void FitOfGivenPoints(Run& run, RunOutputs& outputs, const Setup& setup);

// The synthetic spectrum of the true components over the grid: one polyline
// vertex and one lamspec.dat row per grid point, then the two line curves of
// every true component (a step of the simulated run, on its own for the
// benchmarks).
void DrawAndWriteSynthesis(const Run& run, RunOutputs& outputs);

}  // namespace lamspec
