// The summary of a finished run that scripts read, lamspec.json: the setup,
// how the fit went, the relative error, every fitted line with its true,
// start, fitted and least-squares amplitude and standard error, the
// correlations of the fitted amplitudes, and the files written; what the
// program tells of a fit (the names of its lines, its warnings). The
// program writes it, the Python module gives it as a dictionary.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/run.h"
#include "options/options.h"

namespace lamspec {

using options::Setup;

// The form of lamspec.json, told by its format_version: 2 with the exact
// optimum, the noise models and the χ².
inline constexpr int kSummaryFormatVersion = 2;

// A fitted line as messages name it: "Cu K-beta".
std::string LineNameOf(const ComponentList& fitted, int line);
// The lines the points cannot tell apart from those before them: "Cu
// K-beta and Ni K-alpha".
std::string DependentLineNames(const Uncertainty& u, const ComponentList& fitted);

// What the residuals show that the model lacks: their mean, over their
// standard deviations and times √n, beyond ±4 (an unmodelled background);
// a χ² with known variances whose probability is below 10⁻³ (a wrong width
// or position).
struct FitWarning {
  const char* Kind;
  double Value;
  double Threshold;
};
inline constexpr double kMeanResidualLimit = 4.0;
inline constexpr double kChi2ProbabilityLimit = 1e-3;
std::vector<FitWarning> WarningsOf(const Run& run);

// The text of lamspec.json: UTF-8, one object, keys in a fixed order; the
// points file's column names where it named them; the files the run wrote,
// or null for a run that writes none (`files` null).
std::string SummaryJson(const Run& run, const Setup& setup, const std::vector<std::string>& column_names,
                        const std::vector<std::string_view>* files);

}  // namespace lamspec
