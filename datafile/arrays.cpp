/*
 * Copies a caller's arrays of doubles into a MeasuredPointSet as 6-byte reals. StorePoints settles
 * the lengths, the count and the memory before it stores anything, then checks and stores point
 * after point and stops at the first fault. A fault in a value or a length is worded by Fault with
 * the caller's zero-based index, while the set itself counts from 1.
 */
#include "datafile/arrays.h"

#include <cmath>
#include <string>

#include "runtime/json.h"
#include "runtime/real6.h"

namespace datafile {
namespace {

using Text = ReadError::Text;

// A value as a message shows it: the shortest form that reads back, and
// nan or inf where there is no number.
std::string Shown(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return rt::JsonNumber(value);
}

ReadError Fault(const char* array, std::size_t index, std::string_view what) {
  Text out;
  out.Append(array);
  out.Append('[');
  out.Append(std::to_string(index));
  out.Append("]: ");
  out.Append(what);
  return ReadError(kExitDataError, out);
}

// Points stored before the fault are not erased; a Count of 0 is what makes the set empty, so each
// fault exit of StorePoints has to pass through here.
ReadError Failed(MeasuredPointSet& points, const ReadError& error) {
  points.Count = 0;
  points.HasSigma = false;
  return error;
}

// The value as the file's reader keeps a number, or why it cannot be one.
bool Store(double value, const char* array, std::size_t index, std::string_view role, rt::Real6& out,
           ReadError& error) {
  // Tested before the range, so that nan and inf are told as not finite and not as out of range.
  if (!std::isfinite(value)) {
    error = Fault(array, index, "expected a finite number as the " + std::string(role) + ", found " + Shown(value));
    return false;
  }
  if (!rt::Real6::TryStore(static_cast<long double>(value), out)) {
    error = Fault(array, index,
                  "the " + std::string(role) + " is out of range (magnitudes up to 1.7e38), found " + Shown(value));
    return false;
  }
  return true;
}

}  // namespace

ReadError StorePoints(std::span<const double> x, std::span<const double> y,
                      std::optional<std::span<const double>> sigma, MeasuredPointSet& points) {
  points.Count = 0;
  points.HasSigma = sigma.has_value();
  const bool with_sigma = points.HasSigma;
  const std::size_t n = x.size();
  // One intensity (and deviation) for each wavelength: the index named is
  // the first where one array has a value and the other none.
  const auto lengths = [&](const char* array, std::size_t size, const char* one, const char* role) {
    const std::string counts =
        " (x holds " + std::to_string(n) + " values, " + array + " " + std::to_string(size) + ")";
    // The smaller size is the first index without a partner. With 5 wavelengths and 3 intensities
    // y[3] is the first one missing; with 3 and 5 it is the first one too many.
    return Fault(array, std::min(size, n),
                 size < n ? std::string("expected ") + one + " " + role + " for each wavelength" + counts
                          : std::string("expected no ") + role + " beyond the last wavelength" + counts);
  };
  if (y.size() != n) return Failed(points, lengths("y", y.size(), "an", "intensity"));
  if (with_sigma && sigma->size() != n)
    return Failed(points, lengths("sigma", sigma->size(), "a", "standard deviation"));
  if (n == 0) {
    Text out;
    out.Append("no points: the arrays are empty");
    return Failed(points, ReadError(kExitDataError, out));
  }
  // Indices start at 0, so kMaxPoints names the first value too many. Past this test n also fits
  // the int32 that Reserve is given.
  if (n > static_cast<std::size_t>(kMaxPoints)) {
    return Failed(points, Fault("x", static_cast<std::size_t>(kMaxPoints), "more than 1048576 points"));
  }
  if (!points.Reserve(static_cast<std::int32_t>(n))) {
    Text out;
    out.Append("not enough memory for ");
    out.Append(std::to_string(n));
    out.Append(" points");
    return Failed(points, ReadError(kExitNoMemory, out));
  }
  ReadError error;
  for (std::size_t i = 0; i < n; ++i) {
    rt::Real6 wavelength, intensity, deviation;
    if (!Store(x[i], "x", i, "wavelength", wavelength, error)) return Failed(points, error);
    // The stored real is tested, not x[i]: a positive 1e-40 has become 0 in the 6-byte form and is
    // refused, while the message shows the caller's own number.
    if (wavelength.IsZero() || wavelength.Value() < 0.0L)
      return Failed(points, Fault("x", i, "expected a wavelength greater than 0, found " + Shown(x[i])));
    if (!Store(y[i], "y", i, "intensity", intensity, error)) return Failed(points, error);
    if (with_sigma) {
      if (!Store((*sigma)[i], "sigma", i, "standard deviation", deviation, error)) return Failed(points, error);
      if (deviation.IsZero() || deviation.Value() < 0.0L) {
        return Failed(points,
                      Fault("sigma", i, "expected a standard deviation greater than 0, found " + Shown((*sigma)[i])));
      }
    }
    // x[0] goes to X(1), and after the last point Count equals n.
    const auto k = static_cast<std::int32_t>(i + 1);
    points.X(k) = wavelength;
    points.Y(k) = intensity;
    points.Sigma(k) = deviation;
    points.Count = k;
  }
  return {};
}

}  // namespace datafile
