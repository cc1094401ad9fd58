// The 8 x 8 bitmap font of the graphics screen, one glyph for each code page
// 866 character. The table is made at build time from a console font of the
// machine (see tools/fontgen.cpp): each character is mapped to Unicode and
// given the glyph the font's Unicode table lists for it. A character the font
// has no glyph for (the control characters) shows the font's replacement
// glyph, or nothing when it has none.
#pragma once

#include <cstdint>

namespace graph::font {

inline constexpr int kGlyphWidth = 8;
inline constexpr int kGlyphHeight = 8;

// Rows top to bottom; in each row bit 7 is the leftmost pixel.
extern const std::uint8_t kGlyphs[256][kGlyphHeight];

// The font file the table was made from.
extern const char kSourceFont[];

}  // namespace graph::font
