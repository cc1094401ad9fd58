// The summary of a finished run that scripts read, lamspec.json: the setup,
// how the fit went, the relative error, every fitted line with its true,
// start, fitted and least-squares amplitude and standard error, the
// correlations of the fitted amplitudes, and the files written.
#pragma once

#include <string>

#include "model/run.h"
#include "lamspec/setup.h"

namespace lamspec {

// The text of lamspec.json: UTF-8, one object, keys in a fixed order.
std::string SummaryJson(const Run& run, const Setup& setup);

}  // namespace lamspec
