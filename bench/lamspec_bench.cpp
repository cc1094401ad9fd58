// lamspec's hot paths: one objective evaluation of the fit, a whole fit, the
// synthetic spectrum with its line curves, and a whole RunModel on the memory
// screen.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "graphics/graph.h"
#include "lamspec/driver.h"
#include "model/fit.h"
#include "model/measure.h"
#include "model/model.h"
#include "model/run.h"

namespace {

using namespace lamspec;

// A run as start-up leaves it, graphics on the memory screen and the result
// files open in a scratch directory.
std::unique_ptr<Run> StartRun(Setup& setup, RunOutputs& outputs) {
  static bool started = false;
  if (!started) {
    started = true;
    char tmpl[] = "/tmp/lamspec_bench.XXXXXX";
    if (mkdtemp(tmpl) == nullptr || chdir(tmpl) != 0) std::abort();
    ::setenv("GRAPH_DRIVER", "memory", 1);
  }
  setup.NoWait = true;
  auto run = std::make_unique<Run>();
  StartUp(*run, outputs, setup);
  return run;
}

// The measured points and start amplitudes of a run.
std::unique_ptr<Run> MeasuredRun() {
  auto run = std::make_unique<Run>();
  StartModel(*run, BuiltInSetup());
  run->FittedComponents.EstimateFrom(run->TrueComponents);
  for (int i = 1; i <= run->FittedComponents.Count; ++i) {
    MeasureAroundLine(run->TrueComponents, run->FittedComponents.Items[i].GetAlphaWavelength(), run->MeasuredPoints,
                      run->RandomState);
  }
  return run;
}

void BM_ObjectiveEvaluation(benchmark::State& state) {
  const auto run = MeasuredRun();
  simplex::ParamVector p;
  p[1] = 1000.0;
  p[2] = 200.0;
  p[3] = 1000.0;
  p[4] = 200.0;
  const SpectrumFit fit(run->FittedComponents, run->MeasuredPoints, run->FitPoints, state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(fit.Objective(p));
}
// 0: the plain loop; 1: with the shortcuts.
BENCHMARK(BM_ObjectiveEvaluation)->Arg(0)->Arg(1);

void BM_WholeFit(benchmark::State& state) {
  const auto run = MeasuredRun();
  const ComponentList start = run->FittedComponents;
  FitOutcome outcome;
  for (auto _ : state) {
    run->FittedComponents = start;
    SpectrumFit fit(run->FittedComponents, run->MeasuredPoints, run->FitPoints, state.range(0) != 0);
    outcome = fit.Run();
  }
  state.counters["evaluations"] = outcome.Evaluations;
}
// 0: the general loop, every point evaluated, the plain objective; 1: with
// the shortcuts.
BENCHMARK(BM_WholeFit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The 1001 rows of lamspec.dat with the spectrum polyline, then the four line
// curves; the files are created anew outside the timing.
void BM_SynthesisWithCurves(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Setup setup;
    const auto outputs = std::make_unique<RunOutputs>();
    const auto run = StartRun(setup, *outputs);
    state.ResumeTiming();
    graph::MoveTo(0, graph::GetMaxY());
    DrawAndWriteSynthesis(*run, *outputs);
    state.PauseTiming();
    ShutDown(*run, *outputs, setup);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SynthesisWithCurves)->Unit(benchmark::kMicrosecond);

void BM_WholeRunModel(benchmark::State& state) {
  for (auto _ : state) {
    Setup setup;
    const auto outputs = std::make_unique<RunOutputs>();
    const auto run = StartRun(setup, *outputs);
    RunModel(*run, *outputs);
    ShutDown(*run, *outputs, setup);
  }
}
BENCHMARK(BM_WholeRunModel)->Unit(benchmark::kMicrosecond);

void BM_LineProfile(benchmark::State& state) {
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
