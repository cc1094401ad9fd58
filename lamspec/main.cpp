// lamspec: models an X-ray line spectrum of Cu and Ni, draws it, simulates a
// noisy measurement around the K-alpha lines and fits the line amplitudes
// back with a downhill simplex. Results go to four files in the current
// directory; the picture stays on screen until a line is entered.
#include "lamspec/coprocessor_check.h"
#include "lamspec/driver.h"
#include "runtime/runtime.h"

int main() {
  rt::StartRuntime({});
  lamspec::CheckCoprocessor();
  lamspec::StartUp();
  lamspec::RunModel();
  lamspec::ShutDown();
  return 0;
}
