// lamspec's hot paths: one objective evaluation of the fit, a whole fit, the
// synthetic spectrum with its line curves, and a whole RunModel on the memory
// screen.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "graphics/graph.h"
#include "lamspec/driver.h"
#include "lamspec/fit.h"
#include "lamspec/measure.h"
#include "lamspec/model.h"
#include "lamspec/resultfiles.h"

namespace {

using namespace lamspec;

// The model as start-up leaves it, graphics on the memory screen and the
// result files open in a scratch directory.
void StartRun() {
  static bool started = false;
  if (!started) {
    started = true;
    char tmpl[] = "/tmp/lamspec_bench.XXXXXX";
    if (mkdtemp(tmpl) == nullptr || chdir(tmpl) != 0) std::abort();
    ::setenv("GRAPH_DRIVER", "memory", 1);
  }
  StartModel();
  std::int16_t driver = 0, mode = 0;
  graph::InitGraph(driver, mode, "");
  CreateResultFiles();
  RandomState = 0;
}

void StopRun() {
  CloseResultFiles();
  graph::CloseGraph();
}

// The measured points and start amplitudes of a run.
void MeasureRun() {
  StartRun();
  FittedComponents.EstimateFrom(TrueComponents);
  MeasuredPoints.Count = 0;
  for (int i = 1; i <= FittedComponents.Count; ++i) {
    MeasureAroundLine(FittedComponents.Items[i].GetAlphaWavelength());
  }
}

void BM_ObjectiveEvaluation(benchmark::State& state) {
  MeasureRun();
  simplex::ParamVector p;
  p[1] = 1000.0;
  p[2] = 200.0;
  p[3] = 1000.0;
  p[4] = 200.0;
  AmplitudeFit.StartVector();
  for (auto _ : state) benchmark::DoNotOptimize(AmplitudeFit.Objective(p));
  StopRun();
}
BENCHMARK(BM_ObjectiveEvaluation);

void BM_WholeFit(benchmark::State& state) {
  MeasureRun();
  const ComponentList start = FittedComponents;
  for (auto _ : state) {
    FittedComponents = start;
    FitAmplitudes();
  }
  state.counters["evaluations"] = AmplitudeFit.EvalCount;
  StopRun();
}
BENCHMARK(BM_WholeFit)->Unit(benchmark::kMicrosecond);

// The 1001 rows of lamspec.dat with the spectrum polyline, then the four line
// curves; the files are created anew outside the timing.
void BM_SynthesisWithCurves(benchmark::State& state) {
  StartRun();
  for (auto _ : state) {
    state.PauseTiming();
    CloseResultFiles();
    CreateResultFiles();
    state.ResumeTiming();
    graph::MoveTo(0, graph::GetMaxY());
    SynthesiseSpectrum();
  }
  StopRun();
}
BENCHMARK(BM_SynthesisWithCurves)->Unit(benchmark::kMicrosecond);

void BM_WholeRunModel(benchmark::State& state) {
  for (auto _ : state) {
    StartRun();
    RunModel();
    StopRun();
  }
}
BENCHMARK(BM_WholeRunModel)->Unit(benchmark::kMicrosecond);

}  // namespace


namespace {

void BM_LineProfile(benchmark::State& state) {
  lamspec::ComputeProfileConstant();
  double d = -0.6;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lamspec::LineProfileDouble(d));
    d += 0.0012;
    if (d > 0.6) d = -0.6;
  }
}
BENCHMARK(BM_LineProfile);

}  // namespace

BENCHMARK_MAIN();
