// The screenshot: the screen written as a PNG file with a 16-entry palette
// of the standard colours, one palette index per pixel. libpng is loaded
// when the first picture is written, so a run without screenshots does not
// load it at all.
#pragma once

#include <string_view>

#include "graphics/fault.h"
#include "graphics/raster.h"

namespace graph {

// Writes the picture to `path`, replacing any file there. On failure no
// file is left behind and `why` says what went wrong.
bool WriteScreenshot(const Raster& screen, const char* path, Message& why);

}  // namespace graph
