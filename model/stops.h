// How a fit ended, by the names the summaries and studies give it.
#pragma once

#include <array>
#include <string_view>

#include "simplex/simplex.h"

namespace lamspec {

// The ways a fit that ran can end, in the order the summaries count them.
inline constexpr std::array<simplex::RunEnd, 3> kStops = {simplex::RunEnd::kStopTest, simplex::RunEnd::kRepeat,
                                                          simplex::RunEnd::kEvaluationCap};

// "threshold", "repeat", "cap", or "none" for a fit that did not run.
constexpr std::string_view StopName(simplex::RunEnd end) {
  switch (end) {
    case simplex::RunEnd::kStopTest:
      return "threshold";
    case simplex::RunEnd::kRepeat:
      return "repeat";
    case simplex::RunEnd::kEvaluationCap:
      return "cap";
    case simplex::RunEnd::kNotRun:
    case simplex::RunEnd::kBadParamCount:
      break;
  }
  return "none";
}

}  // namespace lamspec
