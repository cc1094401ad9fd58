#include "runtime/real6.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace rt {
namespace {

using Bytes = Real6::Bytes;

// Sixteen significant digits, enough to show the error a 40-bit significand leaves in 0.1.
std::string Digits17(long double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.16Lg", v);
  return buf;
}

TEST(Real6, ByteLayout) {
  struct Case {
    long double value;
    Bytes bytes;
  };
  // 3 is 1.5 * 2^1, so its exponent byte is 129 + 1 = 130 and its half is the top fraction bit,
  // 0x40, just below the sign. For -1000 the byte is 129 + 9, and 0.953125 = 0x7A / 128 joins the
  // sign bit to make 0xFA.
  const Case cases[] = {
      {0.0L, {0, 0, 0, 0, 0, 0}},
      {1.0L, {129, 0, 0, 0, 0, 0}},
      {-1.0L, {129, 0, 0, 0, 0, 0x80}},
      {0.5L, {128, 0, 0, 0, 0, 0}},
      {3.0L, {130, 0, 0, 0, 0, 0x40}},
      {-1000.0L, {138, 0, 0, 0, 0, 0xFA}},  // 1000 = 1.953125 * 2^9
      {1.0L + 0x1p-39L, {129, 1, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const Real6 r = Real6::Store(c.value);
    EXPECT_EQ(r.ToBytes(), c.bytes) << static_cast<double>(c.value);
    EXPECT_EQ(r.Value(), c.value) << "exactly representable values widen back unchanged";
  }
}

TEST(Real6, RoundsOnTheFortyFirstBitHalfwayAwayFromZero) {
  struct Case {
    long double value;
    long double expected;
  };
  const long double ulp = 0x1p-39L;  // of values in [1, 2)
  const Case cases[] = {
      {1.0L + ulp / 2, 1.0L + ulp},          // halfway: up (ties-to-even would stay at 1)
      {-(1.0L + ulp / 2), -(1.0L + ulp)},    // and away from zero for negatives
      {1.0L + ulp / 2 - 0x1p-63L, 1.0L},     // just below halfway: down
      {1.0L + 3 * ulp / 2, 1.0L + 2 * ulp},  // halfway from an odd neighbour
      {2.0L - ulp / 2, 2.0L},                // carry into the exponent
      {-(2.0L - ulp / 2), -2.0L},
      {1.0L + ulp / 4, 1.0L},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Real6::Store(c.value).Value(), c.expected) << Digits17(c.value);
  }
}

TEST(Real6, NearestToDecimalValues) {
  EXPECT_EQ(Digits17(Real6::Store(0.1L).Value()), "0.1000000000000227");
  EXPECT_EQ(Real6::Store(1600.0L).Value(), 1600.0L);
}

TEST(Real6, RangeEdges) {
  // Exponent byte 1 is the lowest for a nonzero value, and 1 - 129 = -128.
  const long double smallest = 0x1p-128L;
  EXPECT_EQ(Real6::Store(smallest).Value(), smallest);
  EXPECT_EQ(Real6::Store(smallest).ToBytes(), Real6::Smallest().ToBytes());
  EXPECT_EQ(Real6::Store(-smallest).Value(), -smallest);
  // 2^-129 would need exponent byte 0, which means zero. The next value, 1.9375 * 2^-129, does not
  // carry up to 2^-128 when rounded to 40 bits, so it becomes zero too.
  EXPECT_TRUE(Real6::Store(0x1p-129L).IsZero());
  EXPECT_TRUE(Real6::Store(-0x1.fp-129L).IsZero());
  EXPECT_TRUE(Real6::Store(0x1p-16400L).IsZero()) << "extended denormal";
  EXPECT_TRUE(Real6::Store(-0.0L).IsZero());
  // 0.0 and -0.0 compare equal as numbers, so only the bytes show that no sign bit is kept.
  EXPECT_EQ(Real6::Store(-0.0L).ToBytes(), Bytes{}) << "no negative zero";

  const long double largest = Real6::Largest().Value();
  // Exponent byte 255 gives 2^126, and all 39 fraction bits are set. One unit in the last place is
  // 2^87 here, so the halfway point to the next step is 2^86 above.
  EXPECT_EQ(largest, (2.0L - 0x1p-39L) * 0x1p126L);
  EXPECT_EQ(Real6::Store(largest).ToBytes(), Real6::Largest().ToBytes());
  EXPECT_EQ(Real6::Store(-largest).Value(), -largest);
  // Just below half an ulp above the largest rounds down to it.
  EXPECT_EQ(Real6::Store(largest + 0x1p86L - 0x1p63L).Value(), largest);
}

// Rounded gives, bit for bit, what Store holds widened back.
void ExpectRoundedAsStored(long double v) {
  // Comparing bits rather than values tells 0.0 from -0.0.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(Real6::Rounded(v)), std::bit_cast<std::uint64_t>(Real6::Store(v).ToDouble()))
      << Digits17(v);
}

TEST(Real6, RoundedIsTheStoredValueWidened) {
  const long double ulp = 0x1p-39L;
  const long double largest = Real6::Largest().Value();
  const long double cases[] = {
      0.0L,
      -0.0L,
      1.0L,
      -1000.0L,
      0.1L,
      1.0L + ulp / 2,
      -(1.0L + ulp / 2),
      1.0L + ulp / 2 - 0x1p-63L,
      2.0L - ulp / 2,
      -(2.0L - ulp / 2),
      0x1p-128L,
      -0x1p-128L,
      0x1p-128L - 0x1p-170L,
      0x1p-129L,
      -0x1.fp-129L,
      0x1p-16400L,
      largest,
      -largest,
      largest + 0x1p86L - 0x1p63L,
  };
  for (const long double v : cases) ExpectRoundedAsStored(v);
  EXPECT_EXIT(Real6::Rounded(1e39L), testing::ExitedWithCode(205), "");
  EXPECT_EXIT(Real6::Rounded(largest + 0x1p86L), testing::ExitedWithCode(205), "");
  EXPECT_EXIT(Real6::Rounded(-INFINITY), testing::ExitedWithCode(205), "");
  EXPECT_EXIT(Real6::Rounded(NAN), testing::ExitedWithCode(207), "");
  // NaNs whose low bits carry into the sign when rounded, and out of the top.
  EXPECT_EXIT(Real6::Rounded(std::bit_cast<double>(~std::uint64_t{0} >> 1)), testing::ExitedWithCode(207), "");
  EXPECT_EXIT(Real6::Rounded(std::bit_cast<double>(~std::uint64_t{0})), testing::ExitedWithCode(207), "");
}

// The roundings without a range check or with a narrower one give what
// Store holds widened back, over ties, values just off them, and both ends of
// the range they take.
TEST(Real6, RoundingsForAKnownRangeAreTheStoredValueWidened) {
  const double ulp = 0x1p-39;
  const double largest = Real6::Largest().ToDouble();
  const double in_range[] = {
      0.0,
      1.0,
      -1.0,
      1.0 + ulp / 2,
      -(1.0 + ulp / 2),
      1.0 + ulp / 2 - 0x1p-52,
      2.0 - ulp / 2,
      2.2,
      0x1p-40,
      0x1p-128,
      -0x1p-128 * (1 - ulp / 4),
      0x1p-54,
      0x1p53 + 1.0,
      largest,
      -largest,
      largest + 0x1p86 - 0x1p75,
      1.0 / 3.0,
      1600.0 * 0.0012 * 0.0012,
  };
  for (const double v : in_range) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(Real6::RoundedInRange(v)),
              std::bit_cast<std::uint64_t>(Real6::Store(v).ToDouble()))
        << Digits17(v);
  }
  const long double half_ulp = 0x1p-40L;
  const long double extended_in_range[] = {
      1.0L + half_ulp,
      -(1.0L + half_ulp),
      1.0L + half_ulp - 0x1p-63L,  // just below a tie: down, not through the tie of its nearest double
      -(1.0L + half_ulp - 0x1p-63L),
      1.0L + half_ulp + 0x1p-63L,
      0x1p-128L - 0x1p-169L,
      1e30L / 3,
      0.0L,
  };
  for (const long double v : extended_in_range) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(Real6::RoundedInRange(v)),
              std::bit_cast<std::uint64_t>(Real6::Store(v).ToDouble()))
        << Digits17(v);
  }
  // RoundedBelow takes magnitudes from the smallest Real6 up to 2^e, not
  // including it; what it refuses either rounds to 0, rounds to 2^e or more,
  // or cannot be stored.
  const long double cases[] = {
      1.0L,
      -1000.0L,
      1.0L + half_ulp,
      -(1.0L + half_ulp),
      1.0L + half_ulp - 0x1p-63L,  // just below a tie: down, not through the tie of its nearest double
      -(1.0L + half_ulp - 0x1p-63L),
      0x1p30L - 0x1p-11L,  // rounds up to 2^30
      0x1p30L - 0x1p-10L,  // the largest 6-byte real below 2^30
      0x1p30L - 0x1p-10L - 0x1p-33L,
      0x1p30L - 0x1p-9L,
      0x1p30L,
      -0x1p30L,
      0x1p30L + 1.0L,
      0x1p-128L,
      -0x1p-128L,
      0x1p-128L - 0x1p-169L,  // a tie below the smallest: up to it
      0x1p-128L - 0x1p-168L,
      0x1p-129L,
      0.0L,
      -0.0L,
      0x1p127L,
      static_cast<long double>(largest) + 0x1p86L,
      INFINITY,
      -INFINITY,
      NAN,
  };
  for (const int e : {30, 1, 127, -127}) {
    for (const long double v : cases) {
      Real6 stored;
      const bool fits = Real6::TryStore(v, stored);
      const bool expected = fits && !stored.IsZero() && std::fabs(stored.Value()) < std::ldexp(1.0L, e);
      double out = -7.0;
      ASSERT_EQ(Real6::RoundedBelow(v, e, out), expected) << Digits17(v) << " below 2^" << e;
      if (expected) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(out), std::bit_cast<std::uint64_t>(stored.ToDouble())) << Digits17(v);
      } else {
        EXPECT_EQ(out, -7.0) << "left unchanged";
      }
    }
  }
}

TEST(Real6, TryStoreRefusesWhatDoesNotFit) {
  // The refused calls below must not touch this value, so it differs from anything they could have
  // stored.
  Real6 r = Real6::Store(5.0L);
  const long double largest = Real6::Largest().Value();
  EXPECT_FALSE(Real6::TryStore(largest + 0x1p86L, r)) << "rounds above the largest";
  EXPECT_FALSE(Real6::TryStore(-1e39L, r));
  EXPECT_FALSE(Real6::TryStore(INFINITY, r));
  EXPECT_FALSE(Real6::TryStore(NAN, r));
  EXPECT_EQ(r.Value(), 5.0L) << "left unchanged";
  EXPECT_TRUE(Real6::TryStore(1e38L, r));
}

TEST(Real6DeathTest, OverflowStopsWithError205) { EXPECT_EXIT(Real6::Store(1e39L), testing::ExitedWithCode(205), ""); }

TEST(Real6DeathTest, NanStopsWithError207) { EXPECT_EXIT(Real6::Store(NAN), testing::ExitedWithCode(207), ""); }

TEST(Real6, WideningIsExactForEveryBytePattern) {
  // Walk the fraction bits one at a time, with both signs and a few exponents.
  for (int exponent : {1, 2, 100, 129, 200, 255}) {
    for (int bit = 0; bit < 39; ++bit) {
      for (int sign = 0; sign < 2; ++sign) {
        Bytes b{static_cast<std::uint8_t>(exponent), 0, 0, 0, 0, 0};
        // Bit 0 is the lowest bit of byte 1, and bit 38 lands on 0x40 of byte 5, which leaves 0x80
        // free for the sign.
        b[static_cast<std::size_t>(1 + bit / 8)] = static_cast<std::uint8_t>(1u << (bit % 8));
        if (sign) b[5] = static_cast<std::uint8_t>(b[5] | 0x80u);
        const Real6 r = Real6::FromBytes(b);
        // Fraction bit n weighs 2^(n - 39): with exponent byte 129, bit 38 alone gives 1.5.
        const long double expected =
            (sign ? -1.0L : 1.0L) * std::ldexp(1.0L + std::ldexp(1.0L, bit - 39), exponent - 129);
        EXPECT_EQ(r.Value(), expected);
        EXPECT_EQ(Real6::Store(r.Value()).ToBytes(), b);
      }
    }
  }
}

}  // namespace
}  // namespace rt

namespace rt {
namespace {

TEST(Real6, StoringADoubleEqualsStoringItsExtendedValue) {
  std::mt19937_64 gen(7);
  for (int i = 0; i < 100000; ++i) {
    auto bits = gen();
    if (i % 3 == 0) bits = (bits & ~std::uint64_t{0x1FFF}) | 0x1000;  // halfway on the 41st bit
    if (i % 5 == 0)
      bits = (bits & ~(std::uint64_t{0x7FF} << 52)) | (static_cast<std::uint64_t>(1023 + (i % 300) - 150) << 52);
    const double d = std::bit_cast<double>(bits);
    Real6 a, b;
    const bool fits = Real6::TryStore(static_cast<long double>(d), a);
    if (!fits) continue;
    b = Real6::Store(d);
    ASSERT_EQ(a.ToBytes(), b.ToBytes()) << d;
    ASSERT_EQ(static_cast<long double>(b.ToDouble()), b.Value());
    ASSERT_EQ(std::bit_cast<std::uint64_t>(Real6::Rounded(d)), std::bit_cast<std::uint64_t>(b.ToDouble())) << d;
  }
  EXPECT_EXIT(Real6::Store(1e300), testing::ExitedWithCode(205), "");
}

}  // namespace
}  // namespace rt

namespace rt {
namespace {

// The rounding rule written out on the extended value's own bits.
Real6::Bytes ReferenceStore(long double v) {
  std::uint64_t significand = 0;
  std::uint16_t sign_exponent = 0;
  std::memcpy(&significand, &v, 8);
  std::memcpy(&sign_exponent, reinterpret_cast<const char*>(&v) + 8, 2);
  const int field = sign_exponent & 0x7FFF;
  if (field == 0 || significand == 0) return {};
  std::uint64_t top = (significand >> 24) + ((significand >> 23) & 1);
  int exponent = field - 16383;
  if (top >> 40) {
    top >>= 1;
    ++exponent;
  }
  if (exponent + 129 < 1) return {};
  const std::uint64_t raw =
      static_cast<std::uint64_t>(exponent + 129) |
      (((top & ((std::uint64_t{1} << 39) - 1)) | ((sign_exponent >> 15) ? std::uint64_t{1} << 39 : 0)) << 8);
  Real6::Bytes b{};
  std::memcpy(b.data(), &raw, 6);
  return b;
}

TEST(Real6, StoringAnExtendedValueMatchesTheRuleOnItsBits) {
  std::mt19937_64 gen(11);
  for (int i = 0; i < 200000; ++i) {
    // Significands around the halfway points of the 41st bit, where rounding
    // through the nearest double needs its one correction.
    std::uint64_t significand = gen() | (std::uint64_t{1} << 63);
    switch (i % 4) {
      case 0:
        significand = (significand & ~((std::uint64_t{1} << 24) - 1)) | (std::uint64_t{1} << 23);
        break;
      case 1:
        significand =
            (significand & ~((std::uint64_t{1} << 24) - 1)) | ((std::uint64_t{1} << 23) - 1 - (gen() & 0x3FF));
        break;
      case 2:
        significand = (significand & ~((std::uint64_t{1} << 24) - 1)) | ((std::uint64_t{1} << 23) + (gen() & 0x3FF));
        break;
      default:
        break;
    }
    const int exponent = static_cast<int>(gen() % 250) - 125;
    long double v = std::ldexp(static_cast<long double>(significand), exponent - 63);
    if (gen() & 1) v = -v;
    Real6 r;
    ASSERT_TRUE(Real6::TryStore(v, r));
    ASSERT_EQ(r.ToBytes(), ReferenceStore(v)) << static_cast<double>(v) << " " << i;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(Real6::Rounded(v)), std::bit_cast<std::uint64_t>(r.ToDouble())) << i;
  }
}

}  // namespace
}  // namespace rt
