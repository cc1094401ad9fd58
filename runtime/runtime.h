// Start of the runtime, the first thing each program does: the arithmetic
// units are set as the programs need them (runtime/fpu.h), the console is
// bound and the kind of numeric coprocessor is detected. A coprocessor that
// does not keep the control word it is given counts as none.
#pragma once

#include <cstdint>

namespace rt {

// 0 no coprocessor, 1 an 8087, 2 an 80287, 3 an 80387 or later (any
// processor with a built-in floating-point unit).
std::uint8_t CoprocessorType();

struct RuntimeOptions {
  // A program built to run on the coprocessor alone stops at once without
  // one: "Numeric co-processor required", exit code 255.
  bool coprocessor_required = false;
};

void StartRuntime(const RuntimeOptions& options);

// Detection as the runtime does it: every processor this suite runs on has a
// floating-point unit, so the answer is 3, unless the environment entry named
// "87" is set to anything other than "Y", which makes it report 0.
std::uint8_t DetectCoprocessor(const char* env87);

}  // namespace rt
