#include "lamspec/driver.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "datafile/datafile.h"
#include "graphics/graph.h"
#include "lamspec/runfigure.h"
#include "model/grid.h"
#include "model/synthesis.h"
#include "report/data_fit.h"
#include "report/summary.h"
#include "runtime/console.h"
#include "runtime/shortstr.h"
#include "tekstr/tekstr.h"

namespace lamspec {

namespace {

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

void SayStart() { IoCheck(rt::console::WriteLine(kStartMessage.View()), "write to", "standard output"); }

// The output folder made, graphics started with automatic detection, after
// the files the run reads and writes are reserved against the drawing trace
// and the screenshot, then the result files created.
void StartOutputs(RunOutputs& outputs, const Setup& setup) {
  MakeOutputFolder(setup);
  outputs.Files.PlaceIn(setup.OutDir);
  std::vector<std::string> files = FilesWritten(setup);
  for (std::string& read : FilesRead(setup)) files.push_back(std::move(read));
  std::string_view reserved[graph::kMostReservedFiles];
  std::size_t count = 0;
  for (const std::string& path : files) {
    if (count < std::size(reserved)) reserved[count++] = path;
  }
  graph::ReserveFiles({reserved, count});
  std::int16_t driver = 0;  // asks the graphics library to detect the adapter
  std::int16_t mode = 0;    // chosen by the detection
  graph::InitGraph(driver, mode, "");
  outputs.Files.Create(ResultFilesOf(setup));
}

// The spectrum of the components over the grid drawn as a polyline (from
// the current point), `each_point` after the vertex of every grid point,
// then the two line curves of every component. Where the polyline's lines
// are drawn at once anyway, its vertices are gathered and drawn after the
// last point; each vertex's row is still found at its point, where a row
// beyond the screen's arithmetic stops the program. The point's work is
// part of the synthesis' loop, not a call at every point.
template <typename EachPoint>
void DrawSpectrum(const ComponentList& components, RunOutputs& outputs, EachPoint each_point) {
  const bool gather = graph::PolyLinesAtOnce();
  std::int16_t rows[StepCount + 1];
  for (int c = 1; c <= components.Count; ++c) StartCurves(outputs.Curves[c]);
  SpectrumSynthesis(components).ForEach([&](std::int16_t i, const GridPoint& point) __attribute__((always_inline)) {
    outputs.Columns.Column[i] = ToScreenX(i);
    rows[i] = ToScreenY(point.Spectrum);
    if (!gather) graph::LineTo(outputs.Columns.Column[i], rows[i]);
    for (int c = 1; c <= components.Count; ++c) AddCurvePoints(outputs.Curves[c], i, point.Values.Items[c]);
    each_point(point);
  });
  if (gather) graph::PolyLineTo(outputs.Columns.Column, rows, StepCount + 1);
  Plot(components, kTrueLineColour, outputs.Columns, outputs.Curves);
}

// Each measured point drawn, `each_point` after it, in the order they were
// taken.
template <typename EachPoint>
void DrawMeasuredPoints(const MeasuredPointSet& points, EachPoint each_point) {
  for (int k = 1; k <= points.Count; ++k) {
    PlotMarker(points.X(k), points.Y(k), kMeasuredColour);
    each_point(k);
  }
}

rt::ShortStr EvaluationsText(const Run& run) {
  const Real6 count = Real6::Store(static_cast<long double>(run.IterationCount));
  return tekstr::strr(count, kCaptionCountField.width, kCaptionCountField.decimals) + kCaptionEnd;
}

void DrawCaption(const rt::ShortStr& text) { graph::OutTextXY(kCaptionX, kCaptionY, text); }

void DrawAndWriteFittedLines(const Run& run, RunOutputs& outputs) {
  for (int i = 1; i <= run.FittedComponents.Count; ++i) {
    const LineComponent& c = run.FittedComponents.Items[i];
    PlotMarker(c.GetAlphaWavelength(), c.AlphaAmplitude, kFittedLineColour);
    WritePointRow(outputs.Files.FittedFile, c.GetAlphaWavelength(), c.AlphaAmplitude);
    PlotMarker(c.GetBetaWavelength(), c.BetaAmplitude, kFittedLineColour);
    WritePointRow(outputs.Files.FittedFile, c.GetBetaWavelength(), c.BetaAmplitude);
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

// What a physicist must know of the fit, one line each on standard error,
// once the picture is gone: a simplex that stopped short of the optimum,
// amplitudes the points cannot tell apart, a weighted fit that did not
// settle.
void TellAboutTheFit(const Run& run) {
  const Uncertainty& u = run.Errors;
  char line[512];
  if (u.State == Uncertainty::Status::kKnown && run.Stop != Stop::kExact && !u.ConvergedToOptimum) {
    std::snprintf(line, sizeof line,
                  "lamspec: the simplex stopped short of the least-squares optimum: the %s amplitude lies %.3g "
                  "standard errors from it (--solver exact gives the optimum)",
                  LineNameOf(run.FittedComponents, u.FarthestLine).c_str(), u.FarthestDistance);
    rt::console::WriteErrorLine(line);
  }
  if (u.State == Uncertainty::Status::kSingular) {
    rt::console::WriteErrorLine("lamspec: at the measured points the amplitudes of " +
                                DependentLineNames(u, run.FittedComponents) +
                                " cannot be told apart from the lines before: no standard errors");
  }
  if (!u.Settled) {
    std::snprintf(line, sizeof line,
                  "lamspec: the weighted fit's amplitudes still changed after %d reweighting rounds; the last "
                  "round's are given",
                  kMostReweightingRounds);
    rt::console::WriteErrorLine(line);
  }
}

// The warnings of a fit of one's own points, one line each.
void TellWarnings(const Run& run) {
  char line[256];
  for (const FitWarning& w : WarningsOf(run)) {
    if (std::string_view(w.Kind) == "mean_residual") {
      std::snprintf(line, sizeof line,
                    "lamspec: the residuals' mean is %.3g standard deviations times 1/√n (beyond ±%g): a background "
                    "the model lacks? (--background)",
                    w.Value, w.Threshold);
    } else {
      std::snprintf(line, sizeof line,
                    "lamspec: the χ² of the fit has the probability %.3g (below %g): a width, shape or position the "
                    "model has wrong? (--width, --shape, --free)",
                    w.Value, w.Threshold);
    }
    rt::console::WriteErrorLine(line);
  }
}

}  // namespace

void ShutDown(const Run& run, RunOutputs& outputs, const Setup& setup) {
  if (setup.Json) {
    std::vector<std::string_view> files;
    for (int i = 0; i < ResultFiles::kCount; ++i) {
      if ((ResultFilesOf(setup) & (1u << i)) != 0) files.emplace_back(ResultFiles::kNames[i]);
    }
    const std::string summary = SummaryJson(run, setup, outputs.ColumnNames, &files);
    IoCheck(outputs.Files.SummaryFile.Write(summary), outputs.Files.SummaryFile);
  }
  outputs.Files.Close();
  const bool figure_made = setup.Figure.empty() || WriteRunFigure(run, setup);
  if (setup.Waits()) {
    SayWhatTheWaitIsFor();
    IoCheck(rt::console::ReadLine(), "read from", "standard input");
  }
  graph::CloseGraph();
  TellAboutTheFit(run);
  if (setup.DataMode()) TellWarnings(run);
  // Everything else done as always: the status tells a script that the
  // figure it asked for is not there.
  if (!figure_made) std::exit(kExitFigureNotMade);
}

namespace {

[[noreturn]] void RefuseData(std::string_view file, const std::string& why) {
  rt::console::WriteErrorLine("lamspec: " + std::string(file == "-" ? "standard input" : file) + ": " + why);
  std::exit(datafile::kExitDataError);
}

// Reads the file of measured points ("-" for standard input) into the run,
// starts the model of the elements to fit, and refuses a fit that cannot
// work (report/data_fit.h).
void LoadMeasuredPoints(Run& run, const Setup& setup, std::vector<std::string>& column_names) {
  // The option's value is the tail of an argument: a C string.
  if (const datafile::ReadError error = datafile::Load(setup.DataFile.data(), run.MeasuredPoints, &column_names)) {
    rt::console::WriteErrorLine(std::string("lamspec: ") + error.CStr());
    std::exit(error.ExitCode());
  }
  if (const std::string why = StartDataFit(run, setup); !why.empty()) RefuseData(setup.DataFile, why);
}

}  // namespace

void DrawAndWriteSynthesis(const Run& run, RunOutputs& outputs) {
  const ComponentList& truth = run.TrueComponents;
  DrawSpectrum(truth, outputs, [&](const GridPoint& point) {
    WriteSpectrumRow(outputs.Files.SpectrumFile, point.X, truth, point.Values, point.Spectrum);
  });
}

void StartUp(Run& run, RunOutputs& outputs, const Setup& setup) {
  SayStart();
  StartModel(run, setup.Model);
  StartOutputs(outputs, setup);
}

void RunModel(Run& run, RunOutputs& outputs) {
  graph::MoveTo(0, graph::GetMaxY());
  // The arithmetic has no outputs of its own, so it may come first: the
  // outputs below follow in the program's order, each from its values.
  SimulateAndFit(run);
  DrawAndWriteSynthesis(run, outputs);
  const MeasuredPointSet& points = run.MeasuredPoints;
  DrawMeasuredPoints(points, [&](int k) { WritePointRow(outputs.Files.MeasuredFile, points.X(k), points.Y(k)); });
  WriteReportRow(outputs.Files.ReportFile, run.RelativeError);
  DrawCaption(tekstr::strr(run.RelativeError, kCaptionErrorField.width, kCaptionErrorField.decimals) + kCaptionMiddle +
              EvaluationsText(run));
  DrawAndWriteFittedLines(run, outputs);
}

void SimulatedRun(Run& run, RunOutputs& outputs, const Setup& setup) {
  StartUp(run, outputs, setup);
  RunModel(run, outputs);
  ShutDown(run, outputs, setup);
}

void FitOfGivenPoints(Run& run, RunOutputs& outputs, const Setup& setup) {
  // Read once the arithmetic is set as the program needs it, and before
  // anything is shown or created.
  LoadMeasuredPoints(run, setup, outputs.ColumnNames);
  // One's own points may lie anywhere: the picture clips what its fixed
  // scale cannot show, and the results are written.
  ClipToScreen(true);
  SayStart();
  StartOutputs(outputs, setup);
  graph::MoveTo(0, graph::GetMaxY());
  FitMeasuredPoints(run);
  DrawSpectrum(run.FittedComponents, outputs, [](const GridPoint&) {});
  if (setup.Model.Lines.Axis == Unit::kKeV) {
    // The screen's axis is the wavelength: each point at hc / E.
    const MeasuredPointSet& points = run.MeasuredPoints;
    for (std::int32_t k = 1; k <= points.Count; ++k)
      PlotMarker(Real6::Store(kHcKeVAngstrom / static_cast<long double>(points.X(k))), points.Y(k), kMeasuredColour);
  } else {
    DrawMeasuredPoints(run.MeasuredPoints, [](int) {});
  }
  DrawCaption(kCaptionStart + EvaluationsText(run));
  DrawAndWriteFittedLines(run, outputs);
  ShutDown(run, outputs, setup);
}

}  // namespace lamspec
