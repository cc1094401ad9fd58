// Texts and numbers of the figure: numbers written the same way on every
// platform (std::to_chars, never the C library's printf), texts made safe
// for XML and for cairo, and their widths in the figure's font.
#pragma once

#include <string>
#include <string_view>

namespace fig {

// `value` (finite) with `decimals` digits after the point, a minus as
// U+2212 and never a negative zero: a tick label, an amplitude.
std::string Label(double value, int decimals);

// `value` (finite) with at most two decimals and no trailing zeros, as SVG
// takes a coordinate: "12.5", "-3", "0.25".
void AppendCoordinate(std::string& out, double value);

// `text` as valid UTF-8 without control characters: a byte that begins no
// valid character becomes U+FFFD, a control character (tab and line ends
// included) a space.
std::string CleanText(std::string_view text);

// The advance width of `utf8` set in DejaVu Sans at `size` (bold a little
// wider); characters outside the font's table count as wide ones.
double TextWidth(std::string_view utf8, double size, bool bold = false);

}  // namespace fig
