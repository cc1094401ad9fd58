#include "runtime/runerror.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "runtime/console.h"

namespace rt {

namespace {
void (*g_run_error_hook)() = nullptr;
}  // namespace

void SetRunErrorHook(void (*hook)()) { g_run_error_hook = hook; }

RunErrorText FormatRunError(int code, std::string_view place) {
  RunErrorText out{};
  const int n = std::snprintf(out.text, sizeof out.text, "Runtime error %03d at %.*s.", code,
                              static_cast<int>(place.size()), place.data());
  out.length = n < 0 ? 0 : (n < static_cast<int>(sizeof out.text) ? n : static_cast<int>(sizeof out.text) - 1);
  return out;
}

void RunError(int code, std::string_view place) {
  if (g_run_error_hook != nullptr) g_run_error_hook();
  const RunErrorText report = FormatRunError(code, place);
  const std::string_view text(report.text, static_cast<std::size_t>(report.length));
  // The report belongs on standard output. When standard output itself is
  // what failed, the user would never see it there, so it goes to standard
  // error as well.
  if (console::WriteLine(text) != 0) {
    console::WriteRawTo(STDERR_FILENO, text);
    console::WriteRawTo(STDERR_FILENO, "\n");
  }
  std::exit(code);
}

}  // namespace rt
