/*
 * Checks long double rounding, division and square root, by returned value and by the exit code a
 * fault ends the process with.
 */
#include "runtime/arith.h"

#include <gtest/gtest.h>

namespace rt {
namespace {

TEST(RoundToInt32, NearestWithHalvesToEven) {
  struct Case {
    long double x;
    std::int32_t expected;
  };
  // The tie -2147483648.5 goes to the even -2147483648 and so still fits.
  const Case cases[] = {
      {0.0L, 0},
      {0.5L, 0},
      {1.5L, 2},
      {2.5L, 2},
      {-0.5L, 0},
      {-1.5L, -2},
      {-2.5L, -2},
      {287.55L, 288},
      {0.49999999999999999L, 0},
      {420.04L, 420},
      {2147483647.4L, 2147483647},
      {-2147483648.5L, -2147483648},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundToInt32(c.x), c.expected) << static_cast<double>(c.x);
}

TEST(ArithDeathTest, FaultsStopWithTheirCodes) {
  // This tie goes to the even 2147483648, one past the largest int32.
  EXPECT_EXIT(RoundToInt32(2147483647.5L), testing::ExitedWithCode(207), "");
  EXPECT_EXIT(RoundToInt32(-1e20L), testing::ExitedWithCode(207), "");
  EXPECT_EXIT(Divide(1.0L, 0.0L), testing::ExitedWithCode(200), "");
  // Zero over zero counts as invalid (207), not as division by zero (200).
  EXPECT_EXIT(Divide(0.0L, 0.0L), testing::ExitedWithCode(207), "");
  EXPECT_EXIT(SquareRoot(-1e-30L), testing::ExitedWithCode(207), "");
}

TEST(Arith, OrdinaryOperations) {
  // Exact comparison works because these results are exact in binary.
  EXPECT_EQ(Divide(1.0L, 4.0L), 0.25L);
  EXPECT_EQ(SquareRoot(0.0L), 0.0L);
  EXPECT_EQ(SquareRoot(2.25L), 1.5L);
}

}  // namespace
}  // namespace rt
