#include "model/fit.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "runtime/interruption.h"

namespace lamspec {

namespace {
constexpr float kStartStep = 8.0f;

// An amplitude at most 2^120 in magnitude keeps every line value below
// 2^121 and a spectrum of ten components below 2^126, inside the six-byte
// range (below 2^127): nothing can overflow it.
constexpr double kAmplitudeBound = 0x1p120;

bool AmplitudesBounded(const simplex::ParamVector& point, int n) {
  for (int j = 1; j <= n; ++j) {
    if (!(std::fabs(point[j]) <= kAmplitudeBound)) return false;  // a NaN too
  }
  return true;
}

// --- The shortcut sum, for two components ---
//
// The plain loop rounds at every step: each component's value to a six-byte
// real (through the double nearest to the extended value), the running
// spectrum to double, the spectrum to a six-byte real, and the running sum
// of squares to double, passing each value between the coprocessor, memory
// and the integer unit. The shortcut takes two points at a time and makes
// the same steps with fewer passes, each shown equal to its plain
// counterpart:
// - a component's value: the extended products and their sum as in the
//   plain loop, stored as a double, then rounded to a six-byte real on its
//   bits, two at a time. The plain rounding of the extended value differs
//   from that of the double only when the double lies exactly halfway
//   between two six-byte reals: such a value sends the whole evaluation to
//   the plain loop.
// - the spectrum, the sum of the two six-byte values, and the residual, the
//   measured intensity less the rounded spectrum: double operations. They
//   are exact (the extended sum needs no rounding, the difference is a
//   double) when the operands' exponents lie 23 and 12 binary places apart
//   at most. Instead of checking each point, bounds on the line values over
//   all points are formed once per evaluation from the amplitudes and the
//   least and greatest profiles and intensities, which CheckPoints finds
//   once per fit; they also keep every value inside the six-byte range, so
//   that no rounding can overflow or fall to 0. Where they fail (a zero or
//   negative amplitude, values far apart), the plain loop.
// - the sum of squares: as in the plain loop, from the residual as a double
//   (its exact value).

constexpr std::uint64_t kRoundBit = std::uint64_t{1} << 12;  // below the 40 significant bits kept
constexpr std::uint64_t kBelowRoundBit = (std::uint64_t{1} << 13) - 1;

std::uint64_t BitsOf(double x) { return std::bit_cast<std::uint64_t>(x); }

// Rounds two doubles to six-byte reals, for values that lie inside the
// six-byte range; the low 32 bits of a lane of `halfway` are set for a
// value exactly halfway between two of them.
__m128d RoundPair(__m128i bits, __m128i& halfway) {
  const __m128i below = _mm_set1_epi64x(static_cast<long long>(kBelowRoundBit));
  const __m128i round = _mm_set1_epi64x(static_cast<long long>(kRoundBit));
  halfway = _mm_or_si128(halfway, _mm_cmpeq_epi32(_mm_and_si128(bits, below), round));
  return _mm_castsi128_pd(_mm_andnot_si128(below, _mm_add_epi64(bits, round)));
}
__m128d RoundPair(__m128d values) {
  const __m128i below = _mm_set1_epi64x(static_cast<long long>(kBelowRoundBit));
  const __m128i round = _mm_set1_epi64x(static_cast<long long>(kRoundBit));
  return _mm_castsi128_pd(_mm_andnot_si128(below, _mm_add_epi64(_mm_castpd_si128(values), round)));
}

// The bounds that make every check of a point needless, for positive
// amplitudes: with line values from lo to hi (lower and upper bounds of
// a * profile + b * profile over the points, a margin of 4 for rounding),
// both line values of a point lie inside the six-byte range and within
// 2^21 of each other, so that their extended sum is exact (exponents 23
// apart at most); and the spectrum lies within 2^10 of the intensity, so
// that their difference is a double (exponents 12 apart at most, for two
// six-byte reals).
constexpr double kLeastLineValue = 0x1p-100;
constexpr double kLineValuesApart = 0x1p21;
constexpr double kSpectrumFromIntensity = 0x1p10;

// The sum of squares over points[1..count] for two components with
// amplitudes a (the six-byte values widened) and the points' ranges; false
// where it cannot show the plain loop's result. Two points at a time; an
// odd last point alone.
template <typename Ranges>
bool ShortcutSumOfTwo(const ListAmplitudes& a, const Ranges& r, const FitPoint* points, int count, double& result) {
  const double a1 = a.Items[1].Alpha;
  const double b1 = a.Items[1].Beta;
  const double a2 = a.Items[2].Alpha;
  const double b2 = a.Items[2].Beta;
  if (!(r.Positive && a1 > 0.0 && b1 > 0.0 && a2 > 0.0 && b2 > 0.0)) return false;
  const double low1 = a1 * r.Low[0] + b1 * r.Low[1];
  const double high1 = a1 * r.High[0] + b1 * r.High[1];
  const double low2 = a2 * r.Low[2] + b2 * r.Low[3];
  const double high2 = a2 * r.High[2] + b2 * r.High[3];
  if (!(low1 >= kLeastLineValue && low2 >= kLeastLineValue && high1 <= kLineValuesApart * low2 &&
        high2 <= kLineValuesApart * low1 && high1 + high2 <= kSpectrumFromIntensity * r.IntensityLow &&
        r.IntensityHigh <= kSpectrumFromIntensity * (low1 + low2)))
    return false;

  const auto line_pair = [&](const FitPoint& p, int i) {
    const double alpha = i == 1 ? a1 : a2;
    const double beta = i == 1 ? b1 : b2;
    return static_cast<double>(static_cast<long double>(alpha) * p.Profiles[i].Alpha +
                               static_cast<long double>(beta) * p.Profiles[i].Beta);
  };
  __m128i halfway = _mm_setzero_si128();
  double sum = 0.0;
  int k = 1;
  for (; k + 1 <= count; k += 2) {
    const FitPoint& p = points[k];
    const FitPoint& q = points[k + 1];
    // Apart in memory, so that each is read as it was written.
    double line[8];
    line[0] = line_pair(p, 1);
    line[2] = line_pair(q, 1);
    line[4] = line_pair(p, 2);
    line[6] = line_pair(q, 2);
    const __m128d v1 = RoundPair(_mm_castpd_si128(_mm_loadh_pd(_mm_load_sd(line), line + 2)), halfway);
    const __m128d v2 = RoundPair(_mm_castpd_si128(_mm_loadh_pd(_mm_load_sd(line + 4), line + 6)), halfway);
    const __m128d s = RoundPair(_mm_add_pd(v2, v1));
    double d[2];
    _mm_storeu_pd(d, _mm_sub_pd(_mm_set_pd(q.Intensity, p.Intensity), s));
    sum = static_cast<double>(static_cast<long double>(d[0]) * d[0] + sum);
    sum = static_cast<double>(static_cast<long double>(d[1]) * d[1] + sum);
  }
  if (k == count) {
    const FitPoint& p = points[k];
    const __m128d v1 = RoundPair(_mm_castpd_si128(_mm_set_sd(line_pair(p, 1))), halfway);
    const __m128d v2 = RoundPair(_mm_castpd_si128(_mm_set_sd(line_pair(p, 2))), halfway);
    const double d = p.Intensity - _mm_cvtsd_f64(RoundPair(_mm_add_sd(v2, v1)));
    sum = static_cast<double>(static_cast<long double>(d) * d + sum);
  }
  result = sum;
  return (_mm_movemask_ps(_mm_castsi128_ps(halfway)) & 0b0101) == 0;
}
}  // namespace

SpectrumFit::SpectrumFit(ComponentList& fitted, const MeasuredPointSet& measured, FitPointSet& points, bool shortcuts,
                         const ListProfiles* kept)
    : fitted_(&fitted), points_(&points), components_(fitted.Count), count_(measured.Count), shortcuts_(shortcuts) {
  for (int k = 1; k <= measured.Count; ++k) {
    ListProfiles at_point;
    if (kept == nullptr) fitted.ProfilesAt(measured.X(k), at_point);
    const ListProfiles& at = kept != nullptr ? kept[k] : at_point;
    FitPoint& point = points.Points[k];
    for (int i = 1; i <= fitted.Count; ++i) point.Profiles[i] = at.Items[i];
    point.Intensity = measured.Y(k).ToDouble();
  }
  CheckPoints();
}

void SpectrumFit::CheckPoints() {
  points_bounded_ = true;
  ranges_ = {};
  ranges_.Positive = components_ == 2 && count_ > 0;
  for (int line = 0; line < 4; ++line) {
    ranges_.Low[line] = 1.0;
    ranges_.High[line] = 0.0;
  }
  ranges_.IntensityLow = kAmplitudeBound;
  for (int k = 1; k <= count_; ++k) {
    const FitPoint& point = points_->Points[k];
    for (int i = 1; i <= components_; ++i) {
      const LineProfiles& p = point.Profiles[i];
      points_bounded_ &= p.Alpha >= 0.0 && p.Alpha <= 1.0 && p.Beta >= 0.0 && p.Beta <= 1.0;
    }
    points_bounded_ &= (BitsOf(point.Intensity) & kBelowRoundBit) == 0;  // so, a six-byte real
    if (ranges_.Positive) {
      const double line[4] = {point.Profiles[1].Alpha, point.Profiles[1].Beta, point.Profiles[2].Alpha,
                              point.Profiles[2].Beta};
      for (int l = 0; l < 4; ++l) {
        ranges_.Low[l] = std::min(ranges_.Low[l], line[l]);
        ranges_.High[l] = std::max(ranges_.High[l], line[l]);
      }
      ranges_.IntensityLow = std::min(ranges_.IntensityLow, point.Intensity);
      ranges_.IntensityHigh = std::max(ranges_.IntensityHigh, point.Intensity);
    }
  }
  for (int l = 0; l < 4; ++l) ranges_.Positive &= ranges_.Low[l] > 0.0;
  ranges_.Positive &= ranges_.IntensityLow > 0.0 && ranges_.IntensityHigh < kAmplitudeBound;
}

simplex::Problem SpectrumFit::Problem() {
  simplex::Problem problem;
  problem.ParamCount = 2 * components_;
  for (int i = 1; i <= components_; ++i) {
    problem.Start[2 * i - 1] = fitted_->Items[i].AlphaAmplitude.ToDouble();
    problem.Start[2 * i] = fitted_->Items[i].BetaAmplitude.ToDouble();
  }
  problem.InitialStep = kStartStep;
  problem.Objective = [](const simplex::ParamVector& point, void* fit) {
    return static_cast<const SpectrumFit*>(fit)->Objective(point);
  };
  problem.Context = this;
  if (shortcuts_) {
    problem.ObjectiveIsPlain = true;  // it reads the points and nothing of the minimiser
    problem.EvaluationLeavesNoTrace = [](const simplex::ParamVector& point, void* fit) {
      return static_cast<const SpectrumFit*>(fit)->EvaluationLeavesNoTrace(point);
    };
  }
  return problem;
}

FitOutcome SpectrumFit::Run() {
  minimizer_.Start(Problem());
  minimizer_.Run();
  const simplex::SimplexMinimizer& m = minimizer_;
  // The objective rounded every amplitude of the last point as it is stored
  // here: storing them cannot stop the program.
  if (m.Evaluations() > 0) {
    const simplex::ParamVector& last = m.LastPoint();
    for (int i = 1; i <= components_; ++i) {
      LineComponent& item = fitted_->Items[i];
      item.SetAlphaAmplitude(Real6::Store(last[2 * i - 1]));
      item.SetBetaAmplitude(Real6::Store(last[2 * i]));
    }
  }
  return {
      .Evaluations = m.Evaluations(), .Iterations = m.Iterations(), .Stop = m.EndedBy(), .Objective = m.LastValue()};
}

ListAmplitudes SpectrumFit::Amplitudes(const simplex::ParamVector& point) const {
  ListAmplitudes amplitudes;
  for (int i = 1; i <= components_; ++i) {
    amplitudes.Items[i].Alpha = Real6::Rounded(point[2 * i - 1]);
    amplitudes.Items[i].Beta = Real6::Rounded(point[2 * i]);
  }
  return amplitudes;
}

double SpectrumFit::Objective(const simplex::ParamVector& point) const {
  rt::InterruptionPoint();
  const ListAmplitudes amplitudes = Amplitudes(point);
  double sum = 0.0;
  if (shortcuts_ && ShortcutSum(amplitudes, sum)) return sum;
  return PlainSum(amplitudes);
}

bool SpectrumFit::EvaluationLeavesNoTrace(const simplex::ParamVector& point) const {
  return shortcuts_ && points_bounded_ && AmplitudesBounded(point, 2 * components_);
}

// Point by point: the fitted spectrum there, its components in list order,
// and its squared residual added to the sum, the points in order.
double SpectrumFit::PlainSum(const ListAmplitudes& amplitudes) const {
  const FitPoint* const points = points_->Points;
  double sum = 0.0;
  for (int k = 1; k <= count_; ++k) {
    const FitPoint& p = points[k];
    double spectrum = 0.0;
    for (int i = 1; i <= components_; ++i)
      spectrum = AddToSpectrum(spectrum, ComponentValue(amplitudes.Items[i], p.Profiles[i]));
    const long double d = static_cast<long double>(p.Intensity) - Real6::Rounded(spectrum);
    sum = static_cast<double>(d * d + sum);
  }
  return sum;
}

bool SpectrumFit::ShortcutSum(const ListAmplitudes& amplitudes, double& result) const {
  if (components_ != 2 || !points_bounded_) return false;
  for (const LineAmplitudes& a : {amplitudes.Items[1], amplitudes.Items[2]}) {
    if (!(std::fabs(a.Alpha) <= kAmplitudeBound && std::fabs(a.Beta) <= kAmplitudeBound)) return false;
  }
  return ShortcutSumOfTwo(amplitudes, ranges_, points_->Points, count_, result);
}

}  // namespace lamspec
