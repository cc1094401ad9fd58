/*
 * Fits the few non-linear parameters of the lines with a downhill simplex, solving the amplitudes
 * and background by least squares at each trial. FitFreeParameters builds one TrialFit and one
 * Search and hands them to the minimiser, which calls Objective; that writes the trial's values
 * into the run's own line model and asks the TrialFit for its weighted residual sum. The run's
 * model is therefore working space during the search, and holds the optimum only after the last
 * Apply. FreeDerivatives comes after the fit: it moves the optimum's parameters a little and
 * differences the lines.
 */
#include "model/varpro.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "model/run.h"
#include "runtime/interruption.h"
#include "simplex/simplex.h"

namespace lamspec {

namespace {

// A trial no model can have (a width or gain not above 0): worse than any
// fit, and inside the minimiser's search bounds.
constexpr double kNoFit = 1e19;

// Writes only the parameters that `free` lists, values[j] going to Parameters[j]; everything else
// in the model keeps what it had.
void Apply(LineModel& lines, const FreeFit& free, const double* values) {
  for (int j = 0; j < free.Count; ++j) {
    switch (free.Parameters[j]) {
      case FreeParameter::kWidth:
        lines.Width.Width = values[j];
        break;
      case FreeParameter::kWidthA:
        lines.Width.A = values[j];
        break;
      case FreeParameter::kWidthB:
        lines.Width.B = values[j];
        break;
      case FreeParameter::kShift:
        lines.Place.Shift = values[j];
        break;
      case FreeParameter::kGain:
        lines.Place.Gain = values[j];
        break;
    }
  }
}

// Every line of the model has a width above 0 where it lies, and the axis
// keeps its direction.
bool Possible(const LineModel& lines, int components) {
  // Written as a negated comparison so that a NaN is refused too: NaN > 0 is false, and so is NaN
  // <= 0.
  if (!(lines.Place.Gain > 0.0)) return false;
  for (int i = 1; i <= components; ++i) {
    for (const Line line : {Line::kAlpha, Line::kBeta}) {
      const LineSet& set = lines.Of(i, line);
      for (int m = 0; m < set.Count; ++m) {
        // Under the detector law the width changes along the axis, so one member can fail where
        // its neighbours pass; each is tested at its own placed position.
        if (!(lines.Width.At(lines.Place.Of(set.Members[m].Position)) > 0.0L)) return false;
      }
    }
  }
  return true;
}

// The search's own arithmetic, in doubles: the objective only steers the
// search, and its optimum's amplitudes and errors are made again in
// extended precision. The design at the trial's parameters (a Gaussian
// beyond twelve widths counted as 0), the weighted normal equations solved
// by Cholesky, reweighted from the last trial's amplitudes until they stay;
// the value is Σ w·r².
class TrialFit {
 public:
  // Copies the points into doubles once for all trials. The run and the inputs are kept by
  // reference and must outlive this object.
  TrialFit(const Run& run, const FitInputs& in) : run_(run), in_(in) {
    const ComponentList& fitted = run.FittedComponents;
    components_ = fitted.Count;
    for (int i = 1; i <= components_; ++i) ratio_[i] = fitted.Items[i].BetaRatio.ToDouble();
    amplitudes_ = in.TiedBeta ? components_ : LinesOf(components_);
    background_ = in.FittedBackground != nullptr ? in.FittedBackground->Terms : 0;
    // The amplitudes' columns come first and the background's after them, so term b is column
    // amplitudes_ + b. Three tied elements and two background terms make m_ = 5.
    m_ = amplitudes_ + background_;
    n_ = in.Points->Count;
    a_.resize(static_cast<std::size_t>(n_) * static_cast<std::size_t>(m_));
    y_.resize(static_cast<std::size_t>(n_));
    sigma2_.resize(static_cast<std::size_t>(n_));
    x_.resize(static_cast<std::size_t>(n_));
    for (int k = 1; k <= n_; ++k) {
      x_[static_cast<std::size_t>(k - 1)] = in.Points->X(k).ToDouble();
      y_[static_cast<std::size_t>(k - 1)] = in.Points->Y(k).ToDouble();
      const double s = in.Points->HasSigma ? in.Points->Sigma(k).ToDouble() : 1.0;
      sigma2_[static_cast<std::size_t>(k - 1)] = s * s;
    }
    // BuildLines may search for a Gaussian's reach by bisection only if x increases; otherwise it
    // visits every point.
    sorted_ = std::is_sorted(x_.begin(), x_.end());
    // The background's terms do not move with the free parameters.
    if (background_ > 0) {
      for (int k = 1; k <= n_; ++k) {
        long double t[kMaxBackgroundTerms];
        in.FittedBackground->BasisAt(in.Points->X(k), t);
        // Filled once: BuildLines clears only the columns below amplitudes_, so these survive from
        // trial to trial.
        for (int b = 0; b < background_; ++b) At(k - 1, amplitudes_ + b) = static_cast<double>(t[b]);
      }
    }
  }

  // Works on the line model as the run holds it at the call, so the trial's parameters must be
  // applied first. Returns kNoFit when a solve finds the normal matrix not positive definite.
  double Evaluate() {
    BuildLines();
    // Solve and Fitted visit only the columns listed here, so the lists must be remade after each
    // BuildLines. A row 0, 3.2, 0, 1 gives the columns 1 and 3 and a count of 2. A column number
    // is held in one byte, which limits m_ to 256.
    used_.resize(a_.size());
    used_count_.resize(static_cast<std::size_t>(n_));
    for (int k = 0; k < n_; ++k) {
      int count = 0;
      std::uint8_t* used = &used_[static_cast<std::size_t>(k) * static_cast<std::size_t>(m_)];
      for (int c = 0; c < m_; ++c) {
        if (At(k, c) != 0.0) used[count++] = static_cast<std::uint8_t>(c);
      }
      used_count_[static_cast<std::size_t>(k)] = count;
    }
    // A σ column settles the weights whatever noise is assumed. Without one, constant noise would
    // weigh all points alike, which leaves the amplitudes as they are, so the unit weights do.
    const bool weighted = in_.Points->HasSigma || (in_.Assumed.Weighted && in_.Assumed.Noise != NoiseModel::kConstant);
    const bool reweighted = !in_.Points->HasSigma && weighted;
    std::vector<double> w(static_cast<std::size_t>(n_), 1.0);
    if (in_.Points->HasSigma)
      for (int k = 0; k < n_; ++k) w[static_cast<std::size_t>(k)] = 1.0 / sigma2_[static_cast<std::size_t>(k)];
    double x[kMaxColumns] = {};
    // The first reweighted trial starts from an unweighted solve; later ones start from the
    // amplitudes of the last trial that came through, which saves that solve.
    if (!reweighted || !have_start_) {
      if (!Solve(w, x)) return kNoFit;
    } else {
      std::copy(start_, start_ + m_, x);
    }
    // Running out of rounds is not a failure: the last amplitudes are used as they are.
    for (int round = 0; reweighted && round < kMostRounds; ++round) {
      Weigh(x, w);
      double next[kMaxColumns];
      if (!Solve(w, next)) return kNoFit;
      bool stayed = true;
      // The change is measured against the new value: for an amplitude of 1000 up to 0.001 counts
      // as staying. One that becomes exactly 0 has stayed only if it was 0 before.
      for (int j = 0; j < m_; ++j) stayed &= std::fabs(next[j] - x[j]) <= kTolerance * std::fabs(next[j]);
      // Copied before the test, so that the sum below pairs these amplitudes with the very weights
      // they were solved with.
      std::copy(next, next + m_, x);
      if (stayed) break;
    }
    std::copy(x, x + m_, start_);
    have_start_ = true;
    double sum = 0.0;
    for (int k = 0; k < n_; ++k) {
      const double r = y_[static_cast<std::size_t>(k)] - Fitted(k, x);
      sum += w[static_cast<std::size_t>(k)] * r * r;
    }
    return sum;
  }

 private:
  static constexpr int kMostRounds = 50;
  // The amplitudes' change a round leaves, relative: the objective is then
  // within 10⁻¹² of its own, far inside what steers the search.
  static constexpr double kTolerance = 1e-6;
  static constexpr double kReach = static_cast<double>(kGaussianReach);  // widths

  double& At(int k, int c) {
    return a_[static_cast<std::size_t>(k) * static_cast<std::size_t>(m_) + static_cast<std::size_t>(c)];
  }
  double At(int k, int c) const {
    return a_[static_cast<std::size_t>(k) * static_cast<std::size_t>(m_) + static_cast<std::size_t>(c)];
  }
  double Fitted(int k, const double* x) const {
    const double* row = &a_[static_cast<std::size_t>(k) * static_cast<std::size_t>(m_)];
    const std::uint8_t* used = &used_[static_cast<std::size_t>(k) * static_cast<std::size_t>(m_)];
    const int count = used_count_[static_cast<std::size_t>(k)];
    double s = 0.0;
    for (int p = 0; p < count; ++p) s += row[used[p]] * x[used[p]];
    return s;
  }

  // Height 1 at d = 0 and one half at d = w/2, for both shapes: there u = 0.5, the Gaussian is
  // exp(-ln 2) and the Lorentzian 1/(1 + 1). The caller must keep w above 0.
  static double Shape(const ShapeSpec& form, double d, double w) {
    const double u = d / w;
    const auto gaussian = [&] { return std::fabs(u) > kReach ? 0.0 : std::exp(-4.0 * std::log(2.0) * u * u); };
    const auto lorentzian = [&] { return 1.0 / (1.0 + 4.0 * u * u); };
    switch (form.Form) {
      case Shape::kLorentzian:
        return lorentzian();
      case Shape::kGaussian:
        return gaussian();
      case Shape::kPseudoVoigt:
        break;
    }
    return form.Eta * lorentzian() + (1.0 - form.Eta) * gaussian();
  }

  // Each line's profile at every point, with the model as it stands: each
  // member added where it reaches (a Gaussian's kGaussianReach widths, on points in
  // increasing order; everywhere otherwise).
  void BuildLines() {
    const LineModel& lines = run_.FittedLines;
    for (int k = 0; k < n_; ++k)
      for (int c = 0; c < amplitudes_; ++c) At(k, c) = 0.0;
    // A pseudo-Voigt has the Lorentzian's long tails, so it runs over all points too; its Gaussian
    // part is cut off within Shape.
    const bool reaches_everywhere = lines.Form.Form != Shape::kGaussian || !sorted_;
    for (int i = 1; i <= components_; ++i) {
      for (const Line line : {Line::kAlpha, Line::kBeta}) {
        const LineSet& set = lines.Of(i, line);
        if (set.Count == 0) continue;
        const double strongest = static_cast<double>(lines.Width.At(lines.Place.Of(set.Members[0].Position)));
        // A tied beta line is added into its element's alpha column, scaled by the table's ratio,
        // so one amplitude drives both lines.
        const int column = in_.TiedBeta ? i - 1 : LineIndex(i, line);
        const double factor = in_.TiedBeta && line == Line::kBeta ? ratio_[i] : 1.0;
        for (int q = 0; q < set.Count; ++q) {
          const double at = static_cast<double>(lines.Place.Of(set.Members[q].Position));
          const double w = static_cast<double>(lines.Width.At(at));
          if (!(w > 0.0)) continue;
          // Dividing by the member's own width makes Relative a ratio of areas, not of heights: a
          // member of Relative 0.5 that is twice as wide as member 0 gets the height 0.25.
          const double height = factor * set.Members[q].Relative * strongest / w;
          std::size_t from = 0, to = static_cast<std::size_t>(n_);
          if (!reaches_everywhere) {
            // Both ends of the reach are included. With twelve widths of 0.05, a line at 1.5
            // touches the points from 0.9 to 2.1.
            from = static_cast<std::size_t>(std::lower_bound(x_.begin(), x_.end(), at - kReach * w) - x_.begin());
            to = static_cast<std::size_t>(std::upper_bound(x_.begin(), x_.end(), at + kReach * w) - x_.begin());
          }
          for (std::size_t k = from; k < to; ++k)
            At(static_cast<int>(k), column) += height * Shape(lines.Form, x_[k] - at, w);
        }
      }
    }
  }

  void Weigh(const double* x, std::vector<double>& w) const {
    // The fitted intensities once, into w, then their weights.
    double largest = 0.0;
    for (int k = 0; k < n_; ++k) {
      w[static_cast<std::size_t>(k)] = Fitted(k, x);
      largest = std::max(largest, w[static_cast<std::size_t>(k)]);
    }
    // A linear solve can leave fitted intensities near 0 or negative; the floor keeps such points
    // from getting a huge or negative weight. Outside counts it follows the largest intensity, so
    // it scales with the data.
    const double floor = in_.Assumed.Noise == NoiseModel::kCounts ? static_cast<double>(kLeastCounts)
                                                                  : static_cast<double>(kLeastShareOfLargest) * largest;
    for (double& v : w) v = 1.0 / std::max(v, floor);
  }

  // The weighted normal equations AᵀWA x = AᵀWy by Cholesky; each point's
  // outer product added whole, a row at a time, which the compiler takes
  // in vector registers (the lower half is read).
  bool Solve(const std::vector<double>& w, double* x) const {
    double n[kMaxColumns][kMaxColumns] = {};
    double b[kMaxColumns] = {};
    const int m = m_;
    for (int k = 0; k < n_; ++k) {
      const double wk = w[static_cast<std::size_t>(k)];
      const double* row = &a_[static_cast<std::size_t>(k) * static_cast<std::size_t>(m)];
      const double wy = wk * y_[static_cast<std::size_t>(k)];
      // Only the point's columns that are not 0: a Gaussian's far from it.
      const std::uint8_t* used = &used_[static_cast<std::size_t>(k) * static_cast<std::size_t>(m)];
      const int count = used_count_[static_cast<std::size_t>(k)];
      for (int p = 0; p < count; ++p) {
        const int i = used[p];
        const double wa = wk * row[i];
        double* out = n[i];
        for (int q = 0; q < count; ++q) out[used[q]] += wa * row[used[q]];
        b[i] += wy * row[i];
      }
    }
    // Factors the matrix in place: the lower half becomes L with L·Lᵀ equal to the normal matrix.
    for (int j = 0; j < m_; ++j) {
      double d = n[j][j];
      for (int p = 0; p < j; ++p) d -= n[j][p] * n[j][p];
      // A pivot not above 0 means that a column is all zeros, as for a Gaussian line with no point
      // in reach, or depends on the others to rounding. A NaN ends here as well.
      if (!(d > 0.0)) return false;
      n[j][j] = std::sqrt(d);
      for (int i = j + 1; i < m_; ++i) {
        double s = n[i][j];
        for (int p = 0; p < j; ++p) s -= n[i][p] * n[j][p];
        n[i][j] = s / n[j][j];
      }
    }
    // Forward substitution with L, then back substitution with Lᵀ, which is read from the lower
    // half as n[p][i]. Both write into x.
    for (int i = 0; i < m_; ++i) {
      double s = b[i];
      for (int p = 0; p < i; ++p) s -= n[i][p] * x[p];
      x[i] = s / n[i][i];
    }
    for (int i = m_ - 1; i >= 0; --i) {
      double s = x[i];
      for (int p = i + 1; p < m_; ++p) s -= n[p][i] * x[p];
      x[i] = s / n[i][i];
    }
    return true;
  }

  // Held by reference on purpose of the search: Objective changes this run's line model between
  // calls, and BuildLines must see the change.
  const Run& run_;
  const FitInputs& in_;
  int components_ = 0, amplitudes_ = 0, background_ = 0, m_ = 0, n_ = 0;
  double ratio_[kListCapacity + 1] = {};
  std::vector<double> a_, x_, y_, sigma2_;
  bool sorted_ = false;
  // Each point's columns that are not 0, and how many.
  std::vector<std::uint8_t> used_;
  std::vector<int> used_count_;
  double start_[kMaxColumns] = {};
  bool have_start_ = false;
};

// The search runs in scaled coordinates, one unit a tenth of a width (a
// quarter for the shift, a thousandth for the gain), so that one step fits
// every axis.
struct Search {
  Run* run;
  const FitInputs* in;
  const FreeFit* free;
  double scale[kMaxFree];
  TrialFit* trial;
};

double Values(const Search& s, const simplex::ParamVector& u, int j) {
  return s.free->Start[j] + s.scale[j] * u[j + 1];
}

double Objective(const simplex::ParamVector& u, void* context) {
  rt::InterruptionPoint();
  const Search& s = *static_cast<const Search*>(context);
  double values[kMaxFree];
  for (int j = 0; j < s.free->Count; ++j) values[j] = Values(s, u, j);
  Apply(s.run->FittedLines, *s.free, values);
  // Must come before Evaluate: BuildLines merely skips a member without a width, and the trial
  // would be judged on the lines left over.
  if (!Possible(s.run->FittedLines, s.run->FittedComponents.Count)) return kNoFit;
  const double value = s.trial->Evaluate();
  // NaN, infinity and anything larger all become kNoFit, so the minimiser only ever compares
  // finite numbers.
  return std::isfinite(value) && value < kNoFit ? value : kNoFit;
}

// The fitted spectrum's lines at x with the model `lines` and the
// components' amplitudes (the background does not move with the free
// parameters).
long double LinesAt(const ComponentList& fitted, const LineModel& lines, long double x) {
  long double sum = 0.0L;
  for (int i = 1; i <= fitted.Count; ++i) {
    const LineComponent& c = fitted.Items[i];
    sum += static_cast<long double>(c.AlphaAmplitude) * lines.ProfileAt(i, Line::kAlpha, x) +
           static_cast<long double>(c.BetaAmplitude) * lines.ProfileAt(i, Line::kBeta, x);
  }
  return sum;
}

}  // namespace

// The order set here, width before shift before gain, indexes all arrays of FreeFit, and the
// detector law takes two places for its width. Shift and gain start at 0 and 1 whatever the model
// holds.
FreeFit FreeParametersOf(const Run& run, bool width, bool shift, bool gain) {
  FreeFit free;
  const LineModel& lines = run.FittedLines;
  if (width) {
    if (lines.Width.Law == WidthLaw::kDetector) {
      free.Parameters[free.Count] = FreeParameter::kWidthA;
      free.Start[free.Count++] = lines.Width.A;
      free.Parameters[free.Count] = FreeParameter::kWidthB;
      free.Start[free.Count++] = lines.Width.B;
    } else {
      free.Parameters[free.Count] = FreeParameter::kWidth;
      free.Start[free.Count++] = lines.Width.Width;
    }
  }
  if (shift) {
    free.Parameters[free.Count] = FreeParameter::kShift;
    free.Start[free.Count++] = 0.0;
  }
  if (gain) {
    free.Parameters[free.Count] = FreeParameter::kGain;
    free.Start[free.Count++] = 1.0;
  }
  for (int j = 0; j < free.Count; ++j) free.Value[j] = free.Start[j];
  return free;
}

// Changes the run's line model and the results in `free`, but does not store the trial amplitudes
// in the run.
void FitFreeParameters(Run& run, const FitInputs& in, FreeFit& free) {
  TrialFit trial(run, in);
  Search search{&run, &in, &free, {}, &trial};
  const double width = run.FittedLines.Width.Width;
  for (int j = 0; j < free.Count; ++j) {
    switch (free.Parameters[j]) {
      case FreeParameter::kWidth:
        search.scale[j] = 0.1 * width;
        break;
      case FreeParameter::kWidthA:
        // A is a squared width, as FWHM² = a + b·E, so its unit follows the width squared: 0.15
        // gives 0.00225.
        search.scale[j] = 0.1 * width * width;
        break;
      case FreeParameter::kWidthB:
        // A start of 0 would give a scale of 0, and the search could never move this parameter;
        // the default slope stands in for it.
        search.scale[j] = 0.1 * (free.Start[j] != 0.0 ? std::fabs(free.Start[j]) : kDetectorWidthSlope);
        break;
      case FreeParameter::kShift:
        search.scale[j] = 0.25 * width;
        break;
      case FreeParameter::kGain:
        search.scale[j] = 1e-3;
        break;
    }
  }
  simplex::Problem problem;
  problem.ParamCount = free.Count;
  problem.InitialStep = 1.0;
  problem.Objective = &Objective;
  problem.Context = &search;
  simplex::SimplexMinimizer minimizer;
  minimizer.Start(problem);
  minimizer.Run();
  for (int j = 0; j < free.Count; ++j) free.Value[j] = Values(search, minimizer.BestPoint(), j);
  // The last trial is not necessarily the best one, and it left its values in the run's model, so
  // the best must be written back.
  Apply(run.FittedLines, free, free.Value);
  free.Evaluations = minimizer.Evaluations();
  free.Iterations = minimizer.Iterations();
  free.Objective = minimizer.BestValue();
}

// To be built after the fit, since it starts from free.Value and a copy of the run's line model.
// In each pair of models only parameter j is moved; the others stay at the optimum.
FreeDerivatives::FreeDerivatives(const Run& run, const FreeFit& free) : run_(run), count_(free.Count) {
  const double width = run.FittedLines.Width.Width;
  for (int j = 0; j < free.Count; ++j) {
    // The steps carry each parameter's own unit: a width of 0.05 gives 5·10⁻⁷.
    step_[j] = 1e-5 * (free.Parameters[j] == FreeParameter::kGain     ? 1.0
                       : free.Parameters[j] == FreeParameter::kWidthA ? width * width
                       : free.Parameters[j] == FreeParameter::kWidthB ? kDetectorWidthSlope
                                                                      : width);
    double values[kMaxFree];
    for (int i = 0; i < free.Count; ++i) values[i] = free.Value[i];
    up_[j] = run.FittedLines;
    down_[j] = run.FittedLines;
    values[j] = free.Value[j] + step_[j];
    Apply(up_[j], free, values);
    values[j] = free.Value[j] - step_[j];
    Apply(down_[j], free, values);
  }
}

// Static, so that it fits a plain function pointer with a context. The amplitudes are read from
// the run at each call, so the run must already hold those of the optimum; `d` receives count_
// values.
void FreeDerivatives::At(const void* context, int k, long double* d) {
  const FreeDerivatives& self = *static_cast<const FreeDerivatives*>(context);
  const ComponentList& fitted = self.run_.FittedComponents;
  const long double x = self.run_.MeasuredPoints.X(k);
  for (int j = 0; j < self.count_; ++j)
    d[j] = (LinesAt(fitted, self.up_[j], x) - LinesAt(fitted, self.down_[j], x)) / (2.0L * self.step_[j]);
}

}  // namespace lamspec
