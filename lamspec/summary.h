// The summary of a finished run that scripts read, lamspec.json: the setup,
// how the fit went, the relative error, every fitted line with its true,
// start, fitted and least-squares amplitude and standard error, the
// correlations of the fitted amplitudes, and the files written.
#pragma once

#include <string>

#include "model/run.h"
#include "lamspec/setup.h"
#include "model/uncertainty.h"

namespace lamspec {

// hc in keV·Å: a line's photon energy is this over its wavelength.
inline constexpr long double kHcKeVAngstrom = 12.398419843320026L;

// How a fit ended, as the summaries name it: "threshold", "repeat", "cap",
// or "none" for a fit that did not run.
const char* StopName(simplex::RunEnd end);

// The text of lamspec.json: UTF-8, one object, keys in a fixed order.
std::string SummaryJson(const Run& run, const Setup& setup);

}  // namespace lamspec
