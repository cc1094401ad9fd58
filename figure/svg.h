// The SVG writer: a display list as an SVG 1.1 document, its texts as text
// elements in DejaVu Sans (or the renderer's sans-serif), consecutive items
// of one style in one group. The bytes depend on the list alone: no date,
// no platform's number formatting.
#pragma once

#include <string>
#include <string_view>

#include "figure/display_list.h"

namespace fig {

// The document, titled `title` (valid UTF-8; none when empty).
std::string SvgOf(const DisplayList& list, std::string_view title);

}  // namespace fig
