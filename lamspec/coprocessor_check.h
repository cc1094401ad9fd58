// The start-up guard: lamspec does all its arithmetic on an 80387-class
// coprocessor and refuses to run without one.
#pragma once

namespace lamspec {

// Returns when the coprocessor is an 80387 or later; otherwise writes
// "No 80387 detected, system halted." (no line end) and ends with exit code 2.
void CheckCoprocessor();

// Writes "No 80387 detected, system halted." and ends with exit code 2: for
// a thread whose arithmetic unit does not keep the control word it is given.
[[noreturn]] void HaltWithoutCoprocessor();

}  // namespace lamspec
