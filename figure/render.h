// PDF and PNG figures: drawn with cairo by graph-viewer, started for it, so
// that the program itself never loads a shared library. Not on Windows,
// which has no viewer: there the call fails and says so.
#pragma once

#include <string>
#include <string_view>

#include "figure/display_list.h"

namespace fig {

// Whether this platform makes PDF and PNG files; false with `why` when not.
[[nodiscard]] bool CanDraw(std::string& why);

// Makes the file of `format` from `flat` (the list's flat form) and writes
// it to `path` as rt::WriteOutputFile writes; false with `why` when it
// cannot be made or written. No file is opened before its bytes are made.
[[nodiscard]] bool WriteDrawnFile(std::string_view flat, const char* path, std::string& why);

}  // namespace fig
