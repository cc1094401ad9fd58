#include "lamspec/driver.h"

#include <cstdint>

#include "graphics/graph.h"
#include "lamspec/fit.h"
#include "lamspec/grid.h"
#include "lamspec/measure.h"
#include "lamspec/model.h"
#include "lamspec/plot.h"
#include "lamspec/resultfiles.h"
#include "runtime/arith.h"
#include "runtime/console.h"
#include "runtime/shortstr.h"
#include "tekstr/tekstr.h"

namespace lamspec {

namespace {

std::int16_t GraphDriver;  // 0 asks the graphics library to detect the adapter
std::int16_t GraphMode;    // chosen by the detection

constexpr std::int16_t kTrueLineColour = 14;
constexpr std::int16_t kFittedLineColour = 12;

// The caption at the top left: the relative error and the evaluation count.
constexpr std::int16_t kCaptionX = 10;
constexpr std::int16_t kCaptionY = 10;
constexpr FieldFormat kCaptionErrorField{8, 3};
constexpr FieldFormat kCaptionCountField{3, 0};

// The grid's columns and the true lines' curves, taken by the synthesis for
// the drawing of the curves.
GridColumns Columns;
ComponentCurves TrueCurves[kListCapacity + 1];

constexpr rt::ShortStr kStartMessage = rt::Cp866("Инициализация программы");
constexpr rt::ShortStr kCaptionMiddle = rt::Cp866("%  за ");
constexpr rt::ShortStr kCaptionEnd = rt::Cp866("  итераций");

void DrawCaption(Real6 relative_error) {
  const Real6 count = Real6::Store(static_cast<long double>(IterationCount));
  const rt::ShortStr text = tekstr::strr(relative_error, kCaptionErrorField.width, kCaptionErrorField.decimals) +
                            kCaptionMiddle +
                            tekstr::strr(count, kCaptionCountField.width, kCaptionCountField.decimals) + kCaptionEnd;
  graph::OutTextXY(kCaptionX, kCaptionY, text);
}

void DrawAndWriteFittedLines() {
  for (int i = 1; i <= FittedComponents.Count; ++i) {
    const LineComponent& c = FittedComponents.Items[i];
    PlotMarker(c.GetAlphaWavelength(), c.AlphaAmplitude, kFittedLineColour);
    WritePointRow(FittedFile, c.GetAlphaWavelength(), c.AlphaAmplitude);
    PlotMarker(c.GetBetaWavelength(), c.BetaAmplitude, kFittedLineColour);
    WritePointRow(FittedFile, c.GetBetaWavelength(), c.BetaAmplitude);
  }
}

}  // namespace

void SynthesiseSpectrum() {
  const Real6 step = GridStep();
  // The lines' amplitudes and wavelengths widened once for the whole grid.
  ListAmplitudes amplitudes;
  TrueComponents.AmplitudesInto(amplitudes);
  ListCentres centres;
  TrueComponents.CentresInto(centres);
  for (std::int16_t i = 0; i <= StepCount; ++i) {
    const double x = GridWavelength(step, i);
    // Each line's value once, for the spectrum, the row and the curve.
    ListProfiles profiles;
    TrueComponents.ProfilesAt(x, centres, profiles);
    ListValues values;
    TrueComponents.ValuesFrom(amplitudes, profiles, values);
    const double y = TrueComponents.SpectrumFrom(values);
    Columns.Column[i] = ToScreenX(i);
    graph::LineTo(Columns.Column[i], ToScreenY(y));
    for (int c = 1; c <= TrueComponents.Count; ++c) AddCurvePoints(TrueCurves[c], i, values.Items[c]);
    WriteSpectrumRow(x, TrueComponents, values, y);
  }
  TrueComponents.Plot(kTrueLineColour, Columns, TrueCurves);
}

void StartUp() {
  IoCheck(rt::console::WriteLine(kStartMessage.View()), "write to", "standard output");
  StartModel();
  GraphDriver = 0;
  graph::ReserveFiles({"lamspec.dat", "lamspec.prt", "model2.dat", "model3.dat"});
  graph::InitGraph(GraphDriver, GraphMode, "");
  CreateResultFiles();
}

Real6 RelativeAmplitudeError() {
  Real6 s1;
  Real6 s2;
  for (int i = 1; i <= TrueComponents.Count; ++i) {
    const long double a = TrueComponents.Items[i].Amplitude;
    const long double b = FittedComponents.Items[i].Amplitude;
    const long double d = a - b;
    s1 = Real6::Store(s1 + d * d);
    s2 = Real6::Store(s2 + a * a);
  }
  constexpr long double kPerCent = 100.0L;
  return Real6::Store(rt::Divide(rt::SquareRoot(s1), rt::SquareRoot(s2)) * kPerCent);
}

void RunModel() {
  graph::MoveTo(0, graph::GetMaxY());
  MeasuredPoints.Count = 0;
  SynthesiseSpectrum();
  FittedComponents.EstimateFrom(TrueComponents);
  for (int i = 1; i <= FittedComponents.Count; ++i) {
    MeasureAroundLine(FittedComponents.Items[i].GetAlphaWavelength());
  }
  FitAmplitudes();
  const Real6 relative_error = RelativeAmplitudeError();
  WriteReportRow(relative_error);
  DrawCaption(relative_error);
  DrawAndWriteFittedLines();
}

void ShutDown() {
  CloseResultFiles();
  IoCheck(rt::console::ReadLine(), "read from", "standard input");
  graph::CloseGraph();
}

}  // namespace lamspec
