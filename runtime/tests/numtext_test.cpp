#include "runtime/numtext.h"

#include <emmintrin.h>
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/real6.h"

namespace rt {
namespace {

struct StringSink {
  std::string text;
  void Put(std::string_view s) { text.append(s); }
  void Repeat(char c, int n) { text.append(static_cast<std::size_t>(n), c); }
};

std::string Fixed(long double v, int width, int decimals) {
  StringSink sink;
  WriteFixed(sink, v, width, decimals);
  return sink.text;
}

std::string Scientific(long double v) {
  char out[kScientificWidth];
  FormatScientific(v, out);
  return std::string(out, kScientificWidth);
}

long double R6(long double v) { return Real6::Store(v).Value(); }

TEST(FixedField, Table) {
  struct Case {
    long double value;
    int width, decimals;
    const char* expected;
  };
  const Case cases[] = {
      {2.3456L, 8, 3, "   2.346"},
      {40.0L, 3, 0, " 40"},
      {12345.5L, 3, 0, "12346"},  // never cut
      {R6(1.54L), 8, 5, " 1.54000"},
      {R6(2.2L), 8, 5, " 2.20000"},
      {2.34L, 6, 1, "   2.3"},
      {0.125L, 0, 2, "0.13"},  // exact halfway on the binary value: up
      {0.375L, 0, 2, "0.38"},
      {2.5L, 0, 0, "3"},
      {0.5L, 0, 0, "1"},
      {-0.5L, 0, 0, "-1"},
      {-2.5L, 4, 0, "  -3"},
      {0.49L, 0, 0, "0"},
      {-0.0004L, 6, 3, "-0.000"},  // keeps its sign
      {-0.0L, 0, 3, "0.000"},      // a negative zero is not negative
      {0.0L, 8, 2, "    0.00"},
      {0.01L, 0, 1, "0.0"},
      {999.995L, 8, 2, "  999.99"},  // the binary value lies below the half
      {999.996L, 8, 2, " 1000.00"},
      {123456.0L, 8, 2, "123456.00"},
      {1e20L, 0, 2, "100000000000000000000.00"},  // beyond the integer path
      {-1.5e30L, 0, 0, "-1500000000000000000002684354560"},
      {0x1p-21L, 0, 20, "0.00000047683715820313"},  // halfway past 19 decimals
      {0x1p-21L, 0, 21, "0.000000476837158203125"},
      {0x1p-21L, 0, 23, "0.00000047683715820312500"},
      {1.0L, -3, 0, "1"},
      {1.0L, 0, -2, "1"},
      {0x1p-130L, 0, 3, "0.000"},
      {-0x1p-130L, 0, 3, "-0.000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Fixed(c.value, c.width, c.decimals), c.expected)
        << static_cast<double>(c.value) << " w=" << c.width << " d=" << c.decimals;
  }
}

TEST(FixedField, ManyDecimalsAreExact) {
  // 0.1 as a 6-byte real, to 60 places: the whole binary expansion.
  EXPECT_EQ(Fixed(R6(0.1L), 0, 60), "0.100000000000022737367544323205947875976562500000000000000000");
  const std::string many = Fixed(0.5L, 0, FixedText::kExactDecimals + 5);
  EXPECT_EQ(many.size(), 2u + FixedText::kExactDecimals + 5);
  EXPECT_EQ(many.substr(0, 4), "0.50");
  EXPECT_EQ(many.find_first_not_of('0', 3), std::string::npos);
}

// An independent reference: the C library's exact digits (200 places hold
// the whole expansion of every value tested here, so nothing is rounded),
// cut one place further than asked and rounded half up by hand.
std::string Reference(long double v, int decimals) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.200Lf", v);
  std::string s = buf;
  s.resize(s.find('.') + 1 + static_cast<std::size_t>(decimals) + 1);
  const bool up = s.back() >= '5';
  s.pop_back();
  if (decimals == 0) s.pop_back();
  if (up) {
    bool carry = true;
    for (auto it = s.rbegin(); it != s.rend() && carry; ++it) {
      if (*it == '.' || *it == '-') continue;
      carry = *it == '9';
      *it = carry ? '0' : static_cast<char>(*it + 1);
    }
    if (carry) s.insert(s[0] == '-' ? 1u : 0u, "1");
  }
  return s;
}

TEST(FixedField, IntegerPathAgreesWithExactDigits) {
  std::mt19937_64 gen(12345);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-70, 62);
  std::uniform_int_distribution<int> decimals(0, 19);
  for (int i = 0; i < 20000; ++i) {
    long double v = std::ldexp(static_cast<long double>(mantissa(gen)), exponent(gen));
    if (i % 2) v = R6(v);
    const int d = decimals(gen);
    ASSERT_EQ(Fixed(v, 0, d), Reference(v, d)) << static_cast<double>(v) << " d=" << d;
  }
  // Integers, up to and beyond 64 bits.
  for (const long double v : {1.0L, 2.0L, 3.0L, -7.0L, 1000.0L, 0x1p62L, 0x1p63L, -0x1.fffffffffffffffep63L, 0x1p64L}) {
    for (int d = 0; d <= 19; ++d) ASSERT_EQ(Fixed(v, 0, d), Reference(v, d)) << static_cast<double>(v) << " d=" << d;
  }
  // Halfway cases of every kind at a few places.
  for (int k = 1; k <= 8; ++k) {
    for (int n = -40; n <= 40; ++n) {
      const long double v = n * std::ldexp(1.0L, -k);
      for (int d = 0; d < k; ++d) ASSERT_EQ(Fixed(v, 0, d), Reference(v, d)) << n << "/2^" << k;
    }
  }
}

// The reference text right-aligned in `width`.
std::string Padded(const std::string& text, int width) {
  const auto w = static_cast<std::size_t>(width < 0 ? 0 : width);
  return text.size() >= w ? text : std::string(w - text.size(), ' ') + text;
}

// Texts of up to nine characters, where the digits are laid out a word at a
// time: every width around them, both signs, and the magnitudes where the
// text grows past eight characters.
TEST(FixedField, ShortTextsInEveryWidth) {
  std::mt19937_64 gen(54321);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-30, 27);
  std::uniform_int_distribution<int> decimals(0, 7);
  std::uniform_int_distribution<int> width(0, 20);
  for (int i = 0; i < 40000; ++i) {
    long double v = std::ldexp(static_cast<long double>(mantissa(gen)), exponent(gen));
    if (i % 2) v = R6(v);
    const int d = decimals(gen);
    const int w = width(gen);
    ASSERT_EQ(Fixed(v, w, d), Padded(Reference(v, d), w)) << static_cast<double>(v) << " w=" << w << " d=" << d;
  }
  for (const long double v : {9999999.49L, 9999999.5L, 99999999.49L, 99999999.5L, 999999.949L, 999999.95L, 1234.5675L,
                              0.0000005L, 0.00000049L}) {
    for (const long double signed_v : {v, -v}) {
      for (int d = 0; d <= 7; ++d) {
        for (int w = 0; w <= 18; ++w) {
          ASSERT_EQ(Fixed(signed_v, w, d), Padded(Reference(signed_v, d), w))
              << static_cast<double>(signed_v) << " w=" << w << " d=" << d;
        }
      }
    }
  }
}

// A double's field comes from its own bits: the same text as from its
// extended value, for every kind of double.
TEST(FixedField, ADoubleReadsAsItsExtendedValue) {
  std::mt19937_64 gen(2024);
  std::uniform_int_distribution<int> exponent_field(1023 - 40, 1023 + 40);
  for (int i = 0; i < 40000; ++i) {
    std::uint64_t bits = gen();
    if (i % 4 != 0) {  // mostly magnitudes a field is written for
      bits = (bits & ~(std::uint64_t{0x7FF} << 52)) | (static_cast<std::uint64_t>(exponent_field(gen)) << 52);
    }
    if (i % 97 == 0) bits &= std::uint64_t{1} << 63;         // zeros
    if (i % 89 == 0) bits &= ~(std::uint64_t{0x7FF} << 52);  // denormals
    const double d = std::bit_cast<double>(bits);
    const int width = static_cast<int>(gen() % 21);
    const int decimals = static_cast<int>(gen() % 21);
    char from_double[2 * kMaxExactFieldLength] = {};
    char from_extended[2 * kMaxExactFieldLength] = {};
    char* end_double = WriteExactFixed(from_double, d, width, decimals);
    char* end_extended = WriteExactFixed(from_extended, static_cast<long double>(d), width, decimals);
    ASSERT_EQ(end_double == nullptr, end_extended == nullptr) << d;
    if (end_double == nullptr) continue;
    ASSERT_EQ(std::string(from_double, end_double), std::string(from_extended, end_extended))
        << d << " w=" << width << " d=" << decimals;
  }
}

// The digits of two numbers at once are EightDigits' of each: every four-
// digit half in every place, the ends of the range and random numbers.
TEST(FixedField, DigitPairsAreThoseOfEachNumber) {
  const auto check = [](std::uint32_t a, std::uint32_t b) {
    std::uint64_t digits[2] = {};
    _mm_storeu_si128(reinterpret_cast<__m128i*>(digits), fixed_short::EightDigitsTwice(_mm_set_epi64x(b, a)));
    ASSERT_EQ(digits[0], fixed_short::EightDigits(a)) << a;
    ASSERT_EQ(digits[1], fixed_short::EightDigits(b)) << b;
  };
  for (std::uint32_t half = 0; half < 10000; ++half) {
    check(half, half * 10000);
    check(half * 10000 + 9999 - half, 99999999 - half);
  }
  std::mt19937 gen(866);
  for (int i = 0; i < 100000; ++i)
    check(static_cast<std::uint32_t>(gen() % 100000000), static_cast<std::uint32_t>(gen() % 100000000));
}

// A field of width 8 laid out in a vector's lane: where it fits, the bytes
// of the field writer; it fits for every number that is not negative and
// whose text takes eight characters, zeros and denormals included. The
// other lane's field is laid out all the same.
template <int Decimals, typename Real>
void CheckNarrowField(Real value) {
  const std::string reference = Fixed(value, 8, Decimals);
  // Digits, a point and blanks only: not infinite, no NaN, not negative; read
  // from the text, since the coprocessor would flag an unnormal as an
  // invalid operand.
  const bool must_fit =
      reference.size() == 8 && reference.find_first_not_of(" .0123456789") == std::string::npos && !std::signbit(value);
  __m128i other;
  ASSERT_TRUE(fixed_short::NarrowHalves<1>(1.0, other));
  __m128i halves;
  if (!fixed_short::NarrowHalves<Decimals>(value, halves)) {
    ASSERT_FALSE(must_fit) << static_cast<double>(value) << " d=" << Decimals;
    return;
  }
  __m128i over = _mm_setzero_si128();
  char texts[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(texts), fixed_short::NarrowPair<Decimals, 1>(halves, other, over));
  if (fixed_short::NarrowFit(over)) {
    ASSERT_TRUE(reference.size() == 8) << static_cast<double>(value) << " d=" << Decimals;
    ASSERT_EQ(std::string(texts, 8), reference) << static_cast<double>(value) << " d=" << Decimals;
  } else {
    ASSERT_FALSE(must_fit) << static_cast<double>(value) << " d=" << Decimals;
  }
  ASSERT_EQ(std::string(texts + 8, 8), "     1.0");
}

// An extended value of the given significand and sign and exponent bits.
long double Extended(std::uint64_t significand, std::uint16_t sign_exponent) {
  long double v = 0.0L;
  std::memcpy(&v, &significand, 8);
  std::memcpy(reinterpret_cast<char*>(&v) + 8, &sign_exponent, 2);
  return v;
}

template <int Decimals>
void CheckNarrowFields(std::mt19937_64& gen) {
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-40, 26);
  for (int i = 0; i < 20000; ++i) {
    const long double v = std::ldexp(static_cast<long double>(mantissa(gen)), exponent(gen));
    CheckNarrowField<Decimals>(v);
    CheckNarrowField<Decimals>(static_cast<double>(v));
    CheckNarrowField<Decimals>(R6(v));
    CheckNarrowField<Decimals>(static_cast<double>(R6(v)));
  }
  // The largest that fits and the least that does not, halves that round
  // up into the next digit, the smallest magnitudes and every special value;
  // exact ties at the last decimal (odd multiples of 2^-(decimals + 1)),
  // powers of ten, and the ends of the exponents that NarrowHalves shifts:
  // 2^(k - 2) has the shift 0, 2^(k - 1) the first refused, 2^(k - 65) the
  // shift 63.
  const long double limit = std::pow(10.0L, 7 - Decimals);
  const long double unit = std::pow(10.0L, -Decimals);
  const long double tie = std::ldexp(1.0L, -(Decimals + 1));
  const int k = fixed_short::kNarrowScaleBits<Decimals>;
  std::vector<long double> table = {limit - unit,
                                    limit - unit / 2,
                                    limit - unit / 2 - 0x1p-40L,
                                    limit,
                                    limit - tie,
                                    limit - 3 * tie,
                                    tie,
                                    3 * tie,
                                    1001 * tie,
                                    unit / 2,
                                    unit / 3,
                                    9.5L * unit,
                                    99.5L * unit,
                                    std::ldexp(1.0L, k - 2),
                                    std::ldexp(1.0L, k - 1),
                                    std::ldexp(1.0L, k - 65),
                                    std::ldexp(1.0L, k - 66),
                                    0x1p-126L,
                                    0x1p-1022L,
                                    0x1p-1074L,
                                    0x1p-16382L,
                                    0x1p-16400L,
                                    0.0L,
                                    -0.0L,
                                    -unit,
                                    -tie,
                                    1.0L,
                                    0x1p23L,
                                    HUGE_VALL,
                                    -HUGE_VALL,
                                    std::nanl("")};
  for (int power = -Decimals; power <= 8 - Decimals; ++power) table.push_back(std::pow(10.0L, power));
  for (const long double v : table) {
    CheckNarrowField<Decimals>(v);
    CheckNarrowField<Decimals>(static_cast<double>(v));
    CheckNarrowField<Decimals>(std::nextafter(v, 0.0L));
    CheckNarrowField<Decimals>(std::nextafter(v, HUGE_VALL));
    CheckNarrowField<Decimals>(std::nextafter(static_cast<double>(v), 0.0));
    CheckNarrowField<Decimals>(std::nextafter(static_cast<double>(v), 1e300));
  }
  // Extended values the arithmetic does not make: an unnormal (the integer
  // bit clear), which the integer path takes at its face value, and a
  // pseudo-denormal (the integer bit set, the exponent field 0).
  CheckNarrowField<Decimals>(Extended(std::uint64_t{0xC} << 56, 16383));
  CheckNarrowField<Decimals>(Extended(std::uint64_t{1} << 63, 0));
}

TEST(FixedField, NarrowFieldsAreTheWritersBytes) {
  std::mt19937_64 gen(4096);
  CheckNarrowFields<1>(gen);
  CheckNarrowFields<2>(gen);
  CheckNarrowFields<3>(gen);
  CheckNarrowFields<4>(gen);
  CheckNarrowFields<5>(gen);
  CheckNarrowFields<6>(gen);
}

// The digits past the integer path come from the C library, which may or
// may not follow the rounding mode (glibc does, mingw-w64's does not): they
// are the same in every mode.
TEST(GeneralPath, DoesNotDependOnTheRoundingMode) {
  const struct {
    long double value;
    int decimals;
  } kFixed[] = {
      {0x1p-21L, 20},                // a half at the 21st place: up
      {0x1p-21L - 0x1p-80L, 20},     // just below it: down
      {-(0x1p-21L + 0x1p-80L), 20},  // just above it, negative
      {R6(0.1L), 60},                // the whole expansion and zeros
      {2.0L / 3.0L, 25},             // 0.66666666666666666668473...
      {-1.5e30L, 0},                 // beyond 2^64
      {1e4000L, 2},
      {0x1p-16445L, 30},  // the smallest denormal: all zeros
  };
  const long double kScientific[] = {R6(0.1L),  -2.0L,   1234567890123445.0L, 9.99999999999999999L, 0x1p-16445L,
                                     -1e-4000L, 1e4000L, 1.000000000000005L};
  const auto all = [&] {
    std::string out;
    for (const auto& f : kFixed) out += Fixed(f.value, 0, f.decimals) + "|";
    for (const long double v : kScientific) out += Scientific(v) + "|";
    return out;
  };
  const std::string nearest = all();
  EXPECT_NE(nearest.find("0.00000047683715820313|0.00000047683715820312|-0.00000047683715820313|"), std::string::npos)
      << nearest;
  EXPECT_NE(nearest.find("| 3.64519953188247E-4951|"), std::string::npos) << nearest;
  for (const int mode : {FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    const std::string in_mode = all();
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(in_mode, nearest) << "rounding mode " << mode;
  }
}

TEST(ScientificForm, Table) {
  struct Case {
    long double value;
    const char* expected;
  };
  const Case cases[] = {
      {2.0L, " 2.00000000000000E+0000"},
      {-2.0L, "-2.00000000000000E+0000"},
      {0.0L, " 0.00000000000000E+0000"},
      {R6(0.1L), " 1.00000000000023E-0001"},
      {1234567890123445.0L, " 1.23456789012345E+0015"},  // 16th digit exactly 5: up
      {1234567890123444.0L, " 1.23456789012344E+0015"},
      {9.99999999999999999L, " 1.00000000000000E+0001"},  // carry into the exponent
      {R6(1e38L), " 9.99999999999918E+0037"},
      {-1e-4000L, "-1.00000000000000E-4000"},
  };
  for (const Case& c : cases) EXPECT_EQ(Scientific(c.value), c.expected);
}

}  // namespace
}  // namespace rt
