#include "runtime/runerror.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/console.h"

namespace rt {

RunErrorText FormatRunError(int code, std::string_view place) {
  RunErrorText out{};
  const int n = std::snprintf(out.text, sizeof out.text, "Runtime error %03d at %.*s.", code,
                              static_cast<int>(place.size()), place.data());
  out.length = n < 0 ? 0 : (n < static_cast<int>(sizeof out.text) ? n : static_cast<int>(sizeof out.text) - 1);
  return out;
}

void RunError(int code, std::string_view place) {
  const RunErrorText report = FormatRunError(code, place);
  const std::string_view text(report.text, static_cast<std::size_t>(report.length));
  // The report belongs on standard output. When standard output itself is
  // what failed, the user would never see it there, so it goes to standard
  // error as well.
  console::WriteReport(text);
  std::exit(code);
}

}  // namespace rt
