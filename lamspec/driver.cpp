#include "lamspec/driver.h"

#include <cstdint>
#include <string>

#include "graphics/graph.h"
#include "model/grid.h"
#include "lamspec/plot.h"
#include "lamspec/resultfiles.h"
#include "lamspec/runfigure.h"
#include "lamspec/summary.h"
#include "model/synthesis.h"
#include "runtime/console.h"
#include "runtime/shortstr.h"
#include "tekstr/tekstr.h"

namespace lamspec {

namespace {

std::int16_t GraphDriver;  // 0 asks the graphics library to detect the adapter
std::int16_t GraphMode;    // chosen by the detection

constexpr std::int16_t kTrueLineColour = 14;
constexpr std::int16_t kMeasuredColour = 9;
constexpr std::int16_t kFittedLineColour = 12;

// The caption at the top left: the relative error and the evaluation count.
constexpr std::int16_t kCaptionX = 10;
constexpr std::int16_t kCaptionY = 10;
constexpr FieldFormat kCaptionErrorField{8, 3};
constexpr FieldFormat kCaptionCountField{3, 0};

constexpr rt::ShortStr kStartMessage = rt::Cp866("Инициализация программы");
constexpr rt::ShortStr kCaptionMiddle = rt::Cp866("%  за ");
constexpr rt::ShortStr kCaptionStart = rt::Cp866("за ");
constexpr rt::ShortStr kCaptionEnd = rt::Cp866("  итераций");

// What the run writes and draws from: the result files, and the grid's
// columns and the lines' curves, which the synthesis takes for the drawing
// of the curves.
ResultFiles Files;
GridColumns Columns;
ComponentCurves Curves[kListCapacity + 1];

// The spectrum of the components over the grid drawn as a polyline, one
// lamspec.dat row per grid point when `rows` is set, then the two line
// curves of every component.
void DrawSpectrum(const ComponentList& components, bool rows) {
  const SpectrumSynthesis synthesis(components);
  for (std::int16_t i = 0; i <= StepCount; ++i) {
    const GridPoint point = synthesis.At(i);
    Columns.Column[i] = ToScreenX(i);
    graph::LineTo(Columns.Column[i], ToScreenY(point.Spectrum));
    for (int c = 1; c <= components.Count; ++c) AddCurvePoints(Curves[c], i, point.Values.Items[c]);
    if (rows) WriteSpectrumRow(Files.SpectrumFile, point.X, components, point.Values, point.Spectrum);
  }
  Plot(components, kTrueLineColour, Columns, Curves);
}

}  // namespace

// The polyline continues from the current point.
void DrawAndWriteSynthesis(const Run& run) { DrawSpectrum(run.TrueComponents, true); }

namespace {

// Each measured point drawn, and written to model2.dat when `rows` is set,
// in the order they were taken.
void DrawMeasuredPoints(const Run& run, bool rows) {
  const MeasuredPointSet& points = run.MeasuredPoints;
  for (int k = 1; k <= points.Count; ++k) {
    PlotMarker(points.X[k], points.Y[k], kMeasuredColour);
    if (rows) WritePointRow(Files.MeasuredFile, points.X[k], points.Y[k]);
  }
}

// The relative error and the evaluation count; without a true spectrum, the
// count alone.
void DrawCaption(const Run& run, bool relative_error) {
  const Real6 count = Real6::Store(static_cast<long double>(run.IterationCount));
  rt::ShortStr text;
  if (relative_error) {
    text = tekstr::strr(run.RelativeError, kCaptionErrorField.width, kCaptionErrorField.decimals) + kCaptionMiddle;
  } else {
    text = kCaptionStart;
  }
  text += tekstr::strr(count, kCaptionCountField.width, kCaptionCountField.decimals) + kCaptionEnd;
  graph::OutTextXY(kCaptionX, kCaptionY, text);
}

void DrawAndWriteFittedLines(const Run& run) {
  for (int i = 1; i <= run.FittedComponents.Count; ++i) {
    const LineComponent& c = run.FittedComponents.Items[i];
    PlotMarker(c.GetAlphaWavelength(), c.AlphaAmplitude, kFittedLineColour);
    WritePointRow(Files.FittedFile, c.GetAlphaWavelength(), c.AlphaAmplitude);
    PlotMarker(c.GetBetaWavelength(), c.BetaAmplitude, kFittedLineColour);
    WritePointRow(Files.FittedFile, c.GetBetaWavelength(), c.BetaAmplitude);
  }
}

// The final wait, when nothing else would say what it waits for: standard
// input is a terminal, where a person is to press Enter, and no terminal
// picture carries its line saying so (a window, the screen in memory after a
// redirected standard output, TERM=dumb or a missing viewer). The line goes
// to standard error: standard output is the run's own, byte for byte as it
// has always been, and is often the redirected one, while standard error
// still reaches the terminal.
void SayWhatTheWaitIsFor() {
  if (!rt::console::InputIsTerminal()) return;
  switch (graph::ShownOn()) {
    case graph::kTerminal:
      return;
    case graph::kWindow:
      rt::console::WriteErrorLine("lamspec: press Enter to close the picture (here, or in its window)");
      return;
    default:
      rt::console::WriteErrorLine("lamspec: press Enter to end the run (no window or terminal shows the picture)");
      return;
  }
}

}  // namespace

void StartUp(Run& run, const Setup& setup) {
  IoCheck(rt::console::WriteLine(kStartMessage.View()), "write to", "standard output");
  if (setup.DataMode()) {
    StartDataModel(run, setup.Model);
  } else {
    StartModel(run, setup.Model);
  }
  Files.PlaceIn(setup.OutDir);
  // The drawing trace and the screenshot never take the place of a file the
  // run makes.
  std::string_view made[ResultFiles::kCount + 1];
  std::size_t count = 0;
  for (int i = 0; i < ResultFiles::kCount; ++i) {
    if ((setup.Files() & (1u << i)) != 0) made[count++] = Files.Path(i);
  }
  if (!setup.Figure.empty()) made[count++] = setup.Figure;
  graph::ReserveFiles({made, count});
  GraphDriver = 0;
  graph::InitGraph(GraphDriver, GraphMode, "");
  Files.Create(setup.Files());
}

void RunModel(Run& run, const Setup& setup) {
  graph::MoveTo(0, graph::GetMaxY());
  // The arithmetic has no outputs of its own, so it may come first: the
  // outputs below follow in the program's order, each from its values.
  if (setup.DataMode()) {
    FitMeasuredPoints(run);
    DrawSpectrum(run.FittedComponents, false);
    DrawMeasuredPoints(run, false);
    DrawCaption(run, false);
  } else {
    SimulateAndFit(run);
    DrawAndWriteSynthesis(run);
    DrawMeasuredPoints(run, true);
    WriteReportRow(Files.ReportFile, run.RelativeError);
    DrawCaption(run, true);
  }
  DrawAndWriteFittedLines(run);
}

void ShutDown(const Run& run, const Setup& setup) {
  if (setup.Json) {
    const std::string summary = SummaryJson(run, setup);
    IoCheck(Files.SummaryFile.Write(summary), Files.SummaryFile);
  }
  Files.Close();
  if (!setup.Figure.empty()) WriteRunFigure(run, setup);
  if (setup.Waits()) {
    SayWhatTheWaitIsFor();
    IoCheck(rt::console::ReadLine(), "read from", "standard input");
  }
  graph::CloseGraph();
}

}  // namespace lamspec
