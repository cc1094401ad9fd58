#include "lamspec/coprocessor_check.h"

#include <cstdlib>

#include "runtime/console.h"
#include "runtime/runtime.h"

namespace lamspec {

namespace {
constexpr unsigned kRequiredCoprocessor = 3;
constexpr int kExitNo80387 = 2;  // the check's own halt
}  // namespace

void CheckCoprocessor() {
  if (rt::CoprocessorType() >= kRequiredCoprocessor) return;
  HaltWithoutCoprocessor();
}

void HaltWithoutCoprocessor() {
  // The message is the run's only output; a failed write changes nothing.
  static_cast<void>(rt::console::Write("No 80387 detected, system halted."));
  std::exit(kExitNo80387);
}

}  // namespace lamspec
