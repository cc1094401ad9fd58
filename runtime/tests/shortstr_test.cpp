/*
 * Checks a string that holds at most 255 characters: how longer text is cut, how substrings are
 * taken, how strings compare, and how literals are converted to code page 866. The cases stand
 * alone and share no state.
 */
#include "runtime/shortstr.h"

#include <gtest/gtest.h>

#include <string>

namespace rt {
namespace {

TEST(ShortStr, AssignmentAndConcatenationKeep255Characters) {
  const std::string long_text(300, 'x');
  const ShortStr s(long_text);
  EXPECT_EQ(s.Length(), 255);

  // 200 + 100 makes 300, so only the first 55 characters of b fit: positions 1 to 200 hold 'a' and
  // 201 to 255 hold 'b'.
  ShortStr a(std::string(200, 'a'));
  const ShortStr b(std::string(100, 'b'));
  const ShortStr c = a + b;
  EXPECT_EQ(c.Length(), 255);
  EXPECT_EQ(c.At(200), 'a');
  EXPECT_EQ(c.At(201), 'b');
  a += b;
  EXPECT_EQ(a, c);
  a.Append('z');
  EXPECT_EQ(a, c) << "a full string takes nothing more";
  a.Prepend('z');
  EXPECT_EQ(a, c);
}

TEST(ShortStr, SubstringRule) {
  const ShortStr s("abcdef");
  struct Case {
    int start, count;
    const char* expected;
  };
  // A start below 1 counts as 1 and leaves the count whole, so {-5, 2} still gives two characters.
  const Case cases[] = {
      {1, 3, "abc"}, {4, 10, "def"}, {0, 2, "ab"}, {-5, 2, "ab"}, {6, 1, "f"},
      {7, 1, ""},    {100, 5, ""},   {2, 0, ""},   {2, -3, ""},   {1, 255, "abcdef"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.Sub(c.start, c.count).View(), c.expected) << c.start << "," << c.count;
  }
}

TEST(ShortStr, ComparesByteForByteAsUnsigned) {
  EXPECT_LT(ShortStr("abc"), ShortStr("abd"));
  EXPECT_LT(ShortStr("ab"), ShortStr("abc"));
  EXPECT_LT(ShortStr("z"), ShortStr("\x80"));  // Cyrillic A sorts above ASCII
  EXPECT_NE(ShortStr("Cu"), ShortStr("CU"));
  EXPECT_EQ(ShortStr(std::string_view("a\0b", 3)).Length(), 3);
}

TEST(ShortStr, Cp866LiteralsConvertAtCompileTime) {
  constexpr ShortStr kStart = Cp866("Инициализация программы");
  EXPECT_EQ(kStart.Length(), 23);
  EXPECT_EQ(kStart.ByteAt(1), 0x88);   // И
  EXPECT_EQ(kStart.ByteAt(2), 0xAD);   // н
  // Lower-case letters are split in this code page: п ends one run at 0xAF and р begins the next
  // at 0xE0.
  EXPECT_EQ(kStart.ByteAt(15), 0xAF);  // п
  EXPECT_EQ(kStart.ByteAt(16), 0xE0);  // р
  constexpr ShortStr kMixed = Cp866("Ёё№ x");
  EXPECT_EQ(kMixed.View(), "\xF0\xF1\xFC x");
  // The round trip also proves that no two bytes share a character.
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(cp866::FromUnicode(cp866::ToUnicode(static_cast<unsigned char>(c))), c);
  }
}

}  // namespace
}  // namespace rt
