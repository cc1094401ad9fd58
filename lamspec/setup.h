// What one call of lamspec is asked to do, from its command line: the model's
// setup (elements and amplitudes, seed, replica), where the results go and
// which extra outputs are wanted. Bad values are refused before anything
// starts, with one line on standard error and exit code 64.
#pragma once

#include <string_view>

#include "lamspec/run.h"

namespace lamspec {

// The largest true amplitude a setup takes.
inline constexpr long double kMaxAmplitude = 100000.0L;

struct Setup {
  ModelSetup Model = BuiltInSetup();
  std::string_view OutDir;  // the folder of the result files; empty: the current folder
  bool Json = false;        // also write lamspec.json
  bool NoWait = false;      // end without reading the final line
};

// The command line read into a setup. Answers --help (with `help`) and
// --version, refuses bad options and values (exit code 64), and creates the
// output folder, parents too, when it is missing. Returns only for a run.
Setup ReadSetup(int argc, const char* const* argv, std::string_view help);

// The most replicas of `elements` elements whose draws all differ: the
// generator repeats itself after 2^32 draws.
std::uint64_t ReplicasInPeriod(int elements);

}  // namespace lamspec
