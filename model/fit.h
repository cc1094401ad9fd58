// The amplitude fit: the downhill simplex over the two amplitudes of every
// fitted component, minimising the squared residuals of the fitted spectrum
// at the measured points. It knows the components, the points and its
// workspace, not the run they belong to.
#pragma once

#include <cstdint>

#include "model/measure.h"
#include "model/model.h"
#include "simplex/simplex.h"

namespace lamspec {

// The measured points as the fit sees them, taken when it is made: at point
// k, the profiles of each fitted component's lines, Profiles[i] for
// component i (the fit changes only amplitudes, so every evaluation finds
// the same ones), and the measured intensity widened. A point's values lie
// together and the set starts on a memory page, so that the twenty points
// of a simulated run fill just that page.
struct FitPoint {
  double Intensity = 0.0;
  LineProfiles Profiles[kListCapacity + 1] = {};
};
struct alignas(4096) FitPointSet {
  FitPoint Points[MaxMeasuredPoints + 1] = {};
};

// How the minimiser ended and what it counted.
struct FitOutcome {
  std::int32_t Evaluations = 0;  // every objective evaluation, counted in 32 bits
  std::int64_t Iterations = 0;   // passes of the simplex's reflect/expand/contract/shrink body
  simplex::RunEnd Stop = simplex::RunEnd::kNotRun;
  // The sum of squared residuals at the point the fitted components hold
  // afterwards: the last point evaluated.
  double Objective = 0.0;

  // The evaluation count as the caption shows it: its low 16 bits, read as
  // a signed number.
  std::int16_t EvaluationsInSixteenBits() const {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(Evaluations));
  }
};

// The amplitude fit of fitted components to measured points: parameters
// 2i-1 and 2i are the K-alpha and K-beta amplitudes of component i. The fit
// takes the profiles of the fitted lines at the measured points once, into
// its point workspace, and gives the minimiser its problem: the start point
// the components hold, a step of 8 along each axis, and the sum of squared
// residuals as the objective. Run stores the last point evaluated into the
// components, once, at the end.
class SpectrumFit {
 public:
  // Takes the profiles of the fitted lines at the measured points, and the
  // intensities, into `points`; the fit reads them from there (and the
  // components' amplitudes, as its start point) until it has run. Without
  // `shortcuts` the minimiser takes its general loop and evaluates every
  // point, and the objective its plain loop: the same results, bit for bit.
  // `kept`, where given, holds the profiles at point k in kept[k], as the
  // fitted list's ProfilesAt gives them (a caller's for many fits at the
  // same points).
  SpectrumFit(ComponentList& fitted, const MeasuredPointSet& measured, FitPointSet& points, bool shortcuts = true,
              const ListProfiles* kept = nullptr);
  SpectrumFit(const SpectrumFit&) = delete;
  SpectrumFit& operator=(const SpectrumFit&) = delete;

  // The minimisation as the minimiser takes it, with this fit as the
  // objective's context.
  simplex::Problem Problem();
  // Runs the minimiser to the end, then stores the last point it evaluated
  // into the components (each amplitude rounded to a six-byte real, as
  // SetAlphaAmplitude and SetBetaAmplitude store it). The best point is not
  // stored.
  FitOutcome Run();
  // The minimiser, as the last Run left it.
  const simplex::SimplexMinimizer& Minimizer() const { return minimizer_; }

  // The sum of squared residuals at the point: its amplitudes rounded to
  // six-byte reals in component order, alpha then beta (one beyond the
  // six-byte range stops the program there, as storing it would), and the
  // spectrum at the measured points evaluated with them. With the
  // shortcuts, the sum runs over the points in double arithmetic where that
  // is exact (the six-byte roundings two at a time); whatever that cannot
  // prove goes through the plain loop. The value is the plain loop's, bit
  // for bit.
  double Objective(const simplex::ParamVector& point) const;
  // True when no amplitude of the point could overflow a six-byte real,
  // alone or in a spectrum at the measured points: the evaluation then
  // cannot stop the program (and it leaves nothing behind). Always false
  // without the shortcuts.
  bool EvaluationLeavesNoTrace(const simplex::ParamVector& point) const;

  // The amplitudes of the point as the components would hold them, widened.
  ListAmplitudes Amplitudes(const simplex::ParamVector& point) const;
  // The sum of squared residuals with the amplitudes, point by point in
  // order: the plain loop, and the shortcut that answers false where it
  // cannot prove its sum equal to the plain one.
  double PlainSum(const ListAmplitudes& amplitudes) const;
  bool ShortcutSum(const ListAmplitudes& amplitudes, double& sum) const;
  // Finds what the shortcuts may assume of the fit's points (the
  // constructor calls it); to be called again after the points are changed.
  void CheckPoints();

 private:
  ComponentList* fitted_;
  const FitPointSet* points_;
  int components_;
  int count_;  // measured points
  bool shortcuts_;
  // As CheckPoints found: every profile at the measured points lies in
  // [0, 1], and every intensity is a six-byte real.
  bool points_bounded_ = false;
  // For two components, as CheckPoints found: the least and the greatest
  // profile of each line (K-alpha and K-beta of component 1, then of
  // component 2) and intensity at the measured points, and whether all of
  // them are positive.
  struct PointRanges {
    double Low[4] = {};
    double High[4] = {};
    double IntensityLow = 0.0;
    double IntensityHigh = 0.0;
    bool Positive = false;
  };
  PointRanges ranges_;
  simplex::SimplexMinimizer minimizer_;
};

}  // namespace lamspec
