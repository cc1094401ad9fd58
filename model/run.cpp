/*
 * Takes a run from its setup to fitted amplitudes and their uncertainties. StartModel or
 * StartDataModel comes first and builds the components and the random state. SimulateAndFit then
 * draws noisy points from the true components, while FitMeasuredPoints uses points already in the
 * run; both estimate starting amplitudes, place the model on the points' axis and end in the same
 * Fit. The component lists point at line models and backgrounds held in the same Run, so these
 * must stay in place while the lists are used.
 */
#include "model/run.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "runtime/arith.h"

namespace lamspec {

namespace {
constexpr long double kFittedStartAmplitude = 10.0L;
constexpr long double kBuiltInAmplitude = 1000.0L;  // Cu and Ni in the true spectrum
}  // namespace

ModelSetup BuiltInSetup() {
  ModelSetup setup;
  setup.Elements[0] = {"Cu", Real6::Store(kBuiltInAmplitude)};
  setup.Elements[1] = {"Ni", Real6::Store(kBuiltInAmplitude)};
  setup.ElementCount = 2;
  return setup;
}

// The list is made without a line model or a background, so it has the built-in line shape
// whatever setup.Lines asks for.
ComponentList TrueComponentsOf(const ElementTable& table, const ModelSetup& setup) {
  ComponentList truth;
  truth.Init();
  for (int i = 0; i < setup.ElementCount; ++i) truth.Add(table, setup.Elements[i].Symbol, setup.Elements[i].Amplitude);
  return truth;
}

// Adds to both lists together, so that index i means the same element in each;
// RelativeAmplitudeError pairs them by index. The fitted amplitude is a placeholder until an
// estimate replaces it.
void AddElement(Run& run, const ShortStr& symbol, Real6 amplitude) {
  run.TrueComponents.Add(run.ElementTable, symbol, amplitude);
  run.FittedComponents.Add(run.ElementTable, symbol, Real6::Store(kFittedStartAmplitude));
}

bool LineOptions::NeedsLineModel() const {
  // The comparisons are field by field against the defaults, so a Lorentzian whose Eta is not 0.5
  // also asks for the line model, although Eta does not enter its shape.
  if (!(Form == ShapeSpec{}) || !(Width == WidthSpec{}) || Axis != Unit::kAngstrom || FreeWidth || FreeShift ||
      FreeGain)
    return true;
  if (!FromTable) return false;
  for (const ElementLines& e : Entries) {
    // A row of the element table holds one wavelength in Å for each line, so an entry in keV or
    // with several members cannot be kept there.
    if (e.PositionUnit != Unit::kAngstrom || e.Alpha.Count > 1 || e.Beta.Count > 1) return true;
  }
  return false;
}

namespace {

// Element i of the setup as a line-table entry: the table's, or the
// built-in table's row as two single lines in Å.
ElementLines EntryOf(const ModelSetup& setup, int i, const ElementTable& builtin) {
  // Entries run parallel to setup.Elements: entry i belongs to element i and is not looked up by
  // symbol.
  if (setup.Lines.FromTable) return setup.Lines.Entries[i];
  ElementLines e;
  const ElementRow* row = builtin.Find(setup.Elements[i].Symbol);
  if (row == nullptr) return e;  // no lines: a component of zero amplitudes
  e.PositionUnit = Unit::kAngstrom;
  e.Alpha.Count = e.Beta.Count = 1;
  // Intensities are relative to the strongest member, so a line's single member has 1.
  e.Alpha.Members[0] = {row->AlphaWavelength.ToDouble(), 1.0};
  e.Beta.Members[0] = {row->BetaWavelength.ToDouble(), 1.0};
  e.BetaRatio = row->BetaRatio.ToDouble();
  return e;
}

// A line's members with their positions on `axis`.
LineSet OnAxis(const LineSet& set, Unit from, Unit axis) {
  // Copying the whole set first carries the count and the intensities over; the positions alone
  // change. A line at 1.54 Å lies at about 8.05 keV.
  LineSet out = set;
  for (int m = 0; m < set.Count; ++m)
    out.Members[m].Position = static_cast<double>(ConvertPosition(set.Members[m].Position, from, axis));
  return out;
}

// A component of the line model: the element's lines as the model places
// them, its wavelengths (in Å, for the markers and the summary) those of
// the strongest members.
void AddModelled(ComponentList& list, const LineModel& model, const ElementTable& table, const ShortStr& symbol,
                 Real6 amplitude, Real6 beta_ratio, bool known) {
  if (list.Count >= kListCapacity) return;
  LineComponent& c = list.Items[++list.Count];
  // ComponentList::Init resets the count and not the items, so the slot is cleared here of
  // whatever an earlier use left in it.
  c = LineComponent{};
  c.Symbol = ShortStr(symbol.View().substr(0, 2));
  (void)table;
  // An unknown element still takes its slot. Skipping it would shift the later components away
  // from their lines in the model, which are found by slot number.
  if (!known) return;
  const int slot = list.Count;
  c.Lines = &model;
  c.Slot = static_cast<std::int16_t>(slot);
  // The model may work in keV, but a component's wavelengths are in Å on either axis, hence the
  // conversion back.
  c.AlphaWavelength = Real6::Store(ConvertPosition(model.PositionOf(slot, Line::kAlpha), model.Axis, Unit::kAngstrom));
  c.BetaWavelength = Real6::Store(ConvertPosition(model.PositionOf(slot, Line::kBeta), model.Axis, Unit::kAngstrom));
  c.BetaRatio = beta_ratio;
  c.SetAlphaAmplitude(amplitude);
  c.SetBetaAmplitude(Real6::Store(static_cast<long double>(amplitude) * beta_ratio));
}

}  // namespace

void StartModel(Run& run, const ModelSetup& setup) {
  run.Assumptions = setup.Assumptions;
  const LineOptions& lines = setup.Lines;
  run.TiedBeta = lines.TiedBeta;
  run.FreeWidth = lines.FreeWidth;
  run.FreeShift = lines.FreeShift;
  run.FreeGain = lines.FreeGain;
  run.Free = {};
  run.TrueComponents.Init();
  run.FittedComponents.Init();
  // These pointers choose how a list is evaluated: without Lines it uses the built-in profile,
  // without Extra it adds no background. They are set again below only where the setup asks for
  // it.
  run.TrueComponents.Lines = run.FittedComponents.Lines = nullptr;
  run.TrueComponents.Extra = run.FittedComponents.Extra = nullptr;
  run.TrueBackground = {};
  run.FittedBackground = {};
  if (lines.FromTable && !lines.NeedsLineModel()) {
    // Single lines in Å, as the built-in table's: the legacy components.
    run.ElementTable.FillFrom(lines.Entries, setup.ElementCount);
  } else {
    run.ElementTable.Fill();
  }
  // Without a line model the components read their wavelengths from the table filled just above;
  // with one, their lines come from the model's slots.
  if (!lines.NeedsLineModel()) {
    for (int i = 0; i < setup.ElementCount; ++i) AddElement(run, setup.Elements[i].Symbol, setup.Elements[i].Amplitude);
  } else {
    LineModel& model = run.TrueLines;
    model = LineModel{};
    model.Axis = lines.Axis;
    model.Form = lines.Form;
    model.Width = lines.Width;
    bool known[kListCapacity + 1] = {};
    double ratio[kListCapacity + 1] = {};
    // The setup counts elements from 0, the model and the lists from 1, hence i + 1 throughout.
    // The arrays have places for slots up to kListCapacity, so ElementCount must not exceed it.
    for (int i = 0; i < setup.ElementCount; ++i) {
      const ElementLines e = EntryOf(setup, i, run.ElementTable);
      known[i + 1] = e.Alpha.Count > 0;
      ratio[i + 1] = e.BetaRatio;
      model.Lines[i + 1].Alpha = OnAxis(e.Alpha, e.PositionUnit, lines.Axis);
      model.Lines[i + 1].Beta = OnAxis(e.Beta, e.PositionUnit, lines.Axis);
    }
    // Copied once all lines are on the axis and before AddModelled reads positions from it. The
    // fit has a model of its own, so moving or widening the fitted lines leaves the true spectrum
    // alone.
    run.FittedLines = model;
    run.TrueComponents.Lines = &run.TrueLines;
    run.FittedComponents.Lines = &run.FittedLines;
    for (int i = 0; i < setup.ElementCount; ++i) {
      const ShortStr& symbol = setup.Elements[i].Symbol;
      const Real6 r = Real6::Store(ratio[i + 1]);
      AddModelled(run.TrueComponents, run.TrueLines, run.ElementTable, symbol, setup.Elements[i].Amplitude, r,
                  known[i + 1]);
      AddModelled(run.FittedComponents, run.FittedLines, run.ElementTable, symbol, Real6::Store(kFittedStartAmplitude),
                  r, known[i + 1]);
    }
  }
  if (lines.TrueBackgroundTerms > 0) {
    Background& b = run.TrueBackground;
    b.Terms = lines.TrueBackgroundTerms;
    // The true background spans the fixed wavelength grid. The fitted one, below, gets its number
    // of terms only; PlaceOnPoints sets its range once the points are known.
    b.Low = static_cast<double>(WavelengthStart);
    b.High = static_cast<double>(WavelengthStart + WavelengthSpan);
    for (int k = 0; k < b.Terms; ++k) b.C[k] = lines.TrueBackground[k];
    run.TrueComponents.Extra = &run.TrueBackground;
  }
  if (lines.BackgroundTerms > 0) {
    run.FittedBackground.Terms = lines.BackgroundTerms;
    run.FittedComponents.Extra = &run.FittedBackground;
  }
  // Each replica starts after the draws of those before it, so replica 3 skips three runs' worth
  // of draws. Any replica can thus be repeated alone, without running the earlier ones.
  run.RandomState = JumpAhead(setup.Seed, setup.Replica * DrawsPerRun(setup.ElementCount));
}

namespace {
// The fitted lines' profiles at the points where `shared` keeps them.
const ListProfiles* KeptProfiles(const ReplicaPoints* shared) {
  // An empty vector counts as nothing kept, as when the width, shift or gain is free; the null
  // result then has the profiles formed anew.
  return shared != nullptr && !shared->FittedProfiles.empty() ? shared->FittedProfiles.data() : nullptr;
}

void FitAmplitudes(Run& run, const ReplicaPoints* shared) {
  SpectrumFit fit(run.FittedComponents, run.MeasuredPoints, run.FitPoints, true, KeptProfiles(shared));
  run.Fit = fit.Run();
  run.IterationCount = run.Fit.EvaluationsInSixteenBits();
}
}  // namespace

void FitAmplitudes(Run& run) {
  SpectrumFit fit(run.FittedComponents, run.MeasuredPoints, run.FitPoints);
  run.Fit = fit.Run();
  run.IterationCount = run.Fit.EvaluationsInSixteenBits();
}

namespace {

// Collects what the solvers and the uncertainty need. Nearly everything is a borrowed pointer into
// the run or `shared`, so both must outlive the result. The objective is copied as it stands at
// the call, so inputs made before a fit do not carry that fit's objective.
FitInputs InputsOf(const Run& run, bool simulated, const ReplicaPoints* shared = nullptr) {
  FitInputs in;
  if (shared != nullptr) {
    // Rows and factors are handed over together or not at all: the factors were formed from these
    // rows.
    in.Rows = shared->Rows.empty() ? nullptr : shared->Rows.data();
    in.TruthAt = shared->FittedTruth.data();
    in.Factors = shared->Rows.empty() ? nullptr : &shared->Factors;
  }
  in.Fitted = &run.FittedComponents;
  in.Points = &run.MeasuredPoints;
  // Measured data have no known truth, which the null pointer says.
  in.Truth = simulated ? &run.TrueComponents : nullptr;
  in.Assumed = run.Assumptions;
  in.Objective = run.Fit.Objective;
  in.TiedBeta = run.TiedBeta;
  in.FittedBackground = run.FittedBackground.Terms > 0 ? &run.FittedBackground : nullptr;
  return in;
}

// The sum of squared residuals at the amplitudes the fitted components
// hold, as the fit's objective forms it; from the profiles at the points
// where they are kept (the spectrum there is the sum of the amplitudes
// times them).
double ObjectiveAt(const ComponentList& fitted, const MeasuredPointSet& points, const ListProfiles* kept) {
  ListAmplitudes amplitudes;
  if (kept != nullptr) fitted.AmplitudesInto(amplitudes);
  double sum = 0.0;
  for (int k = 1; k <= points.Count; ++k) {
    // Profiles do not depend on the amplitudes, so those kept at the points serve for any
    // amplitudes as long as the lines neither move nor change width.
    const long double spectrum = kept != nullptr ? fitted.SpectrumFrom(amplitudes, kept[k], points.X(k).ToDouble())
                                                 : static_cast<long double>(fitted.Spectrum(points.X(k)));
    const long double d = static_cast<long double>(points.Y(k)) - spectrum;
    sum = static_cast<double>(d * d + sum);
  }
  return sum;
}

// The fit by the exact optimum: each amplitude rounded once to its storage,
// no evaluation counted; a weighted fit counts its reweighting rounds as
// iterations. Without an optimum (lines the points cannot tell apart) the
// amplitudes stay as the estimate left them.
void SolveExactly(Run& run, bool simulated, const ReplicaPoints* shared) {
  const FitInputs in = InputsOf(run, simulated, shared);
  long double lines[kMaxLines] = {};
  long double background[kMaxBackgroundTerms] = {};
  int rounds = 0;
  bool settled = true;
  // Cleared before solving, so that a failed solve shows as Stop::kNone with the estimated
  // amplitudes and not as the result of an earlier fit.
  run.Fit = {};
  run.Stop = Stop::kNone;
  run.IterationCount = 0;
  if (ExactAmplitudes(in, lines, background, rounds, settled)) {
    ComponentList& fitted = run.FittedComponents;
    for (int i = 1; i <= fitted.Count; ++i) {
      fitted.Items[i].SetAlphaAmplitude(Real6::Store(lines[LineIndex(i, Line::kAlpha)]));
      fitted.Items[i].SetBetaAmplitude(Real6::Store(lines[LineIndex(i, Line::kBeta)]));
    }
    for (int k = 0; k < run.FittedBackground.Terms; ++k) run.FittedBackground.C[k] = static_cast<double>(background[k]);
    run.Stop = Stop::kExact;
  }
  run.Fit.Iterations = rounds;
  // Formed after the amplitudes are stored, so it belongs to the rounded values the run reports.
  // It is also formed when there was no optimum, then for the estimate.
  run.Fit.Objective = ObjectiveAt(run.FittedComponents, run.MeasuredPoints, KeptProfiles(shared));
}

// The fit the setup asks for, then the uncertainty of its amplitudes.
void Fit(Run& run, bool simulated, const ReplicaPoints* shared = nullptr) {
  const bool free = run.FreeWidth || run.FreeShift || run.FreeGain;
  if (run.Assumptions.FitSolver == Solver::kExact) {
    if (free) {
      // The few non-linear parameters by the simplex, the linear ones
      // solved for each of its trials; the fit's evaluations are the
      // search's.
      run.Free = FreeParametersOf(run, run.FreeWidth, run.FreeShift, run.FreeGain);
      // The inputs are made without `shared`, because rows kept for one set of line positions and
      // widths would not fit the search's other trials.
      FitFreeParameters(run, InputsOf(run, simulated), run.Free);
    }
    SolveExactly(run, simulated, shared);
    if (free) {
      // SolveExactly clears run.Fit and sets its own number of rounds, so the search's counts can
      // be entered only after it.
      run.Fit.Evaluations = run.Free.Evaluations;
      run.Fit.Iterations = run.Free.Iterations;
      run.IterationCount = run.Fit.EvaluationsInSixteenBits();
    }
  } else {
    FitAmplitudes(run, shared);
    run.Stop = StopOf(run.Fit.Stop);
  }
  // Made anew because the fit has just changed the objective, which InputsOf copies.
  FitInputs in = InputsOf(run, simulated, shared);
  // Declared outside the block below because `in` keeps a pointer to it until AmplitudeUncertainty
  // has returned.
  std::optional<FreeDerivatives> derivatives;
  // The free parameters enter the uncertainty only if an exact optimum was found; otherwise it
  // covers the linear ones alone.
  if (free && run.Stop == Stop::kExact) {
    derivatives.emplace(run, run.Free);
    in.FreeCount = run.Free.Count;
    in.FreeDerivatives = &FreeDerivatives::At;
    in.FreeContext = &*derivatives;
  }
  run.Errors = AmplitudeUncertainty(in);
}

}  // namespace

namespace {

// SimulateAndFit, with the points' positions, true spectrum and rows from
// `shared` where it has kept them, or keeping them there where it has not.
void Simulate(Run& run, ReplicaPoints* shared) {
  // The first run with an empty `shared` computes everything and keeps it; later ones copy the
  // positions and true values and draw new noise. Points must be made before PlaceOnPoints, which
  // needs their range, and Fit comes last.
  ComponentList& fitted = run.FittedComponents;
  if (shared != nullptr && shared->Kept) {
    for (int i = 1; i <= fitted.Count; ++i) {
      fitted.Items[i].AlphaAmplitude = shared->Estimate[static_cast<std::size_t>(2 * i)];
      fitted.Items[i].BetaAmplitude = shared->Estimate[static_cast<std::size_t>(2 * i + 1)];
      fitted.Items[i].Amplitude = fitted.Items[i].AlphaAmplitude;
    }
  } else {
    fitted.EstimateFrom(run.TrueComponents);
  }
  // A record of the starting values, taken before the fit overwrites the fitted components.
  run.EstimatedComponents = run.FittedComponents;
  MeasuredPointSet& points = run.MeasuredPoints;
  points.Count = 0;
  // Simulated points carry no standard deviations, and the set may still be marked from measured
  // data.
  points.HasSigma = false;
  // Saved before the first draw, so that the same noise can be drawn again.
  run.FirstState = run.RandomState;
  if (shared != nullptr && shared->Kept) {
    // The draws in the same order, one per point.
    points.Count = shared->Count;
    for (int k = 1; k <= points.Count; ++k) {
      const auto at = static_cast<std::size_t>(k);
      points.X(k) = shared->X[at];
      points.Y(k) = NoisyIntensity(shared->MeasuredTruth[at], shared->NoiseScale[at], run.RandomState);
    }
  } else {
    // The points' spacing follows the lines' width.
    const Real6 width = run.TrueComponents.Lines != nullptr ? Real6::Store(run.TrueLines.Width.Width) : LineWidth;
    for (int i = 1; i <= run.FittedComponents.Count; ++i) {
      MeasureAroundLine(run.TrueComponents, run.FittedComponents.Items[i].GetAlphaWavelength(), points, run.RandomState,
                        width);
    }
  }
  const bool keep = shared != nullptr && !shared->Kept;
  if (keep) {
    const auto size = static_cast<std::size_t>(points.Count) + 1;
    shared->Count = points.Count;
    // Item i has places 2i and 2i + 1. Two items need six places, 2 to 5 in use, and 0 and 1 stay
    // empty as the items count from 1.
    shared->Estimate.assign(2 * static_cast<std::size_t>(fitted.Count) + 2, Real6());
    for (int i = 1; i <= fitted.Count; ++i) {
      shared->Estimate[static_cast<std::size_t>(2 * i)] = fitted.Items[i].AlphaAmplitude;
      shared->Estimate[static_cast<std::size_t>(2 * i + 1)] = fitted.Items[i].BetaAmplitude;
    }
    shared->X.assign(size, Real6());
    shared->MeasuredTruth.assign(size, Real6());
    shared->NoiseScale.assign(size, 0.0L);
    for (int k = 1; k <= points.Count; ++k) {
      const auto at = static_cast<std::size_t>(k);
      shared->X[at] = points.X(k);
      // The true spectrum as the points were drawn from it, taken before PlaceOnPoints, which may
      // change the true lines' width.
      shared->MeasuredTruth[at] = run.TrueComponents.Spectrum(points.X(k));
      shared->NoiseScale[at] = NoiseScaleAt(shared->MeasuredTruth[at]);
    }
  }
  PlaceOnPoints(run);
  if (keep) {
    // Taken a second time after PlaceOnPoints: under the detector's law the true lines have a new
    // width there, so these values can differ from MeasuredTruth. The fit compares with these.
    shared->FittedTruth.assign(static_cast<std::size_t>(points.Count) + 1, Real6());
    for (int k = 1; k <= points.Count; ++k)
      shared->FittedTruth[static_cast<std::size_t>(k)] = run.TrueComponents.Spectrum(points.X(k));
    shared->Rows.clear();
    shared->FittedProfiles.clear();
    // With a free width, shift or gain the profiles differ from run to run, so none are kept, and
    // the empty vectors tell the readers to form their own.
    if (!(run.FreeWidth || run.FreeShift || run.FreeGain)) {
      shared->Rows = DesignRows(InputsOf(run, true));
      shared->FittedProfiles.resize(static_cast<std::size_t>(points.Count) + 1);
      for (int k = 1; k <= points.Count; ++k)
        fitted.ProfilesAt(points.X(k), shared->FittedProfiles[static_cast<std::size_t>(k)]);
      FitInputs in = InputsOf(run, true);
      // KeepFactors gets the rows and true values kept just above, so it has to come after both.
      in.Rows = shared->Rows.data();
      in.TruthAt = shared->FittedTruth.data();
      KeepFactors(in, shared->Factors);
    }
    // Set last, once all that a later run reads is filled in. The fit below already uses the kept
    // values, so the first run takes the same path as those after it.
    shared->Kept = true;
  }
  Fit(run, true, shared);
  run.RelativeError = RelativeAmplitudeError(run);
}

}  // namespace

void SimulateAndFit(Run& run) { Simulate(run, nullptr); }

// All runs that pass the same `shared` must come from the same setup but for seed and replica, as
// the kept positions, estimates and rows are taken over without comparing them.
void SimulateAndFit(Run& run, ReplicaPoints& shared) { Simulate(run, &shared); }

void StartDataModel(Run& run, const ModelSetup& setup) {
  StartModel(run, setup);
  // Data have no known truth, so the true list is emptied; the fitted list stays as StartModel
  // made it. Init resets the count alone, so the background is taken off separately.
  run.TrueComponents.Init();
  run.TrueComponents.Extra = nullptr;
}

namespace {
// The intensity of the point nearest to the position (on the points' axis).
Real6 NearestIntensity(const MeasuredPointSet& points, long double wavelength) {
  // Needs at least one point, which EstimateFromPoints makes sure of. Of two points equally near,
  // the first is kept, because the comparison below is strict.
  int nearest = 1;
  long double best = std::fabs(static_cast<long double>(points.X(1)) - wavelength);
  for (int k = 2; k <= points.Count; ++k) {
    const long double distance = std::fabs(static_cast<long double>(points.X(k)) - wavelength);
    if (distance < best) {
      best = distance;
      nearest = k;
    }
  }
  return points.Y(nearest);
}
}  // namespace

void EstimateFromPoints(ComponentList& fitted, const MeasuredPointSet& points) {
  if (points.Count < 1) return;
  for (int i = 1; i <= fitted.Count; ++i) {
    LineComponent& item = fitted.Items[i];
    const auto position = [&](Line line) -> long double {
      // The model gives the position on the points' axis. The component's own wavelength is in Å
      // and could not be compared with points in keV.
      if (item.Lines != nullptr) return item.Lines->PositionOf(item.Slot, line);
      return WavelengthOf(item, line);
    };
    item.SetAlphaAmplitude(NearestIntensity(points, position(Line::kAlpha)));
    item.SetBetaAmplitude(NearestIntensity(points, position(Line::kBeta)));
  }
}

void PlaceOnPoints(Run& run) {
  const MeasuredPointSet& points = run.MeasuredPoints;
  if (points.Count < 1) return;
  long double low = points.X(1), high = points.X(1);
  for (std::int32_t k = 2; k <= points.Count; ++k) {
    low = std::min<long double>(low, points.X(k));
    high = std::max<long double>(high, points.X(k));
  }
  if (run.FittedBackground.Terms > 0) {
    run.FittedBackground.Low = static_cast<double>(low);
    // One point, or several at one position, would give a range of no width; it is then made 1
    // wide, so a single point at 1.54 gives 1.54 to 2.54.
    run.FittedBackground.High = static_cast<double>(high > low ? high : low + 1.0L);
  }
  if (run.FittedComponents.Lines != nullptr) {
    const double middle = static_cast<double>((low + high) / 2.0L);
    run.FittedLines.Place.Middle = middle;
    // Both models are scaled about the same middle, so that a gain means the same in each.
    run.TrueLines.Place.Middle = middle;
    WidthSpec& width = run.FittedLines.Width;
    if (width.Law == WidthLaw::kDetector) {
      // The width given is the FWHM at the middle: FWHM² = A + B·E there.
      width.B = kDetectorWidthSlope;
      // Chosen so that At(middle) gives Width again: 0.16 keV at a middle of 8 keV gives A =
      // 0.0256 − 0.0023014 · 8 ≈ 0.0072. Width itself is not changed, so a second call with the
      // same points gives the same A and B.
      width.A = width.Width * width.Width - width.B * middle;
      run.TrueLines.Width = width;
    }
  }
}

void FitMeasuredPoints(Run& run) {
  // Placement comes before the estimate, which asks the model where its lines lie on the points'
  // axis.
  PlaceOnPoints(run);
  EstimateFromPoints(run.FittedComponents, run.MeasuredPoints);
  run.EstimatedComponents = run.FittedComponents;
  // No relative error is formed after this fit, as there are no true amplitudes to compare with.
  Fit(run, false);
}

// Fills deviation[1] to deviation[Count], so the array needs Count + 1 places; element 0 is not
// written. When the uncertainty is not known nothing is written at all.
bool PointDeviations(const Run& run, double* deviation) {
  const Uncertainty& u = run.Errors;
  if (u.State != Uncertainty::Status::kKnown) return false;
  const MeasuredPointSet& points = run.MeasuredPoints;
  long double largest = 0.0L;
  // A pass of its own, because the floor used for the last noise model below depends on the
  // largest value of the whole fitted spectrum.
  for (std::int32_t k = 1; k <= points.Count; ++k)
    largest = std::max<long double>(largest, run.FittedComponents.Spectrum(points.X(k)));
  for (std::int32_t k = 1; k <= points.Count; ++k) {
    long double v = 0.0L;
    const long double fitted = run.FittedComponents.Spectrum(points.X(k));
    if (points.HasSigma) {
      // Standard deviations that came with the points take precedence over the assumed noise
      // model.
      v = static_cast<long double>(points.Sigma(k)) * points.Sigma(k);
    } else if (run.Assumptions.Noise == NoiseModel::kCounts) {
      // The variance of a count is its expected value, so a fitted 900 gives a deviation of 30
      // where the floor is lower. The floor keeps points with almost no intensity from having a
      // deviation of 0.
      v = std::max(fitted, kLeastCounts);
    } else if (run.Assumptions.Noise == NoiseModel::kConstant) {
      v = u.ResidualVariance;
    } else {
      // The variance grows with the fitted intensity by a factor found from the fit, with a floor
      // relative to the largest value since the scale is not in counts.
      v = u.Scale * std::max(fitted, kLeastShareOfLargest * largest);
    }
    deviation[k] = static_cast<double>(std::sqrt(v));
  }
  return true;
}

// The root of the summed squared differences over that of the summed squared true amplitudes, in
// per cent. Amplitude equals the K-alpha amplitude, so K-beta does not enter. True values of 1000
// and 1000 fitted as 1010 and 990 give √200 / √2000000 = 0.01, that is 1 %.
Real6 RelativeAmplitudeError(const Run& run) {
  Real6 s1;
  Real6 s2;
  for (int i = 1; i <= run.TrueComponents.Count; ++i) {
    const long double a = run.TrueComponents.Items[i].Amplitude;
    const long double b = run.FittedComponents.Items[i].Amplitude;
    const long double d = a - b;
    // Each partial sum is rounded to a 6-byte real, so the result depends slightly on the order of
    // the items.
    s1 = Real6::Store(s1 + d * d);
    s2 = Real6::Store(s2 + a * a);
  }
  constexpr long double kPerCent = 100.0L;
  return Real6::Store(rt::Divide(rt::SquareRoot(s1), rt::SquareRoot(s2)) * kPerCent);
}

}  // namespace lamspec
