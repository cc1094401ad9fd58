// The summary of a finished run that scripts read, lamspec.json: the setup,
// how the fit went, the relative error, every fitted line with its true,
// start, fitted and least-squares amplitude and standard error, the
// correlations of the fitted amplitudes, and the files written.
#pragma once

#include <string>

#include "lamspec/setup.h"
#include "model/run.h"

namespace lamspec {

// The form of lamspec.json, told by its format_version: 2 with the exact
// optimum, the noise models and the χ².
inline constexpr int kSummaryFormatVersion = 2;

// A fitted line as messages name it: "Cu K-beta".
std::string LineNameOf(const ComponentList& fitted, int line);
// The lines the points cannot tell apart from those before them: "Cu
// K-beta and Ni K-alpha".
std::string DependentLineNames(const Uncertainty& u, const ComponentList& fitted);

// The text of lamspec.json: UTF-8, one object, keys in a fixed order.
std::string SummaryJson(const Run& run, const Setup& setup);

}  // namespace lamspec
