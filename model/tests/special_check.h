// The comparison of a distribution function's value with a reference: the
// relative difference, a difference below 1e-300 counting as none (values
// that underflow in double agree).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace lamspec::testing_support {

// The accuracy the distribution functions promise.
inline constexpr double kSpecialAccuracy = 1e-10;

inline double RelativeDifference(double value, long double reference) {
  const long double difference = std::fabs(value - reference);
  if (difference <= 1e-300L) return 0;
  return static_cast<double>(difference / std::fabs(reference));
}

// A value with all the digits of a double.
inline std::string Digits(long double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", static_cast<double>(value));
  return text;
}

// Whether `value` is within `accuracy` of `reference`, relatively.
inline testing::AssertionResult Close(double value, long double reference, double accuracy = kSpecialAccuracy) {
  const double difference = RelativeDifference(value, reference);
  if (difference <= accuracy) return testing::AssertionSuccess();
  return testing::AssertionFailure() << Digits(value) << " against " << Digits(reference) << ", relative difference "
                                     << difference;
}

}  // namespace lamspec::testing_support
