/*
 * Ends the program when a 6-byte store fails.
 */
#include "runtime/real6.h"

#include <cmath>

#include "runtime/runerror.h"

namespace rt {

void Real6::StoreFailed(long double value) {
  // Any failure but NaN is an overflow, infinity included.
  RunError(std::isnan(value) ? kErrorFloatInvalid : kErrorFloatOverflow, "store of a 6-byte real");
}

}  // namespace rt
