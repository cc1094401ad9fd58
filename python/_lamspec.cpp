// _lamspec: the compiled half of the Python module lamspec (lamspec/__init__.py
// is the other). It takes a call's options as the words of a command line,
// read by the program's own table (options/options.h), runs the model
// library's run, fit of given points or study (compiled a second time as
// position-independent code, with the program's flags), and gives back
// plain values: the summary's JSON text, NumPy arrays, a study's rows.
//
// The module is a guest in the interpreter's process: nothing here exits,
// prints, writes a file or touches a signal's disposition. A run-time error
// of the model comes as rt::RunErrorFault (RuntimeError in Python), a bad
// option or point as ValueError with the program's message. Each call saves
// the caller's floating-point environment, sets the one the model needs and
// gives the caller's back on every way out; it computes with the GIL
// released, and polls the interpreter's signals (Ctrl+C) now and then, in
// the caller's environment, raising KeyboardInterrupt where they say so.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cmdline/cmdline.h"
#include "datafile/arrays.h"
#include "datafile/line_table.h"
#include "model/grid.h"
#include "model/lines.h"
#include "model/reference_lines.h"
#include "model/run.h"
#include "model/synthesis.h"
#include "options/options.h"
#include "report/data_fit.h"
#include "report/summary.h"
#include "runtime/fpu.h"
#include "runtime/interruption.h"
#include "runtime/runerror.h"
#include "runtime/sha256.h"
#include "study/replica.h"
#include "study/statistics.h"
#include "study/study.h"
#include "study/table.h"
#include "study/threads.h"

namespace py = pybind11;

namespace {

using Clock = std::chrono::steady_clock;

// --- The arithmetic and the interpreter's signals ---------------------------

// What the calls of this thread poll: the caller's environment, to run the
// interpreter's signal handlers in, and how often the clock is looked at.
struct Poll {
  bool on = false;
  const std::fenv_t* caller = nullptr;
  std::uint32_t every = 1;  // interruption points between looks at the clock
  std::uint32_t count = 0;
  Clock::time_point clocked;
  Clock::time_point checked;
};
thread_local Poll t_poll;

constexpr auto kSignalInterval = std::chrono::milliseconds(50);

// The interpreter's signal handlers run (with the GIL, in the caller's
// environment); a handler that raised (KeyboardInterrupt) is thrown on.
void CheckSignals(const std::fenv_t& caller) {
  std::fesetenv(&caller);
  bool raised = false;
  {
    py::gil_scoped_acquire gil;
    raised = PyErr_CheckSignals() != 0;
    if (raised) throw py::error_already_set();
  }
  rt::WriteFpuControl(rt::kProgramFpuControl);
}

// At an interruption point of the model: a look at the clock every so many
// points, as many as take about a millisecond, and at the signals every
// 50 ms.
void AtInterruptionPoint() {
  Poll& p = t_poll;
  if (!p.on || ++p.count < p.every) return;
  p.count = 0;
  const Clock::time_point now = Clock::now();
  const auto gap = now - p.clocked;
  p.clocked = now;
  if (gap < std::chrono::milliseconds(1) && p.every < (1u << 16)) p.every *= 2;
  if (gap > std::chrono::milliseconds(10) && p.every > 1) p.every /= 2;
  if (now - p.checked < kSignalInterval) return;
  p.checked = now;
  CheckSignals(*p.caller);
}

// One call's arithmetic: the caller's floating-point environment (the x87
// control and status words, MXCSR) saved and the model's set; the caller's
// given back on every way out. Interruption points of this thread poll the
// signals meanwhile.
class Arithmetic {
 public:
  Arithmetic() : outer_(t_poll) {
    std::fegetenv(&caller_);
    if (!rt::SetProgramFpuControl()) {
      std::fesetenv(&caller_);
      throw std::runtime_error(
          "the arithmetic unit does not keep the control word the model needs (64-bit precision, rounding to "
          "nearest): no coprocessor the model can use");
    }
    t_poll = Poll{.on = true, .caller = &caller_, .clocked = Clock::now(), .checked = Clock::now()};
  }
  ~Arithmetic() {
    t_poll = outer_;
    std::fesetenv(&caller_);
  }
  Arithmetic(const Arithmetic&) = delete;
  Arithmetic& operator=(const Arithmetic&) = delete;

  const std::fenv_t& Caller() const { return caller_; }

 private:
  Poll outer_;  // of a call this one is within (from a signal handler)
  std::fenv_t caller_;
};

// --- A call's options ---------------------------------------------------------

// The words of a call's command line, read as the program reads its own;
// the setup's texts point into the words, which it keeps.
struct Call {
  std::vector<std::string> words;
  std::vector<lamspec::ElementLines> table;  // a line table of one's own (--lines)
  options::Setup setup;
};

// A file the call reads (a line table) that cannot be read: an OSError.
class ReadFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A fault of such a file: one that cannot be read, or bad data (a
// ValueError).
[[noreturn]] void RaiseReadError(const datafile::ReadError& error) {
  if (error.ExitCode() == datafile::kExitNoInput) throw ReadFault(error.CStr());
  throw py::value_error(error.CStr());
}

std::unique_ptr<Call> ReadCall(std::vector<std::string> words) {
  auto call = std::make_unique<Call>();
  call->words = std::move(words);
  call->words.insert(call->words.begin(), std::string(options::kProgramName));
  std::vector<const char*> argv;
  for (const std::string& word : call->words) argv.push_back(word.c_str());
  const cmdline::Parsed parsed =
      cmdline::TryParse(static_cast<int>(argv.size()), argv.data(), options::kProgramName, options::ParserTable());
  if (parsed.refusal) throw py::value_error(parsed.refusal->Text());
  if (parsed.request != cmdline::Request::kRun) throw py::value_error("--help and --version are the program's");
  options::LineSources sources;
  sources.Reference = &lamspec::FindReferenceLines;
  if (parsed.args.Has(options::kLines) && !parsed.args.Value(options::kLines).empty()) {
    const std::string_view file = parsed.args.Value(options::kLines);
    if (const datafile::ReadError error = datafile::LoadLineTable(file.data(), call->table)) RaiseReadError(error);
    sources.File = call->table;
    sources.FileName = file;
  }
  if (const std::optional<cmdline::Refusal> refusal = options::Read(parsed.args, call->setup, sources))
    throw py::value_error(refusal->Text());
  return call;
}

// --- What a run or a fit gives ------------------------------------------------

// A run's outcome as plain values, made with the model's arithmetic and
// handed to the interpreter afterwards.
struct Outcome {
  std::string summary;  // lamspec.json's text
  int lines = 0;
  // The measured points, and at each the fitted spectrum, the residual and
  // the standard deviation the fit's analysis gives it.
  std::vector<double> x, y, sigma, fitted_at_points, residuals, deviations;
  bool has_sigma = false, has_deviations = false;
  // A grid and the spectra over it: the true one and its lines (a
  // simulation's), the fitted one and its lines, each background.
  std::vector<double> grid, true_spectrum, true_lines, true_background, fitted_spectrum, fitted_lines,
      fitted_background;
  bool keV = false;
};

// The values of every line and the spectrum of a list at a position (a
// 6-byte real held as a double), as the synthesis takes them at a grid
// point.
void SpectrumAt(const lamspec::ComponentList& list, const lamspec::ListCentres& centres,
                const lamspec::ListAmplitudes& amplitudes, double x, std::vector<double>& spectrum,
                std::vector<double>& lines, std::vector<double>& background) {
  lamspec::ListProfiles profiles;
  list.ProfilesAt(x, centres, profiles);
  lamspec::ListValues values;
  list.ValuesFrom(amplitudes, profiles, values);
  spectrum.push_back(list.SpectrumFrom(values, x));
  for (int c = 1; c <= list.Count; ++c) {
    lines.push_back(static_cast<double>(values.Items[c].Alpha));
    lines.push_back(static_cast<double>(values.Items[c].Beta));
  }
  if (list.Extra != nullptr) background.push_back(list.BackgroundValue(x));
}

Outcome Collect(const lamspec::Run& run, const options::Setup& setup) {
  Outcome out;
  out.summary = lamspec::SummaryJson(run, setup, {}, nullptr);
  const lamspec::ComponentList& fitted = run.FittedComponents;
  out.lines = lamspec::LinesOf(fitted.Count);
  const lamspec::MeasuredPointSet& points = run.MeasuredPoints;
  out.has_sigma = points.HasSigma;
  std::vector<double> deviation(static_cast<std::size_t>(points.Count) + 1);
  out.has_deviations = lamspec::PointDeviations(run, deviation.data());
  for (std::int32_t k = 1; k <= points.Count; ++k) {
    out.x.push_back(points.X(k).ToDouble());
    out.y.push_back(points.Y(k).ToDouble());
    if (out.has_sigma) out.sigma.push_back(points.Sigma(k).ToDouble());
    const lamspec::Real6 at = fitted.Spectrum(points.X(k));
    out.fitted_at_points.push_back(at.ToDouble());
    out.residuals.push_back(static_cast<double>(static_cast<long double>(points.Y(k)) - at));
    if (out.has_deviations) out.deviations.push_back(deviation[static_cast<std::size_t>(k)]);
  }
  out.keV = setup.Model.Lines.Axis == lamspec::Unit::kKeV;
  if (!setup.DataMode()) {
    // The synthesis grid, as lamspec.dat holds it.
    const lamspec::SpectrumSynthesis truth(run.TrueComponents);
    const lamspec::SpectrumSynthesis fit(fitted);
    for (std::int16_t i = 0; i <= lamspec::StepCount; ++i) {
      const lamspec::GridPoint t = truth.At(i);
      const lamspec::GridPoint f = fit.At(i);
      out.grid.push_back(t.X);
      out.true_spectrum.push_back(t.Spectrum);
      out.fitted_spectrum.push_back(f.Spectrum);
      for (int c = 1; c <= run.TrueComponents.Count; ++c) {
        out.true_lines.push_back(static_cast<double>(t.Values.Items[c].Alpha));
        out.true_lines.push_back(static_cast<double>(t.Values.Items[c].Beta));
        out.fitted_lines.push_back(static_cast<double>(f.Values.Items[c].Alpha));
        out.fitted_lines.push_back(static_cast<double>(f.Values.Items[c].Beta));
      }
      if (run.TrueComponents.Extra != nullptr) out.true_background.push_back(run.TrueComponents.BackgroundValue(t.X));
      if (fitted.Extra != nullptr) out.fitted_background.push_back(fitted.BackgroundValue(f.X));
    }
  } else if (points.Count > 0) {
    // As many positions over the points' range, two line widths beyond
    // each end, in the points' unit.
    long double low = points.X(1), high = points.X(1);
    for (std::int32_t k = 1; k <= points.Count; ++k) {
      low = std::min<long double>(low, points.X(k));
      high = std::max<long double>(high, points.X(k));
    }
    const long double margin = 2.0L * setup.Model.Lines.Width.Width;
    low = std::max(low - margin, 0.0L);
    high += margin;
    lamspec::ListCentres centres;
    fitted.CentresInto(centres);
    lamspec::ListAmplitudes amplitudes;
    fitted.AmplitudesInto(amplitudes);
    for (int i = 0; i <= lamspec::StepCount; ++i) {
      const double x = lamspec::Real6::Store(low + (high - low) * i / lamspec::StepCount).ToDouble();
      out.grid.push_back(x);
      SpectrumAt(fitted, centres, amplitudes, x, out.fitted_spectrum, out.fitted_lines, out.fitted_background);
    }
  }
  return out;
}

// A summary's JSON text as Python's objects, its numbers read in the
// model's arithmetic: the reading of a decimal number goes by the rounding
// mode, which the caller may have set otherwise.
py::object Parsed(const std::string& text) {
  const py::object loads = py::module_::import("json").attr("loads");
  const Arithmetic arithmetic;
  return loads(text);
}

py::array_t<double> Array(const std::vector<double>& values) {
  py::array_t<double> array(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), array.mutable_data());
  return array;
}

// Values by grid point and line, as a table of one row a grid point.
py::object Table(const std::vector<double>& values, int columns) {
  if (values.empty() || columns == 0) return py::none();
  py::array_t<double> array = Array(values);
  return array.reshape({static_cast<py::ssize_t>(values.size()) / columns, static_cast<py::ssize_t>(columns)});
}

py::object ArrayOrNone(const std::vector<double>& values, bool known) {
  return known ? py::object(Array(values)) : py::object(py::none());
}

py::dict ToPython(const Outcome& out) {
  py::dict points;
  points["x"] = Array(out.x);
  points["y"] = Array(out.y);
  points["sigma"] = ArrayOrNone(out.sigma, out.has_sigma);
  points["deviation"] = ArrayOrNone(out.deviations, out.has_deviations);
  points["fitted"] = Array(out.fitted_at_points);
  points["residual"] = Array(out.residuals);
  py::dict spectrum;
  spectrum["x"] = Array(out.grid);
  spectrum["unit"] = out.keV ? "keV" : "A";
  spectrum["true"] = ArrayOrNone(out.true_spectrum, !out.true_spectrum.empty());
  spectrum["true_lines"] = Table(out.true_lines, out.lines);
  spectrum["true_background"] = ArrayOrNone(out.true_background, !out.true_background.empty());
  spectrum["fitted"] = Array(out.fitted_spectrum);
  spectrum["fitted_lines"] = Table(out.fitted_lines, out.lines);
  spectrum["fitted_background"] = ArrayOrNone(out.fitted_background, !out.fitted_background.empty());
  py::dict result;
  result["summary"] = Parsed(out.summary);
  result["points"] = points;
  result["spectrum"] = spectrum;
  return result;
}

// --- run() and fit() ----------------------------------------------------------

py::dict Simulate(std::vector<std::string> words) {
  Outcome out;
  {
    py::gil_scoped_release unlocked;
    const Arithmetic arithmetic;
    const std::unique_ptr<Call> call = ReadCall(std::move(words));
    const auto run = std::make_unique<lamspec::Run>();
    lamspec::StartModel(*run, call->setup.Model);
    lamspec::SimulateAndFit(*run);
    out = Collect(*run, call->setup);
  }
  return ToPython(out);
}

std::span<const double> Values(const py::array_t<double, py::array::c_style | py::array::forcecast>& array) {
  if (array.ndim() != 1) throw py::value_error("the points are one-dimensional arrays");
  return {array.data(), static_cast<std::size_t>(array.size())};
}

py::dict FitPoints(std::vector<std::string> words,
                   const py::array_t<double, py::array::c_style | py::array::forcecast>& x,
                   const py::array_t<double, py::array::c_style | py::array::forcecast>& y,
                   const std::optional<py::array_t<double, py::array::c_style | py::array::forcecast>>& sigma) {
  const std::span<const double> xs = Values(x), ys = Values(y);
  std::optional<std::span<const double>> sigmas;
  if (sigma) sigmas = Values(*sigma);
  Outcome out;
  {
    py::gil_scoped_release unlocked;
    const Arithmetic arithmetic;
    const std::unique_ptr<Call> call = ReadCall(std::move(words));
    const auto run = std::make_unique<lamspec::Run>();
    if (const datafile::ReadError error = datafile::StorePoints(xs, ys, sigmas, run->MeasuredPoints)) {
      if (error.ExitCode() == datafile::kExitNoMemory) throw std::bad_alloc();
      throw py::value_error(error.CStr());
    }
    if (const std::string why = lamspec::StartDataFit(*run, call->setup); !why.empty()) throw py::value_error(why);
    lamspec::FitMeasuredPoints(*run);
    out = Collect(*run, call->setup);
  }
  return ToPython(out);
}

// --- study() ------------------------------------------------------------------

// A study's rows as a NumPy structured array: the columns of replicas.csv,
// the stop rule as text, a standard error that is not known as NaN (and
// converged_to_optimum false there).
constexpr std::size_t kStopChars = 9;  // "threshold"
struct RowLayout {
  int lines = 0;
  static constexpr std::size_t kReplica = 0, kFirstState = 4, kEvaluations = 8, kStop = 12,
                               kObjective = 12 + 4 * kStopChars, kRelativeError = kObjective + 8,
                               kConverged = kRelativeError + 8, kLines = kConverged + 8;
  std::size_t Size() const { return kLines + 32 * static_cast<std::size_t>(lines); }
};

py::dtype RowType(const lamspec::ModelSetup& model) {
  const RowLayout layout{lamspec::LinesOf(model.ElementCount)};
  py::list names, formats, offsets;
  const auto field = [&](const std::string& name, const char* format, std::size_t offset) {
    names.append(name);
    formats.append(format);
    offsets.append(offset);
  };
  field("replica", "<u4", RowLayout::kReplica);
  field("first_state", "<u4", RowLayout::kFirstState);
  field("evaluations", "<i4", RowLayout::kEvaluations);
  field("stop", "<U9", RowLayout::kStop);
  field("objective", "<f8", RowLayout::kObjective);
  field("relative_error_percent", "<f8", RowLayout::kRelativeError);
  field("converged_to_optimum", "?", RowLayout::kConverged);
  for (int j = 0; j < layout.lines; ++j) {
    const std::string line = std::string(model.Elements[lamspec::ComponentOfLine(j) - 1].Symbol.View()) +
                             (lamspec::LineOf(j) == lamspec::Line::kAlpha ? "_alpha_" : "_beta_");
    const std::size_t at = RowLayout::kLines + 32 * static_cast<std::size_t>(j);
    field(line + "amplitude", "<f8", at);
    field(line + "standard_error", "<f8", at + 8);
    field(line + "least_squares_amplitude", "<f8", at + 16);
    field(line + "standard_error_pooled", "<f8", at + 24);
  }
  py::dict columns;
  columns["names"] = names;
  columns["formats"] = formats;
  columns["offsets"] = offsets;
  columns["itemsize"] = layout.Size();
  return py::dtype::from_args(columns);
}

template <typename T>
void Put(unsigned char* at, T value) {
  std::memcpy(at, &value, sizeof value);
}
template <typename T>
T Get(const unsigned char* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void PutRow(unsigned char* at, const study::ReplicaRow& row) {
  Put(at + RowLayout::kReplica, row.Replica);
  Put(at + RowLayout::kFirstState, row.FirstState);
  Put(at + RowLayout::kEvaluations, row.Evaluations);
  const std::string_view stop = lamspec::StopName(row.Stop);
  for (std::size_t c = 0; c < kStopChars; ++c)
    Put(at + RowLayout::kStop + 4 * c, static_cast<std::uint32_t>(c < stop.size() ? stop[c] : 0));
  Put(at + RowLayout::kObjective, row.Objective);
  Put(at + RowLayout::kRelativeError, row.RelativeError);
  Put(at + RowLayout::kConverged, static_cast<unsigned char>(row.ErrorsKnown && row.ConvergedToOptimum));
  const double unknown = std::nan("");
  for (int j = 0; j < row.Lines; ++j) {
    unsigned char* line = at + RowLayout::kLines + 32 * static_cast<std::size_t>(j);
    Put(line, row.Amplitude[j]);
    Put(line + 8, row.ErrorsKnown ? row.StandardError[j] : unknown);
    Put(line + 16, row.ErrorsKnown ? row.LeastSquares[j] : unknown);
    Put(line + 24, row.ErrorsKnown ? row.StandardErrorPooled[j] : unknown);
  }
}

// The row of an array row PutRow made; false when its stop rule is none
// the program writes.
bool GetRow(const unsigned char* at, int lines, study::ReplicaRow& row) {
  row = {};
  row.Lines = lines;
  row.Replica = Get<std::uint32_t>(at + RowLayout::kReplica);
  row.FirstState = Get<std::uint32_t>(at + RowLayout::kFirstState);
  row.Evaluations = Get<std::int32_t>(at + RowLayout::kEvaluations);
  std::string stop;
  for (std::size_t c = 0; c < kStopChars; ++c) {
    const auto ch = Get<std::uint32_t>(at + RowLayout::kStop + 4 * c);
    if (ch == 0) break;
    stop += static_cast<char>(ch < 128 ? ch : '?');
  }
  bool known = false;
  for (const lamspec::Stop end : lamspec::kStops) {
    if (stop == lamspec::StopName(end)) {
      row.Stop = end;
      known = true;
    }
  }
  row.Objective = Get<double>(at + RowLayout::kObjective);
  row.RelativeError = Get<double>(at + RowLayout::kRelativeError);
  row.ErrorsKnown = lines > 0 && !std::isnan(Get<double>(at + RowLayout::kLines + 8));
  row.ConvergedToOptimum = row.ErrorsKnown && Get<unsigned char>(at + RowLayout::kConverged) != 0;
  for (int j = 0; j < lines; ++j) {
    const unsigned char* line = at + RowLayout::kLines + 32 * static_cast<std::size_t>(j);
    row.Amplitude[j] = Get<double>(line);
    if (!row.ErrorsKnown) continue;
    row.StandardError[j] = Get<double>(line + 8);
    row.LeastSquares[j] = Get<double>(line + 16);
    row.StandardErrorPooled[j] = Get<double>(line + 24);
  }
  return known;
}

py::dict RunStudy(std::vector<std::string> words, bool keep_rows, const std::string& scratch_folder) {
  std::unique_ptr<Call> call;
  {
    const Arithmetic arithmetic;
    call = ReadCall(std::move(words));
  }
  const options::Setup& setup = call->setup;
  int jobs = setup.Jobs;
  if (jobs == 0) {
    if (const std::optional<cmdline::Refusal> refusal = study::FindDefaultJobs(jobs))
      throw py::value_error(refusal->Text());
  }
  jobs = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(jobs), setup.Replicas));
  py::object rows = py::none();
  unsigned char* row_at = nullptr;
  std::size_t row_size = 0;
  if (keep_rows) {
    const py::dtype type = RowType(setup.Model);
    py::array array(type, std::vector<py::ssize_t>{static_cast<py::ssize_t>(setup.Replicas)});
    row_at = static_cast<unsigned char*>(array.mutable_data());
    row_size = static_cast<std::size_t>(type.itemsize());
    rows = array;
  }
  std::string summary_text, headline, warning;
  {
    py::gil_scoped_release unlocked;
    const Arithmetic arithmetic;
    study::Summary summary(setup.Model, scratch_folder);
    rt::Sha256 table;
    table.Add(study::SetupLine(setup.Model) + study::HeaderLine(setup.Model));
    study::ReplicaThreads threads(setup.Model, setup.First, setup.Replicas, jobs);
    std::string why;
    const int running = threads.Start(why);
    if (running == 0) throw std::runtime_error("the study cannot start (no thread could start: " + why + ")");
    if (running < jobs) {
      warning = std::to_string(running) + " of " + std::to_string(jobs) + " threads could start (" + why +
                "); the study goes on with them";
    }
    std::vector<study::ReplicaRow> batch;
    batch.reserve(threads.WindowSize());
    std::string text;
    std::uint64_t taken = 0;
    study::ReplicaThreads::State state = study::ReplicaThreads::State::kGoing;
    while (taken < setup.Replicas && state == study::ReplicaThreads::State::kGoing) {
      state = threads.Take(batch);
      text.clear();
      for (const study::ReplicaRow& row : batch) {
        study::AppendRow(text, row);
        summary.Add(row);
        if (row_at != nullptr) PutRow(row_at + row_size * taken, row);
        ++taken;
      }
      table.Add(text);
      CheckSignals(arithmetic.Caller());
    }
    threads.StopAndJoin();
    if (state == study::ReplicaThreads::State::kNoThread)
      throw std::runtime_error("the study cannot start (no thread could start: no memory for its run)");
    if (state == study::ReplicaThreads::State::kUnusableUnit)
      throw std::runtime_error("a thread's arithmetic unit does not keep the control word the model needs");
    table.Add(study::TrailerLine(taken, table.Hex()));
    summary_text = summary.Json(setup.First, table.Hex());
    headline = summary.Headline();
  }
  if (!warning.empty() && PyErr_WarnEx(PyExc_RuntimeWarning, warning.c_str(), 1) != 0) throw py::error_already_set();
  py::dict result;
  result["rows"] = rows;
  result["summary"] = Parsed(summary_text);
  result["summary_text"] = py::str(summary_text);
  result["headline"] = py::str(headline);
  return result;
}

// The text of replicas.csv for a study's rows, as the program writes it.
std::string TableText(std::vector<std::string> words, const py::array& rows) {
  const Arithmetic arithmetic;
  const std::unique_ptr<Call> call = ReadCall(std::move(words));
  const lamspec::ModelSetup& model = call->setup.Model;
  if (!rows.dtype().equal(RowType(model)) || rows.ndim() != 1)
    throw py::value_error("not the rows of a study of this setup");
  std::string text = study::SetupLine(model) + study::HeaderLine(model);
  const int lines = lamspec::LinesOf(model.ElementCount);
  const auto* at = static_cast<const unsigned char*>(rows.data());
  const auto stride = static_cast<std::size_t>(rows.strides(0));
  study::ReplicaRow row;
  for (py::ssize_t i = 0; i < rows.shape(0); ++i) {
    if (!GetRow(at + stride * static_cast<std::size_t>(i), lines, row))
      throw py::value_error("row " + std::to_string(i) + ": a stop rule the program does not write");
    study::AppendRow(text, row);
  }
  text += study::TrailerLine(static_cast<std::uint64_t>(rows.shape(0)), rt::Sha256Hex(text));
  return text;
}

// The options' table, for the Python side's keywords and docstrings.
py::list OptionTable() {
  py::list table;
  for (std::size_t i = 0; i < options::kCount; ++i) {
    const options::Fact& fact = options::FactOf(static_cast<options::Id>(i));
    py::dict entry;
    entry["name"] = std::string(fact.name);
    entry["value"] = std::string(fact.value);
    entry["flag"] = fact.kind == options::Fact::Kind::kFlag;
    entry["help"] = std::string(fact.help);
    entry["accepts"] = options::Accepts(static_cast<options::Id>(i));
    table.append(entry);
  }
  return table;
}

}  // namespace

PYBIND11_MODULE(_lamspec, m) {
  m.doc() = "The compiled half of lamspec: runs, fits and studies of the model library (use the lamspec package).";
  rt::ThrowRunErrors();
  rt::SetInterruptionCheck(&AtInterruptionPoint);
  py::register_exception_translator([](std::exception_ptr fault) {
    try {
      if (fault) std::rethrow_exception(fault);
    } catch (const rt::RunErrorFault& error) {
      PyErr_SetString(PyExc_RuntimeError, error.what());
    } catch (const ReadFault& error) {
      PyErr_SetString(PyExc_OSError, error.what());
    }
  });
  m.attr("version") = SUITE_VERSION;
  m.attr("line_data") = std::string(lamspec::ReferenceLinesSource());
  m.def("run", &Simulate, py::arg("words"));
  m.def("fit", &FitPoints, py::arg("words"), py::arg("x"), py::arg("y"), py::arg("sigma"));
  m.def("study", &RunStudy, py::arg("words"), py::arg("rows"), py::arg("scratch_folder"));
  m.def("table", &TableText, py::arg("words"), py::arg("rows"));
  m.def("options", &OptionTable);
}
