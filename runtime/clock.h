// A clock for pacing repaints: cheap to read, and never going back (POSIX).
#pragma once

#include <time.h>

#include <cstdint>

namespace rt {

// Nanoseconds on the coarse monotonic clock, whose ticks come every few
// milliseconds; reading it costs next to nothing.
inline std::int64_t CoarseNow() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

}  // namespace rt
