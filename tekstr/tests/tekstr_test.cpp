#include "tekstr/tekstr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "tekstr/power_of_ten.h"

namespace tekstr {
namespace {

using namespace std::string_literals;

// Shows a string with its control and upper-half characters as escapes.
std::string Shown(std::string_view s) {
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c >= 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string Str(const ShortStr& s) { return std::string(s.View()); }
ShortStr S(const std::string& s) { return ShortStr(std::string_view(s)); }

// --- Trimming and padding ---------------------------------------------------

TEST(Trimming, Table) {
  struct Case {
    std::string text, ltrimmed, rtrimmed, trimmed;
    bool is_empty;
  };
  std::string all_blanks;  // every blank code, 0 to 32
  for (int c = 0; c <= 32; ++c) all_blanks += static_cast<char>(c);
  const Case cases[] = {
      {"", "", "", "", true},
      {" \t \t", "", "", "", true},
      {" \t\r\n", "", "", "", true},
      {"\tx\t", "x\t", "\tx", "x", false},
      {" x ", "x ", " x", "x", false},
      {"aa**ccDDFF", "aa**ccDDFF", "aa**ccDDFF", "aa**ccDDFF", false},
      {"\r\n\0a b\0\r\n"s, "a b\0\r\n"s, "\r\n\0a b"s, "a b", false},  // inner blanks stay
      {"\x7Fx\xFF", "\x7Fx\xFF", "\x7Fx\xFF", "\x7Fx\xFF", false},     // 127 and 255 are no blanks
      {"!", "!", "!", "!", false},                                     // 33 is the first non-blank
      {all_blanks + "ab" + all_blanks, "ab" + all_blanks, all_blanks + "ab", "ab", false},
      {all_blanks, "", "", "", true},
      {std::string(255, '\t'), "", "", "", true},
  };
  for (const Case& c : cases) {
    const ShortStr s(c.text);
    SCOPED_TRACE(Shown(c.text));
    EXPECT_EQ(Str(ltrim(s)), c.ltrimmed);
    EXPECT_EQ(Str(rtrim(s)), c.rtrimmed);
    EXPECT_EQ(Str(alltrim(s)), c.trimmed);
    EXPECT_EQ(empty(s), c.is_empty);
  }
}

TEST(Padding, Table) {
  struct Case {
    std::string text;
    std::int16_t n;
    char fill;
    std::string expected;
  };
  const std::string long_text(255, 'q');
  const Case cases[] = {
      {"123", 10, ' ', "       123"},
      {"abcdef", 3, 'x', "abc"},  // cut on the right
      {"abc", 3, 'x', "abc"},
      {"abc", 5, 'x', "xxabc"},  // filled on the left
      {"", 4, 'x', "xxxx"},
      {"abc", 0, 'x', ""},
      {"abc", -5, 'x', ""},
      {"abc", std::numeric_limits<std::int16_t>::min(), 'x', ""},
      {" a ", 5, '.', ".. a "},  // no trimming: blanks count as characters
      {"abc", 255, 'x', std::string(252, 'x') + "abc"},
      {"abc", 256, 'x', std::string(252, 'x') + "abc"},  // above 255: as 255
      {"abc", std::numeric_limits<std::int16_t>::max(), 'x', std::string(252, 'x') + "abc"},
      {long_text, 300, 'x', long_text},
      {long_text, 254, 'x', long_text.substr(0, 254)},
      {"ab", 4, '\0', "\0\0ab"s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(padl(S(c.text), c.n, c.fill)), c.expected) << Shown(c.text) << " n=" << c.n;
  }
}

// --- Translation, cutting and splitting -------------------------------------

TEST(Translation, Table) {
  struct Case {
    std::string text, from, to, expected;
  };
  const Case cases[] = {
      {"aaBBccDDEEFF", "BE", "*", "aa**ccDDFF"},  // both B replaced, both E removed
      {"AA**CCDDFF", "AA**CCDDFF", "", ""},       // from = s, empty to: nothing left
      {"abc", "", "xyz", "abc"},                  // empty from: unchanged
      {"", "abc", "xyz", ""},
      {"abca", "aa", "xy", "xbcx"},        // the first occurrence in from decides
      {"abcabc", "abc", "bca", "bcabca"},  // each character once, no chains
      {"hello", "lo", "L", "heLL"},        // o has no partner
      {"abc", "abc", "abc", "abc"},
      {"a\0b"s, "\0"s, "-", "a-b"},
      {"\x80\xA0\xFF", "\xFF\xA0", "\x01", "\x80\x01"},  // upper-half codes as any other
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(transl(S(c.text), S(c.from), S(c.to))), c.expected)
        << Shown(c.text) << " from " << Shown(c.from) << " to " << Shown(c.to);
  }
}

TEST(Cutting, LeftAndRight) {
  struct Case {
    std::string text;
    std::int16_t n;
    std::string left, right;
  };
  const Case cases[] = {
      {"abc", 2, "ab", "bc"},
      {"abc", 3, "abc", "abc"},
      {"abc", 300, "abc", "abc"},
      {"abc", 0, "", ""},
      {"abc", -1, "", ""},
      {"abc", std::numeric_limits<std::int16_t>::min(), "", ""},
      {"abc", std::numeric_limits<std::int16_t>::max(), "abc", "abc"},
      {"", 5, "", ""},
      {std::string(255, 'z'), 254, std::string(254, 'z'), std::string(254, 'z')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " n=" + std::to_string(c.n));
    EXPECT_EQ(Str(left(S(c.text), c.n)), c.left);
    EXPECT_EQ(Str(right(S(c.text), c.n)), c.right);
  }
}

TEST(Splitting, Table) {
  struct Case {
    std::string text, sep;
    std::uint16_t flags;
    bool found;
    std::string head, tail;  // when not found: what the outputs held before
  };
  const std::string list = "a, b; c";
  const Case cases[] = {
      // One-character separator: the character after it goes too unless flag 2.
      {"qwert: asdf", ":", 5, true, "qwert", "asdf"},  // 4 and the ignored 1
      {"qwert: asdf", ":", 0, true, "qwert", "asdf"},
      {"qwert: asdf", ":", 2, true, "qwert", " asdf"},
      {"qwert: asdf", ":", 16, true, "qwert:", "asdf"},
      {"qwert: asdf", ":", 18, true, "qwert:", " asdf"},
      {"qwert: asdf", ":", 0xFFE1, true, "qwert", "asdf"},  // all meaningless bits
      {"k=v", "=", 0, true, "k", ""},
      {"k=v", "=", 2, true, "k", "v"},
      {"a:b:c", ":", 2, true, "a", "b:c"},  // the first occurrence
      // Separator at the ends.
      {"ab:", ":", 0, true, "ab", ""},
      {"ab:", ":", 2, true, "ab", ""},
      {":ab", ":", 0, true, "", "b"},
      {":ab", ":", 16, true, ":", "b"},
      // A whole-string separator: its length plays no part in the cut.
      {"x, y", ", ", 0, true, "x", "y"},
      {"x, y", ", ", 2, true, "x", " y"},
      {"x::::y", "::", 2, true, "x", ":::y"},
      {"xaab!", "ab", 2, true, "xa", "b!"},  // found after a partial match
      {list, ", ", 8, true, "a", "b; c"},    // 8 without 4 is ignored
      // A set of characters: the latest of their first occurrences.
      {list, ",;", 4, true, "a, b", "c"},
      {list, ",;", 20, true, "a, b;", "c"},
      {list, ",;", 22, true, "a, b;", " c"},
      {list, ";,", 4, true, "a, b", "c"},
      {"a:b;c:d", ":;", 6, true, "a:b", "c:d"},
      {"abc", "bd", 6, true, "a", "c"},  // d does not occur: passed over
      // With 8 the earliest wins; characters that do not occur are passed over.
      {list, ",;", 12, true, "a", "b; c"},
      {list, ";,", 14, true, "a", " b; c"},
      {list, "z;", 12, true, "a, b", "c"},
      {list, ",;", 0xFFFF, true, "a,", " b; c"},
      // No split position: the outputs keep what they held.
      {"abc", "", 0, false, "old head", "old tail"},
      {"abc", "", 4, false, "old head", "old tail"},
      {"", ":", 0, false, "old head", "old tail"},
      {"", ":", 4, false, "old head", "old tail"},
      {"abc", ":", 0, false, "old head", "old tail"},
      {"abc", ":;", 4, false, "old head", "old tail"},
      {"abc", "xy", 12, false, "old head", "old tail"},
      {"abc", "bd", 0, false, "old head", "old tail"},
      {"ab", "abc", 0, false, "old head", "old tail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.text) + " at " + Shown(c.sep) + " flags " + std::to_string(c.flags));
    ShortStr head = "old head";
    ShortStr tail = "old tail";
    EXPECT_EQ(split(S(c.text), S(c.sep), c.flags, head, tail), c.found);
    EXPECT_EQ(Str(head), c.head);
    EXPECT_EQ(Str(tail), c.tail);
  }
}

TEST(Splitting, AnOutputMayBeTheInputItself) {
  ShortStr text = "key=value";
  ShortStr tail;
  ASSERT_TRUE(split(text, "=", kSplitTailAtNext, text, tail));
  EXPECT_EQ(Str(text), "key");
  EXPECT_EQ(Str(tail), "value");
}

// --- Numeric conversion -----------------------------------------------------

// The nearest 6-byte real to 0.1: 0.1000000000000227373675443232059478759765625.
constexpr long double kTenthAsReal6 = 0x1.999999999Ap-4L;

TEST(NumberReading, Table) {
  struct Case {
    std::string text;
    std::uint16_t w;
    std::int16_t i;
    long double r;
  };
  const Case cases[] = {
      {"-2", 65534, -2, -2.0L},
      {"2", 2, 2, 2.0L},
      {" 2", 2, 2, 2.0L},
      {"  -2", 65534, -2, -2.0L},
      {"2 ", 2, 0, 0.0L},   // only valw trims
      {"\t2", 2, 0, 0.0L},  // the readers skip spaces, not tabs
      {" \t2", 2, 0, 0.0L},
      {"2\t", 2, 0, 0.0L},
      {"2\0"s, 2, 0, 0.0L},
      {"+7", 7, 7, 7.0L},
      {"00042", 42, 42, 42.0L},
      {"-0", 0, 0, 0.0L},
      // Hexadecimal: integers only, 32 bits, a minus negates.
      {"$1F", 31, 31, 0.0L},
      {"$1f", 31, 31, 0.0L},
      {"+$1F", 31, 31, 0.0L},
      {"-$10", 65520, -16, 0.0L},
      {"-$1", 65535, -1, 0.0L},
      {"$FFFF", 65535, -1, 0.0L},
      {"$12345678", 0x5678, 0x5678, 0.0L},
      {"$FFFFFFFF", 65535, -1, 0.0L},
      {"$000000001", 1, 1, 0.0L},  // leading zeros shift out no set bit
      {"$100000000", 0, 0, 0.0L},  // a set bit shifted out of 32: unreadable
      {"$", 0, 0, 0.0L},
      {"-$", 0, 0, 0.0L},
      {"$1G", 0, 0, 0.0L},
      {"$-1", 0, 0, 0.0L},
      // Unreadable texts.
      {"", 0, 0, 0.0L},
      {"   ", 0, 0, 0.0L},
      {"+", 0, 0, 0.0L},
      {"-", 0, 0, 0.0L},
      {"+-2", 0, 0, 0.0L},
      {"- 2", 0, 0, 0.0L},
      {"12x", 0, 0, 0.0L},
      {"1,5", 0, 0, 0.0L},
      {"1..5", 0, 0, 0.0L},
      {"e3", 0, 0, 0.0L},
      {"1e", 0, 0, 0.0L},
      {"1e+", 0, 0, 0.0L},
      {"1e 3", 0, 0, 0.0L},
      {"1e3 ", 0, 0, 0.0L},
      // Decimal: read in 32 bits, then the low 16 bits.
      {"1.5", 0, 0, 1.5L},
      {"32767", 32767, 32767, 32767.0L},
      {"32768", 32768, -32768, 32768.0L},
      {"-32768", 32768, -32768, -32768.0L},
      {"40000", 40000, -25536, 40000.0L},
      {"65535", 65535, -1, 65535.0L},
      {"65536", 0, 0, 65536.0L},
      {"70000", 4464, 4464, 70000.0L},
      {"2147483647", 65535, -1, 2147483647.0L},
      {"-2147483647", 1, 1, -2147483647.0L},
      {"2147483648", 0, 0, 2147483648.0L},
      {"-2147483648", 0, 0, -2147483648.0L},
      {"2147483649", 0, 0, 2147483649.0L},  // beyond 32 bits: unreadable, not wrapped
      {"-2147483649", 0, 0, -2147483649.0L},
      {"4294967297", 0, 0, 4294967297.0L},  // 2^32 + 1: not wrapped to 1
      // Reals.
      {".5", 0, 0, 0.5L},
      {"5.", 0, 0, 5.0L},
      {"-.25", 0, 0, -0.25L},
      {"1e3", 0, 0, 1000.0L},
      {"1E+3", 0, 0, 1000.0L},
      {" 1e3", 0, 0, 1000.0L},
      {"1.5e1", 0, 0, 15.0L},
      {"15e-1", 0, 0, 1.5L},
      {"5e-0000000000000000000001", 0, 0, 0.5L},
      {"1e$A", 0, 0, 1e10L},                 // the exponent is an integer text, "$" included
      {"1e$FFFFFFFF", 0, 0, kTenthAsReal6},  // 32-bit two's complement: -1
      {"0.1", 0, 0, kTenthAsReal6},
      {"-0.1", 0, 0, -kTenthAsReal6},
      {"1e-40", 0, 0, 0.0L},   // below the 6-byte range: 0, no error
      {"1E5000", 0, 0, 0.0L},  // exponent out of range
      {"1e39", 0, 0, 0.0L},    // beyond the largest 6-byte real: unreadable
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.text));
    EXPECT_EQ(valw(S(c.text)), c.w);
    EXPECT_EQ(vali(S(c.text)), c.i);
    EXPECT_EQ(valr(S(c.text)).Value(), c.r);
  }
}

// readr tells the unreadable texts apart; valr gives 0.0 for all of them.
TEST(NumberReading, CheckedReadingNamesWhyATextIsNoNumber) {
  struct Case {
    std::string text;
    RealReading reading;
  };
  const Case cases[] = {
      {"12.5", RealReading::kNumber},       {"  -3e2", RealReading::kNumber},
      {"1e-40", RealReading::kNumber},      {".", RealReading::kNumber},
      {"", RealReading::kNotANumber},       {"abc", RealReading::kNotANumber},
      {"1.5 ", RealReading::kNotANumber},   {"nan", RealReading::kNotANumber},
      {"inf", RealReading::kNotANumber},    {"-Infinity", RealReading::kNotANumber},
      {"1e", RealReading::kNotANumber},     {"1e39", RealReading::kOutOfRange},
      {"1E5000", RealReading::kOutOfRange}, {"-1e4999x", RealReading::kNotANumber},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.text));
    Real6 value = Real6::Store(7.0L);
    EXPECT_EQ(readr(S(c.text), value), c.reading);
    if (c.reading == RealReading::kNumber) {
      EXPECT_EQ(value.Value(), valr(S(c.text)).Value());
    } else {
      EXPECT_EQ(value.Value(), 7.0L);
      EXPECT_EQ(valr(S(c.text)).Value(), 0.0L);
    }
  }
}

TEST(NumberReading, TenthShowsItsSixByteRounding) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.16Lg", valr("0.1").Value());
  EXPECT_STREQ(buf, "0.1000000000000227");
}

TEST(NumberReading, RealsAtTheEdgesOfTheRanges) {
  struct Case {
    std::string text;
    long double expected;
  };
  const long double largest = Real6::Largest().Value();
  const Case cases[] = {
      // The largest 6-byte real, 2^127 - 2^87, written out.
      {"170141183460314489226776631181521715200", largest},
      {"-170141183460314489226776631181521715200", -largest},
      {"1.8e38", 0.0L},
      {"-1e39", 0.0L},
      {"1e4932", 0.0L},  // within extended, beyond the 6-byte real
      {"1e4933", 0.0L},  // beyond extended precision
      {"1e4998", 0.0L},  // the largest exponent
      {"1e4999", 0.0L},
      {"1e2147483648", 0.0L},  // an exponent beyond 32 bits
      {"0e4998", 0.0L},
      {"0.000e-4998", 0.0L},
      {"1e-4998", 0.0L},
      {"1e-4999", 0.0L},
      {"2.9e-39", 0.0L},  // just below 2^-128
      // Many digits: the integer of all digits, scaled once.
      {"1" + std::string(200, '0') + "e-200", 1.0L},
      {"0." + std::string(200, '0') + "1e201", 1.0L},
      {std::string(250, '0') + "7", 7.0L},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(valr(S(c.text)).Value(), c.expected) << c.text;
  }
  // Just above 2^-128 a value stays, with its 6-byte rounding.
  const long double small = valr("3e-39").Value();
  EXPECT_GT(small, 0x1p-128L);
  EXPECT_LT(std::fabs(small - 3e-39L), 0x1p-167L);
}

TEST(NumberReading, AllDigitsFormOneIntegerRoundedOnceToExtended) {
  struct Case {
    std::string text;
    long double expected;
  };
  // 41 significant bits: exact in extended and halfway between two 6-byte
  // reals, so it rounds away from zero, whichever way its digits are written.
  const std::string halfway = "184528680113150099456";
  const long double away = 0x1.401b321c6cp+67L;
  const Case cases[] = {
      {halfway, away},
      {"-" + halfway, -away},
      {std::string(100, '0') + halfway, away},
      {"1.84528680113150099456e20", away},
      {halfway + std::string(30, '0') + "e-30", away},
      {halfway + std::string(200, '0') + "e-200", away},
      {"18452868011315009945.6", 0x1.0015c1b056p+64L},
      // A halfway point below 2^64, with and without zeros in the fraction.
      {"5639400000000000", 0x1.4090121bf2p+52L},
      {"5639400000000000.00000000000000000", 0x1.4090121bf2p+52L},
      // 2199023255549 is halfway between two 6-byte reals. With ten zeros its
      // digits are halfway between two extended values and go to the even
      // one, below; so does the value scaled back. A last nonzero digit, far
      // below the 64 bits kept, lifts it above both halfway points.
      {"2199023255549.0000000000", 0x1.fffffffffcp+40L},
      {"2199023255549.0000000001", 0x1.fffffffffep+40L},
      {"1496407661655." + std::string(229, '0') + "1", 0x1.5c68d8dc58p+40L},
      // Up to 19 digits, and any integer below 2^64, are exact in extended.
      {"9999999999999999999", 0x1.158e460914p+63L},
      {"-1234567890123456789", -0x1.12210f47dep+60L},
      {"0.1234567890123456789", 0x1.f9add3747p-4L},
      {"18446744073709551615", 0x1p+64L},
      {"1844674407370955161.5e1", 0x1p+64L},
  };
  for (const Case& c : cases) {
    ASSERT_LE(c.text.size(), 255u);
    EXPECT_EQ(valr(S(c.text)).Value(), c.expected) << c.text;
  }
}

TEST(NumberReading, PowersOfTenAreCorrectlyRoundedExtendedValues) {
  // glibc's reading of "1eK" is the correctly rounded extended value.
  for (int k = 0; k <= 4932; ++k) {
    const std::string text = "1e" + std::to_string(k);
    ASSERT_EQ(detail::PowerOfTen(k), std::strtold(text.c_str(), nullptr)) << text;
  }
  EXPECT_TRUE(std::isinf(detail::PowerOfTen(4933)));
  EXPECT_TRUE(std::isinf(detail::PowerOfTen(5252)));
}

// --- Upper case and number to text ------------------------------------------

TEST(UpperCase, Table) {
  struct Case {
    std::string text, expected;
  };
  const rt::ShortStr cyrillic = rt::Cp866("абвгдежзё");
  const Case cases[] = {
      {"aa**ccDDFF", "AA**CCDDFF"},
      {"", ""},
      {"`az{@AZ[", "`AZ{@AZ["},  // the neighbours of a-z stay
      {"0123 .,;!?", "0123 .,;!?"},
      {std::string(cyrillic.View()), std::string(cyrillic.View())},
      {"\x80\xA0\xE0\xFF", "\x80\xA0\xE0\xFF"},
      {std::string(255, 'q'), std::string(255, 'Q')},
  };
  for (const Case& c : cases) EXPECT_EQ(Str(upper(S(c.text))), c.expected) << Shown(c.text);
}

TEST(NumberToText, Table) {
  struct Case {
    long double value;  // a 6-byte real
    std::int16_t width, decimals;
    std::string expected;
  };
  const long double largest = Real6::Largest().Value();
  const auto r6 = [](long double v) { return Real6::Store(v).Value(); };
  const Case cases[] = {
      {r6(2.3456L), 8, 3, "   2.346"},
      {40.0L, 3, 0, " 40"},       // no point with 0 decimals
      {12345.5L, 3, 0, "12346"},  // longer than the width: never cut
      {2.5L, 0, 0, "3"},
      {-0.5L, 0, 0, "-1"},
      {r6(-0.0004L), 0, 3, "-0.000"},  // rounds to zero, keeps its sign
      {0.0L, 5, 2, " 0.00"},
      {0.5L, -3, 1, "0.5"},                              // a width of 0 or less: no blank
      {kTenthAsReal6, 0, 20, "0.10000000000002273737"},  // beyond 18 decimals: exact
      {largest, 0, 0, "170141183460314489226776631181521715200"},
      // Negative decimals: the 23-character scientific form in the width.
      {2.0L, 0, -1, " 2.00000000000000E+0000"},
      {2.0L, 30, -1, std::string(7, ' ') + " 2.00000000000000E+0000"},
      {-2.0L, 10, -5, "-2.00000000000000E+0000"},
      {kTenthAsReal6, 23, -1, " 1.00000000000023E-0001"},
      // Past 255 characters the text keeps its first 255.
      {0.5L, 0, 300, "0.5" + std::string(252, '0')},
      {0.5L, 0, std::numeric_limits<std::int16_t>::max(), "0.5" + std::string(252, '0')},
      {1.0L, 300, 1, std::string(255, ' ')},
  };
  for (const Case& c : cases) {
    const Real6 x = Real6::Store(c.value);
    ASSERT_EQ(x.Value(), c.value) << "table values must be 6-byte reals";
    EXPECT_EQ(Str(strr(x, c.width, c.decimals)), c.expected)
        << static_cast<double>(c.value) << " width " << c.width << " decimals " << c.decimals;
  }
}

}  // namespace
}  // namespace tekstr
