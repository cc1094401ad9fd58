// The labelled figure of a finished run (--figure): what the run computed,
// handed to the figure as its data. The fitted spectrum and the residuals
// are computed here, for the figure only.
#pragma once

#include "figure/figure.h"
#include "lamspec/setup.h"
#include "model/run.h"

namespace lamspec {

// The grid, the true spectrum and its lines (none when fitting measured
// points of one's own, where the grid spans the points instead), the
// measured points, the fitted spectrum and lines with their standard
// errors, the residuals, and the title and result lines.
fig::FigureData FigureOfRun(const Run& run, const Setup& setup);

// Writes the figure to the file the setup names; a figure that cannot be
// written is one note on standard error, the run's outcome unchanged.
// A requested figure that cannot be made (EX_CANTCREAT of sysexits.h): the
// run's results are written as always, one line says why.
inline constexpr int kExitFigureNotMade = 73;

// Writes the figure --figure asks for; false, with one line on standard
// error saying why, when it cannot be made.
bool WriteRunFigure(const Run& run, const Setup& setup);

}  // namespace lamspec
