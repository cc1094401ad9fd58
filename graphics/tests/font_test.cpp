#include "graphics/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace graph::font {
namespace {

bool Blank(unsigned char c) {
  return std::all_of(kGlyphs[c], kGlyphs[c] + kGlyphHeight, [](std::uint8_t row) { return row == 0; });
}
bool Same(unsigned char a, unsigned char b) { return std::memcmp(kGlyphs[a], kGlyphs[b], kGlyphHeight) == 0; }

TEST(Font, MadeFromAConsoleFont) { EXPECT_NE(std::string(kSourceFont).find(".psf"), std::string::npos); }

// The glyphs come by way of Unicode: a Latin and a Cyrillic letter of the
// same shape share the font's glyph, and the no-break space looks like the
// space.
TEST(Font, CharactersFindTheirGlyphsThroughUnicode) {
  EXPECT_TRUE(Same('A', 0x80));  // A and Cyrillic A
  EXPECT_TRUE(Same('p', 0xE0));  // p and Cyrillic er
  EXPECT_TRUE(Same(' ', 0xFF));  // space and no-break space
  EXPECT_TRUE(Blank(' '));
  EXPECT_FALSE(Same(0x80, 0x81));  // Cyrillic A and Be
  EXPECT_FALSE(Same(0x86, 0xA6));  // Zhe and zhe
}

TEST(Font, EveryPrintableCharacterHasAGlyph) {
  for (int c = 0x21; c < 0x100; ++c) {
    if (c == 0x7F || c == 0xFF) continue;
    EXPECT_FALSE(Blank(static_cast<unsigned char>(c))) << std::hex << c;
  }
}

}  // namespace
}  // namespace graph::font
