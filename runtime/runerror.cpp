#include "runtime/runerror.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "runtime/console.h"

namespace rt {

namespace {
void (*g_run_error_hook)() = nullptr;
std::atomic<bool> g_throw_run_errors{false};
}  // namespace

void SetRunErrorHook(void (*hook)()) { g_run_error_hook = hook; }

void ThrowRunErrors() { g_throw_run_errors.store(true, std::memory_order_relaxed); }

RunErrorText FormatRunError(ErrorCode code, std::string_view place) {
  RunErrorText out;
  const int n = std::snprintf(out.End(), out.Room() + 1, "Runtime error %03d at %.*s.", code.value,
                              static_cast<int>(place.size()), place.data());
  out.Grow(n < 0 ? 0 : std::min(static_cast<std::size_t>(n), out.Room()));
  return out;
}

void RunError(ErrorCode code, std::string_view place) {
  if (g_throw_run_errors.load(std::memory_order_relaxed)) throw RunErrorFault(code, place);
  if (g_run_error_hook != nullptr) g_run_error_hook();
  // The report belongs on standard output. When standard output itself is
  // what failed, the user would never see it there, so it goes to standard
  // error as well.
  console::WriteReport(FormatRunError(code, place).View());
  std::exit(code.value);
}

}  // namespace rt
