// How a fit ended, by the names the summaries and studies give it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "simplex/simplex.h"

namespace lamspec {

enum class Stop : std::uint8_t {
  kNone,       // no fit ran
  kThreshold,  // the simplex's spread fell below its threshold
  kRepeat,     // the simplex came back to a state it had held before
  kCap,        // the simplex's evaluation count reached its cap
  kExact,      // the exact least-squares optimum, no simplex
};

// The ways a fit that ran can end, in the order the summaries count them.
inline constexpr std::array<Stop, 4> kStops = {Stop::kThreshold, Stop::kRepeat, Stop::kCap, Stop::kExact};

constexpr Stop StopOf(simplex::RunEnd end) {
  switch (end) {
    case simplex::RunEnd::kStopTest:
      return Stop::kThreshold;
    case simplex::RunEnd::kRepeat:
      return Stop::kRepeat;
    case simplex::RunEnd::kEvaluationCap:
      return Stop::kCap;
    case simplex::RunEnd::kNotRun:
    case simplex::RunEnd::kBadParamCount:
      break;
  }
  return Stop::kNone;
}

// "threshold", "repeat", "cap", "exact", or "none" for a fit that did not
// run.
constexpr std::string_view StopName(Stop stop) {
  switch (stop) {
    case Stop::kThreshold:
      return "threshold";
    case Stop::kRepeat:
      return "repeat";
    case Stop::kCap:
      return "cap";
    case Stop::kExact:
      return "exact";
    case Stop::kNone:
      break;
  }
  return "none";
}

}  // namespace lamspec
