// The screenshot: the screen written as a PNG file with a 16-entry palette
// of the standard colours, one palette index per pixel. The picture is
// encoded by graph-viewer, started for it (viewer/png.h), so that
// the program never loads libpng itself, and a window that was lost on the
// way does not lose the picture.
#pragma once

#include <string_view>

#include "graphics/fault.h"
#include "graphics/raster.h"

namespace graph {

// Writes the picture to `path`: a new file, or an existing regular file
// replaced in place; a device or a pipe is written to as it is (see
// rt::OpenOutputFile). The picture is made in memory first, so a failure to
// make it touches no file. On a failure `why` says what went wrong; a file
// this call created is removed again, and nothing else ever is: a device or
// a pipe stays as it was, an existing regular file keeps what reached it.
[[nodiscard]] bool WriteScreenshot(const Raster& screen, const char* path, Message& why);

}  // namespace graph
