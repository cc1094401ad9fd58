// The amplitude fit: the downhill simplex over the two amplitudes of every
// fitted component, minimising the squared residuals of the fitted spectrum
// at the measured points.
#pragma once

#include <cstdint>

#include "model/measure.h"
#include "model/model.h"
#include "simplex/simplex.h"

namespace lamspec {

struct Run;  // run.h

// The measured points as the fit sees them, taken by StartVector: at point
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
};

// Parameters 2i-1 and 2i are the K-alpha and K-beta amplitudes of fitted
// component i of the run.
class SpectrumFit : public simplex::SimplexMinimizer {
 public:
  explicit SpectrumFit(lamspec::Run& run) : run_(&run) {}

  // The amplitudes the fitted components hold, with a step of 8 along each
  // axis. Also takes the profiles of the fitted lines at the measured
  // points into the run's fit points.
  void StartVector() override;
  // Writes the point into the fitted components (as 6-byte reals) and sums
  // the squared residuals over the measured points, with the profiles
  // StartVector took.
  double Objective(simplex::ParamVector point) override;
  // The run's IterationCount := the low 16 bits of EvalCount. The best point
  // is not copied back: the components keep the last point evaluated.
  void Finish() override;

  // The objective reads nothing of the minimiser and depends on the point
  // alone.
  bool ObjectiveIsPlain() const override { return true; }
  // Objective without the copy of the point. With Shortcuts, the sum runs
  // over the points in double arithmetic where that is exact (the six-byte
  // roundings two at a time); whatever that cannot prove goes through the
  // plain loop. The value is the plain loop's, bit for bit.
  double ObjectiveAt(const simplex::ParamVector& point) override;
  // True when no amplitude of the point could overflow a six-byte real,
  // alone or in a spectrum at the measured points: the evaluation then
  // cannot stop the program, and the next one overwrites every amplitude.
  bool EvaluationLeavesNoTrace(const simplex::ParamVector& point) const override;

  // The sum of squared residuals at the amplitudes the fitted components
  // hold, point by point in order: the plain loop, and the shortcut that
  // answers false where it cannot prove its sum equal to the plain one.
  double PlainSum() const;
  bool ShortcutSum(double& sum) const;
  // Finds what the shortcuts may assume of the run's fit points (StartVector
  // calls it); to be called again after the points are changed.
  void CheckPoints();

 private:
  lamspec::Run* run_;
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
};

}  // namespace lamspec
