// Arithmetic faults. The programs' formulas run in extended precision; the
// few operations that can fault are checked explicitly and stop the program
// with the run-time error report: 200 division by zero, 207 invalid
// operation (a square root of a negative number, a real too large for an
// integer, a NaN). Overflow on storing a 6-byte real (205) is checked by
// Real6::Store.
#pragma once

#include <cmath>
#include <cstdint>

#include "runtime/runerror.h"

namespace rt {

inline long double Divide(long double dividend, long double divisor) {
  if (divisor == 0.0L) {
    RunError(dividend == 0.0L || std::isnan(dividend) ? kErrorFloatInvalid : kErrorDivisionByZero, "division");
  }
  return dividend / divisor;
}

inline long double SquareRoot(long double x) {
  if (!(x >= 0.0L)) RunError(kErrorFloatInvalid, "square root");
  return std::sqrt(x);
}

// Rounds to the nearest integer, an exact half to the even neighbour, as the
// coprocessor does in its default mode. A value outside the 32-bit range is
// an invalid operation.
inline std::int32_t RoundToInt32(long double x) {
  if (!(x >= -2147483648.5L && x < 2147483647.5L)) RunError(kErrorFloatInvalid, "conversion to integer");
  // Adding and taking away 1.5 * 2^63, whose last significand bit is worth 1,
  // rounds to an integer in the current mode: to nearest, ties to even.
  constexpr long double kRoundingShift = 0x1.8p63L;
  const long double shifted = x + kRoundingShift;
  // The integer goes out through a double (exact below 2^53): converting an
  // extended value to an integer directly switches the coprocessor's
  // rounding mode back and forth, which is slow.
  return static_cast<std::int32_t>(static_cast<double>(shifted - kRoundingShift));
}

}  // namespace rt
