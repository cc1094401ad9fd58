// Measured points given as numbers, a caller's arrays (the Python module's
// fit()), rather than as text: checked by the rules the points file's
// reader keeps (datafile.h), in its words, and stored as it stores them.
//
// - every value a finite number within the 6-byte range, kept as a 6-byte
//   real (a magnitude below 2^-128 becomes 0);
// - a wavelength, and a standard deviation where they are given, greater
//   than 0;
// - one intensity (and standard deviation) for each wavelength;
// - 1 to kMaxPoints points.
//
// A fault is one line naming the array and the index of the value, as the
// file's faults name the line: "x[3]: expected a finite number as the
// wavelength, found nan".
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "datafile/datafile.h"
#include "model/measure.h"

namespace datafile {

// The points x[i], y[i] (and sigma[i] when `sigma` is given) into
// `points`, in order. On a fault `points` holds no points; its exit code is
// kExitDataError, or kExitNoMemory when the room for the points cannot be
// had.
[[nodiscard]] ReadError StorePoints(std::span<const double> x, std::span<const double> y,
                                    std::optional<std::span<const double>> sigma, MeasuredPointSet& points);

}  // namespace datafile
