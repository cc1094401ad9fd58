#include "model/uncertainty.h"

#include <cmath>

namespace lamspec {

namespace {
// A pivot that keeps less than this share of its diagonal entry means the
// line's profile is, at the measured points, a combination of the lines
// before it (two lines at one wavelength, say): the matrix counts as
// singular rather than being divided by a pivot made of rounding errors.
constexpr long double kPivotShare = 0x1p-48L;
}  // namespace

Uncertainty AmplitudeUncertainty(const ComponentList& fitted, const MeasuredPointSet& points, double objective) {
  Uncertainty u;
  const int m = 2 * fitted.Count;
  const int n = points.Count;
  u.Lines = m;
  u.Points = n;
  if (n < m) {
    u.State = Uncertainty::Status::kTooFewPoints;
    return u;
  }
  if (n == m) {
    u.State = Uncertainty::Status::kNoDegreesOfFreedom;
    return u;
  }

  // The normal matrix AᵀA and the right-hand side Aᵀy, the points in order.
  long double normal[kMaxLines][kMaxLines] = {};
  long double rhs[kMaxLines] = {};
  for (int k = 1; k <= n; ++k) {
    ListProfiles at;
    fitted.ProfilesAt(points.X[k], at);
    long double a[kMaxLines];
    for (int i = 1; i <= fitted.Count; ++i) {
      a[2 * i - 2] = at.Items[i].Alpha;
      a[2 * i - 1] = at.Items[i].Beta;
    }
    const long double y = points.Y[k];
    for (int r = 0; r < m; ++r) {
      for (int c = 0; c <= r; ++c) normal[r][c] += a[r] * a[c];
      rhs[r] += a[r] * y;
    }
  }

  // Cholesky: normal = L·Lᵀ, L lower triangular.
  long double l[kMaxLines][kMaxLines] = {};
  for (int j = 0; j < m; ++j) {
    long double d = normal[j][j];
    for (int p = 0; p < j; ++p) d -= l[j][p] * l[j][p];
    if (!(normal[j][j] > 0.0L) || !(d > normal[j][j] * kPivotShare)) {
      u.State = Uncertainty::Status::kSingular;
      u.SingularLine = j;
      return u;
    }
    l[j][j] = std::sqrt(d);
    for (int i = j + 1; i < m; ++i) {
      long double s = normal[i][j];
      for (int p = 0; p < j; ++p) s -= l[i][p] * l[j][p];
      l[i][j] = s / l[j][j];
    }
  }

  // The least-squares amplitudes: L·z = Aᵀy, then Lᵀ·a = z.
  long double z[kMaxLines];
  for (int i = 0; i < m; ++i) {
    long double s = rhs[i];
    for (int p = 0; p < i; ++p) s -= l[i][p] * z[p];
    z[i] = s / l[i][i];
  }
  long double amplitude[kMaxLines];
  for (int i = m - 1; i >= 0; --i) {
    long double s = z[i];
    for (int p = i + 1; p < m; ++p) s -= l[p][i] * amplitude[p];
    amplitude[i] = s / l[i][i];
  }

  // (AᵀA)⁻¹ = L⁻ᵀ·L⁻¹, from the inverse of L (lower triangular too).
  long double inv_l[kMaxLines][kMaxLines] = {};
  for (int j = 0; j < m; ++j) {
    inv_l[j][j] = 1.0L / l[j][j];
    for (int i = j + 1; i < m; ++i) {
      long double s = 0.0L;
      for (int p = j; p < i; ++p) s -= l[i][p] * inv_l[p][j];
      inv_l[i][j] = s / l[i][i];
    }
  }
  long double inverse[kMaxLines][kMaxLines];
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j <= i; ++j) {
      long double s = 0.0L;
      for (int p = i; p < m; ++p) s += inv_l[p][i] * inv_l[p][j];
      inverse[i][j] = inverse[j][i] = s;
    }
  }

  const long double variance = static_cast<long double>(objective) / (n - m);
  for (int i = 0; i < m; ++i) {
    u.LeastSquares[i] = static_cast<double>(amplitude[i]);
    u.StandardError[i] = static_cast<double>(std::sqrt(variance * inverse[i][i]));
    for (int j = 0; j < m; ++j)
      u.Correlation[i][j] = static_cast<double>(inverse[i][j] / std::sqrt(inverse[i][i] * inverse[j][j]));
  }
  u.State = Uncertainty::Status::kKnown;
  return u;
}

}  // namespace lamspec
