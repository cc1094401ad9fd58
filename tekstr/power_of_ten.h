// Powers of ten for the real reader of the string library.
#pragma once

namespace tekstr::detail {

// Ten to the power k (k >= 0) in extended precision, correctly rounded;
// infinity where it exceeds the extended range (k > 4932).
long double PowerOfTen(int k);

}  // namespace tekstr::detail
