/*
 * Checks Encode and Decode against one table of characters, then Decode alone on malformed bytes
 * and at an offset.
 */
#include "runtime/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace rt::utf8 {
namespace {

TEST(Utf8, EncodesAndDecodesEveryLength) {
  struct Case {
    char32_t code_point;
    std::string_view bytes;
  };
  // Holds both ends of each length's range; U+0000 needs its explicit size, since a plain literal
  // would give an empty view.
  const Case cases[] = {
      {0x00, std::string_view("\0", 1)},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x2421, "\xE2\x90\xA1"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.code_point));
    char out[kMaxLength];
    EXPECT_EQ(std::string_view(out, Encode(c.code_point, out)), c.bytes);
    // The added x shows that the length stops at the character's own bytes.
    const Decoded d = Decode(std::string(c.bytes) + "x", 0);
    EXPECT_EQ(d.code_point, c.code_point);
    EXPECT_EQ(d.length, c.bytes.size());
  }
}

TEST(Utf8, BytesThatAreNoCharacterDecodeToLengthZero) {
  for (const std::string_view bytes :
       {"\x80", "\xBF", "\xF8\x80\x80\x80", "\xFF", "\xC2", "\xE2\x90", "\xC2x", "\xE2\x90x", "\xF0\x90\x80\xC0"}) {
    EXPECT_EQ(Decode(bytes, 0).length, 0u) << testing::PrintToString(std::string(bytes));
  }
  // 0xD0 carries 0x10 and 0x96 carries 0x16: 0x10 << 6 | 0x16 is 0x416.
  EXPECT_EQ(Decode("a\xD0\x96", 1).code_point, U'Ж');
}

}  // namespace
}  // namespace rt::utf8
