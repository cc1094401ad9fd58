#include "runtime/runtime.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "runtime/console.h"
#include "runtime/fpu.h"

namespace rt {
namespace {
std::uint8_t g_coprocessor_type = 0;
constexpr int kExitCoprocessorRequired = 255;  // a program built to run on the coprocessor alone
constexpr std::uint8_t kNoCoprocessor = 0;
constexpr std::uint8_t kCoprocessor80387 = 3;
}  // namespace

std::uint8_t CoprocessorType() { return g_coprocessor_type; }

std::uint8_t DetectCoprocessor(const char* env87) {
  if (env87 != nullptr && std::strcmp(env87, "Y") != 0) return kNoCoprocessor;
  return kCoprocessor80387;
}

void StartRuntime(const RuntimeOptions& options) {
  // Before anything computes: the arithmetic must not depend on who started
  // the process.
  const bool arithmetic = SetProgramFpuControl();
  console::Start();
#ifdef SIGXFSZ
  // A file grown to the size limit (ulimit -f) is a failed write (101) like a
  // full disk, not a signal that kills the program.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  // Not EnvSetting: an entry "87=" that is set but empty is not "Y" either.
  g_coprocessor_type = arithmetic ? DetectCoprocessor(std::getenv("87")) : kNoCoprocessor;
  if (options.coprocessor_required && g_coprocessor_type == kNoCoprocessor) {
    // The exit code says it whether or not the message got out.
    static_cast<void>(console::WriteLine("Numeric co-processor required"));
    std::exit(kExitCoprocessorRequired);
  }
}

}  // namespace rt
