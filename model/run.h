// One run of the model as a value: the element table, the true and fitted
// component lists, the measured points, the noise generator's state, and
// the fit's counters and outcome. Everything a run computes lives here, so
// several runs can proceed side by side, in one thread or several; drawing
// and writing the results is the driver's (driver.h).
#pragma once

#include <cstdint>
#include <vector>

#include "model/fit.h"
#include "model/line_model.h"
#include "model/line_table.h"
#include "model/measure.h"
#include "model/model.h"
#include "model/stops.h"
#include "model/uncertainty.h"
#include "model/varpro.h"
#include "runtime/real6.h"
#include "runtime/shortstr.h"

namespace lamspec {

// One element of a setup: its symbol and the amplitude of its K-alpha line
// in the true spectrum.
struct ElementSetting {
  rt::ShortStr Symbol;
  rt::Real6 Amplitude;
};

// What a run models: the elements in order (each added to both lists), the
// generator's first state, the replica (the generator jumped on past the
// draws of every replica before it, ten per element each), what the
// analysis of the fit assumes, and the lines.
struct ModelSetup;

// The lines a setup models when they are not the built-in table's
// Lorentzians of 0.05 Å, and what is fitted besides their amplitudes.
struct LineOptions {
  // The lines of each element of the setup, in order (Entries[i] for
  // element i), from another table than the built-in one: the reference
  // data, or a table of one's own. Without, the built-in table's.
  bool FromTable = false;
  ElementLines Entries[kListCapacity];
  // The axis of the points (a simulation's is the wavelength grid's).
  Unit Axis = Unit::kAngstrom;
  ShapeSpec Form;
  WidthSpec Width;  // FWHM in the axis unit; the built-in 0.05 Å unless given
  // One amplitude per element, the K-beta line at the table's ratio.
  bool TiedBeta = false;
  // A background fitted with the lines: its degree plus one (0: none).
  int BackgroundTerms = 0;
  // A simulation's true background over the grid's range, Chebyshev
  // coefficients C0… (0 terms: none).
  int TrueBackgroundTerms = 0;
  double TrueBackground[kMaxBackgroundTerms] = {};
  // Non-linear parameters the fit finds beside the amplitudes.
  bool FreeWidth = false, FreeShift = false, FreeGain = false;

  // The lines need the line model: multiplets, positions in keV, another
  // shape or width, a free width or shift. Without, the legacy components
  // (from the built-in table or a table of single lines in Å).
  bool NeedsLineModel() const;
  int FreeCount() const { return int{FreeWidth} * (Width.Law == WidthLaw::kDetector ? 2 : 1) + FreeShift + FreeGain; }
};

struct ModelSetup {
  int ElementCount = 0;
  ElementSetting Elements[kListCapacity];
  std::uint32_t Seed = 0;
  std::uint32_t Replica = 0;
  Analysis Assumptions;
  LineOptions Lines;
};

// Cu and Ni, each at amplitude 1000, generator state 0, replica 0.
ModelSetup BuiltInSetup();

// The true components of a setup: its elements in order, each at its
// amplitude, the lines from `table`.
ComponentList TrueComponentsOf(const ElementTable& table, const ModelSetup& setup);

// The draws one run takes: ten for each fitted component.
inline std::uint64_t DrawsPerRun(int elements) {
  return std::uint64_t{kPointsPerLine} * static_cast<unsigned>(elements);
}

struct Run {
  lamspec::ElementTable ElementTable;
  ComponentList TrueComponents;
  ComponentList FittedComponents;
  // The fitted components as the estimate left them: the fit's start point.
  ComponentList EstimatedComponents;
  MeasuredPointSet MeasuredPoints;
  std::uint32_t RandomState = 0;
  // The generator's state before the run's first draw.
  std::uint32_t FirstState = 0;
  // The number of objective evaluations (its low 16 bits, read as a signed
  // number), shown in the caption; 40 before the fit sets it.
  std::int16_t IterationCount = 40;
  FitOutcome Fit;
  // How the fit ended: the simplex's stop rule, or the exact optimum.
  lamspec::Stop Stop = lamspec::Stop::kNone;
  // What the analysis assumes (the setup's).
  Analysis Assumptions;
  // Lines beyond the built-in Lorentzian, the true spectrum's and the fit's
  // (which a fit with a free width or shift moves); the true spectrum's
  // background and the one the fit finds; one amplitude per component with
  // the K-beta line tied to the K-alpha.
  LineModel TrueLines;
  LineModel FittedLines;
  Background TrueBackground;
  Background FittedBackground;
  bool TiedBeta = false;
  // Non-linear parameters fitted beside the amplitudes: which, and where
  // their search ended.
  bool FreeWidth = false, FreeShift = false, FreeGain = false;
  FreeFit Free;
  // The relative amplitude error of the fit in per cent.
  Real6 RelativeError;
  // The standard errors and correlations of the fitted amplitudes, and the
  // least-squares amplitudes, at the end of the fit.
  Uncertainty Errors;
  // The fit's view of the measured points.
  FitPointSet FitPoints;
};

// Adds an element to both lists: to the true spectrum with the given
// amplitude, to the fitted one with amplitude 10.
void AddElement(Run& run, const ShortStr& symbol, Real6 amplitude);

// The model of a run: the table filled, both lists started empty, each
// element of the setup added in order, and the generator at the replica's
// first draw.
void StartModel(Run& run, const ModelSetup& setup);

// Everything the run computes after the model's start, in order: the fitted
// components estimated from the true spectrum, ten measured points around
// the K-alpha line of each, the fit, the relative error and the
// uncertainty. Draws and writes nothing.
void SimulateAndFit(Run& run);

// What every replica of one simulated setup has in common, whatever its
// noise: the estimate from the true spectrum, the measured points'
// positions, the true spectrum there and its noise's scale as the
// measurement takes them, the true spectrum there as the uncertainty takes
// it (after the fit's line model is placed on the points), and where no
// free width, shift or gain moves them, the fitted lines' profiles and the
// fit's design rows at the points, with what the uncertainty finds from
// them alone (its unweighted factor, (AᵀA)⁻¹ and the expected spread). Kept
// by the first replica that a caller computing many of one setup (a
// study's thread) runs with it; the replicas after it take them instead of
// computing them again, which gives the same bits.
struct ReplicaPoints {
  bool Kept = false;
  int Count = 0;
  std::vector<Real6> X, MeasuredTruth, FittedTruth;  // [k] for point k = 1..Count
  std::vector<long double> NoiseScale;
  std::vector<long double> Rows;             // empty where the fit has free parameters
  std::vector<ListProfiles> FittedProfiles;  // the fitted lines' profiles at point k, with the rows
  // The fitted components' amplitudes as the estimate from the true
  // spectrum sets them, alpha and beta of item i at 2i and 2i + 1.
  std::vector<Real6> Estimate;
  // What the uncertainty finds from the rows and the true spectrum alone,
  // with the rows.
  KeptFactors Factors;
};

// SimulateAndFit for one replica of the setup that `shared` belongs to: the
// same results, bit for bit.
void SimulateAndFit(Run& run, ReplicaPoints& shared);

// A fit of measured points of one's own: the table filled, no true
// components, and one fitted component per element of the setup (its
// amplitude is not used), started at amplitude 10 as AddElement starts it.
// The run's measured points are the caller's.
void StartDataModel(Run& run, const ModelSetup& setup);
// Sets each fitted line's amplitude to the intensity of the measured point
// nearest to the line's wavelength (|X − λ| in extended precision; the
// first of equal distances). Without points the amplitudes stay.
void EstimateFromPoints(ComponentList& fitted, const MeasuredPointSet& points);
// The points' range and middle, where the fitted background and the line
// model's placement and width law take them.
void PlaceOnPoints(Run& run);
// The estimate from the points, then the fit and the uncertainty. There
// is no true spectrum, so no relative error.
void FitMeasuredPoints(Run& run);

// Fits the amplitudes of the run's fitted components to its measured
// points. Afterwards the components hold the last point the minimiser
// evaluated, IterationCount the number of evaluations (its low 16 bits) and
// Fit how the minimiser ended.
void FitAmplitudes(Run& run);

// The standard deviation of each measured point under the fit's analysis:
// its σ, or the noise model's at the fitted spectrum (the same floors as the
// standard errors take), into deviation[1..Count]; false when the fit has
// no standard errors.
bool PointDeviations(const Run& run, double* deviation);

// The relative amplitude error of the fit in per cent, pairing item i of
// the true components with item i of the fitted ones.
Real6 RelativeAmplitudeError(const Run& run);

}  // namespace lamspec
