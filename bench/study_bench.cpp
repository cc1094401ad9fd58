// A study's throughput: replicas of the built-in setup per second, with
// replicas.csv and replicas.json written, on one thread and on every CPU the
// process may use. The aim on all of them is at least 0.9 x (CPUs x the
// one-thread rate); the closing line says how near it comes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "model/run.h"
#include "study/platform.h"
#include "study/replicas.h"

namespace {

constexpr std::uint32_t kReplicasPerThread = 3000;

// The best rate seen for each number of threads.
std::map<int, double> g_rates;

std::string ScratchFolder() {
  static std::string folder;
  if (folder.empty()) {
    char name[] = "/tmp/study_bench.XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    folder = name;
  }
  return folder;
}

void BM_Study(benchmark::State& state) {
  study::StudyPlan plan;
  plan.Model = lamspec::BuiltInSetup();
  plan.Jobs = static_cast<int>(state.range(0));
  plan.Count = kReplicasPerThread * static_cast<std::uint32_t>(plan.Jobs);
  plan.Folder = ScratchFolder();
  double& best = g_rates[plan.Jobs];
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (study::RunStudy(plan) != 0) state.SkipWithError("stopped by a signal");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::max(best, plan.Count / seconds);
  }
  state.counters["replicas_per_second"] = benchmark::Counter(
      static_cast<double>(plan.Count) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Study)->Arg(1)->Arg(study::UsableCpus())->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  const int cpus = study::UsableCpus();
  if (g_rates.count(1) != 0 && g_rates.count(cpus) != 0 && cpus > 1) {
    const double one = g_rates[1];
    const double all = g_rates[cpus];
    std::printf(
        "study: %.0f replicas/s on 1 thread, %.0f on %d (%.2f x one thread); aim 0.9 x %d x %.0f = %.0f: %.2f of it\n",
        one, all, cpus, all / one, cpus, one, 0.9 * cpus * one, all / (0.9 * cpus * one));
  }
  benchmark::Shutdown();
  const std::string command = "rm -rf " + ScratchFolder();
  return std::system(command.c_str()) == 0 ? 0 : 1;
}
