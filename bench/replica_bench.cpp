// One replica of the built-in setup (model start, measurement, fit and
// standard errors) against GSL's nmsimplex2 fitting the same twenty points
// in double precision, side by side in one process pinned to one core.
//
// Both fits start at the same amplitudes with the same step of 8 along each
// axis and minimise the same sum of squared residuals; GSL's objective, like
// ours, takes the line profiles at the points once per fit, so it is a loop
// of 80 multiplications in double. GSL stops when the size of its simplex
// (the rms distance of the vertices from their centre) falls below the size
// ours has when its stop test ends the run, so that both end with a simplex
// equally small.
//
// The machine is shared and its speed drifts: the two (and, for
// comparison, the replica without the fit's shortcuts) are timed in
// alternating rounds, and the medians of the rounds are reported, with the
// median of the per-round ratios.
//
// Then a study: as many replicas as a study of 20,000 takes, ours whole
// (as one thread of the replica study computes them) against the same
// points fitted by a straightforward GSL fit (PlainGslFit, its points made
// beforehand and not timed), each in turn three times on the same core.
//
//   replica_bench [rounds] [replicas] [study]   (defaults 200, 1 (replica 0
//   only) and 20000)
#include <gsl/gsl_errno.h>
#include <gsl/gsl_multimin.h>
#include <gsl/gsl_vector.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "model/fit.h"
#include "model/measure.h"
#include "model/model.h"
#include "model/run.h"
#include "model/uncertainty.h"

namespace {

using Clock = std::chrono::steady_clock;
using lamspec::Run;

constexpr int kLines = 4;
constexpr int kPoints = 20;

// What GSL fits: the twenty points, their line profiles, the start point.
struct GslProblem {
  double y[kPoints];
  double profile[kPoints][kLines];
  double start[kLines];
  double size_at_end;  // where our fit's simplex ended
  int evaluations = 0;
};

double GslObjective(const gsl_vector* x, void* params) {
  auto* p = static_cast<GslProblem*>(params);
  ++p->evaluations;
  const double* a = x->data;
  double sum = 0.0;
  for (int k = 0; k < kPoints; ++k) {
    const double* q = p->profile[k];
    const double s = a[0] * q[0] + a[1] * q[1] + a[2] * q[2] + a[3] * q[3];
    const double r = p->y[k] - s;
    sum += r * r;
  }
  return sum;
}

// The rms distance of the vertices from their centre, as GSL measures its
// simplex.
double SimplexSize(const simplex::SimplexMinimizer& m) {
  const int n = m.ParamCount();
  double centre[simplex::kMaxParams + 1] = {};
  for (int i = 1; i <= n + 1; ++i)
    for (int j = 1; j <= n; ++j) centre[j] += m.Vertex(i)[j] / (n + 1);
  double ss = 0.0;
  for (int i = 1; i <= n + 1; ++i)
    for (int j = 1; j <= n; ++j) ss += (m.Vertex(i)[j] - centre[j]) * (m.Vertex(i)[j] - centre[j]);
  return std::sqrt(ss / (n + 1));
}

// Our replica, as the replica study runs it (what every replica of the
// setup shares kept by the first); returns a checksum so that nothing is
// optimised away.
[[gnu::noinline]] double OurReplica(Run& run, const lamspec::ModelSetup& setup) {
  static lamspec::ReplicaPoints shared;
  lamspec::StartModel(run, setup);
  lamspec::SimulateAndFit(run, shared);
  return run.Errors.StandardError[0] + run.Fit.Evaluations;
}

// What a user of GSL would write for a study: the points' positions and
// intensities, the line profiles computed in each evaluation (the
// Lorentzian 1 / (1 + 1600 d²) in double), stopped at simplex size 1e-10.
struct PlainGslProblem {
  double x[kPoints];
  double y[kPoints];
  double centre[kLines];
  double start[kLines];
};

double PlainGslObjective(const gsl_vector* v, void* params) {
  const auto* p = static_cast<const PlainGslProblem*>(params);
  const double* a = v->data;
  double sum = 0.0;
  for (int k = 0; k < kPoints; ++k) {
    double s = 0.0;
    for (int j = 0; j < kLines; ++j) {
      const double d = p->x[k] - p->centre[j];
      s += a[j] / (1.0 + 1600.0 * d * d);
    }
    const double r = p->y[k] - s;
    sum += r * r;
  }
  return sum;
}

// GSL's nmsimplex2 (one for the program) started at `start` with a step
// of 8 along each axis.
gsl_multimin_fminimizer* StartGsl(gsl_multimin_function& f, double* start) {
  static gsl_multimin_fminimizer* m = gsl_multimin_fminimizer_alloc(gsl_multimin_fminimizer_nmsimplex2, kLines);
  gsl_vector_view x = gsl_vector_view_array(start, kLines);
  double steps[kLines] = {8.0, 8.0, 8.0, 8.0};
  gsl_vector_view step = gsl_vector_view_array(steps, kLines);
  gsl_multimin_fminimizer_set(m, &f, &x.vector, &step.vector);
  return m;
}

[[gnu::noinline]] double PlainGslFit(PlainGslProblem& p) {
  gsl_multimin_function f{&PlainGslObjective, kLines, &p};
  gsl_multimin_fminimizer* m = StartGsl(f, p.start);
  for (int iteration = 0; iteration < 100000; ++iteration) {
    if (gsl_multimin_fminimizer_iterate(m) != GSL_SUCCESS) break;
    if (gsl_multimin_fminimizer_size(m) < 1e-10) break;
  }
  return gsl_vector_get(m->x, 0);
}

struct GslResult {
  double best[kLines];
  int evaluations;
  int iterations;
};

// The same replica with the fit's shortcuts off: the general simplex loop,
// every point evaluated, the plain objective. The results are the same.
[[gnu::noinline]] double PlainReplica(Run& run, const lamspec::ModelSetup& setup) {
  lamspec::StartModel(run, setup);
  run.FittedComponents.EstimateFrom(run.TrueComponents);
  run.EstimatedComponents = run.FittedComponents;
  run.MeasuredPoints.Count = 0;
  run.FirstState = run.RandomState;
  for (int i = 1; i <= run.FittedComponents.Count; ++i) {
    lamspec::MeasureAroundLine(run.TrueComponents, run.FittedComponents.Items[i].GetAlphaWavelength(),
                               run.MeasuredPoints, run.RandomState);
  }
  lamspec::SpectrumFit fit(run.FittedComponents, run.MeasuredPoints, run.FitPoints, false);
  run.Fit = fit.Run();
  run.RelativeError = lamspec::RelativeAmplitudeError(run);
  lamspec::FitInputs in;
  in.Fitted = &run.FittedComponents;
  in.Points = &run.MeasuredPoints;
  in.Truth = &run.TrueComponents;
  in.Objective = run.Fit.Objective;
  const lamspec::Uncertainty u = lamspec::AmplitudeUncertainty(in);
  return u.StandardError[0] + run.Fit.Evaluations;
}

[[gnu::noinline]] GslResult GslFit(GslProblem& p) {
  gsl_multimin_function f{&GslObjective, kLines, &p};
  p.evaluations = 0;
  gsl_multimin_fminimizer* m = StartGsl(f, p.start);
  int iterations = 0;
  while (true) {
    ++iterations;
    if (gsl_multimin_fminimizer_iterate(m) != GSL_SUCCESS) break;
    if (gsl_multimin_fminimizer_size(m) < p.size_at_end) break;
  }
  GslResult r{};
  for (int j = 0; j < kLines; ++j) r.best[j] = gsl_vector_get(m->x, static_cast<std::size_t>(j));
  r.evaluations = p.evaluations;
  r.iterations = iterations;
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  const int replicas = argc > 2 ? std::atoi(argv[2]) : 1;
  const int study = argc > 3 ? std::atoi(argv[3]) : 20000;
  if (rounds < 1 || replicas < 1 || study < 1) {
    std::fprintf(stderr, "usage: replica_bench [rounds] [replicas] [study]\n");
    return 2;
  }
  // One core: the one this process started on.
  const int cpu = sched_getcpu();
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) std::perror("sched_setaffinity");
  gsl_set_error_handler_off();

  // The replicas' points and start amplitudes for GSL, and where our fit's
  // simplex ended.
  auto run = std::make_unique<Run>();
  std::vector<lamspec::ModelSetup> setups;
  std::vector<GslProblem> problems(static_cast<std::size_t>(replicas));
  double our_evaluations = 0;
  double gsl_evaluations = 0;
  double largest_gap = 0;  // between the two fits' best amplitudes
  for (int r = 0; r < replicas; ++r) {
    lamspec::ModelSetup setup = lamspec::BuiltInSetup();
    setup.Replica = static_cast<std::uint32_t>(r);
    setups.push_back(setup);
    lamspec::StartModel(*run, setup);
    lamspec::SimulateAndFit(*run);
    GslProblem& p = problems[static_cast<std::size_t>(r)];
    for (int k = 1; k <= kPoints; ++k) {
      const lamspec::FitPoint& fp = run->FitPoints.Points[k];
      p.y[k - 1] = fp.Intensity;
      p.profile[k - 1][0] = fp.Profiles[1].Alpha;
      p.profile[k - 1][1] = fp.Profiles[1].Beta;
      p.profile[k - 1][2] = fp.Profiles[2].Alpha;
      p.profile[k - 1][3] = fp.Profiles[2].Beta;
    }
    for (int i = 1; i <= 2; ++i) {
      p.start[2 * i - 2] = run->EstimatedComponents.Items[i].AlphaAmplitude.ToDouble();
      p.start[2 * i - 1] = run->EstimatedComponents.Items[i].BetaAmplitude.ToDouble();
    }
    // Our fit again, to read its final simplex.
    run->FittedComponents = run->EstimatedComponents;
    lamspec::SpectrumFit fit(run->FittedComponents, run->MeasuredPoints, run->FitPoints);
    fit.Run();
    const simplex::SimplexMinimizer& ours_at_end = fit.Minimizer();
    p.size_at_end = SimplexSize(ours_at_end);
    const GslResult g = GslFit(p);
    our_evaluations += ours_at_end.Evaluations();
    gsl_evaluations += g.evaluations;
    for (int j = 0; j < kLines; ++j)
      largest_gap = std::max(largest_gap, std::fabs(g.best[j] - ours_at_end.BestPoint()[j + 1]));
  }

  // Each round times a batch of each, in turn.
  const int batch = std::max(1, 64 / replicas) * replicas;
  std::vector<double> ours;
  std::vector<double> plain;
  std::vector<double> gsl;
  std::vector<double> ratios;
  std::vector<double> plain_ratios;
  double checksum = 0;
  const auto per_item = [&](Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::micro>(to - from).count() / batch;
  };
  for (int round = -3; round < rounds; ++round) {  // three rounds to warm up
    const auto t0 = Clock::now();
    for (int b = 0; b < batch; ++b) checksum += OurReplica(*run, setups[static_cast<std::size_t>(b % replicas)]);
    const auto t1 = Clock::now();
    for (int b = 0; b < batch; ++b) checksum += GslFit(problems[static_cast<std::size_t>(b % replicas)]).best[0];
    const auto t2 = Clock::now();
    for (int b = 0; b < batch; ++b) checksum += PlainReplica(*run, setups[static_cast<std::size_t>(b % replicas)]);
    const auto t3 = Clock::now();
    if (round < 0) continue;
    ours.push_back(per_item(t0, t1));
    gsl.push_back(per_item(t1, t2));
    plain.push_back(per_item(t2, t3));
    ratios.push_back(ours.back() / gsl.back());
    plain_ratios.push_back(plain.back() / gsl.back());
  }
  std::printf("core %d, %d rounds of %d, replicas 0..%d\n", cpu, rounds, batch, replicas - 1);
  std::printf("evaluations per fit: ours %.1f, GSL %.1f; largest gap between the best points %.3g\n",
              our_evaluations / replicas, gsl_evaluations / replicas, largest_gap);
  std::printf("one replica (model, measurement, fit, standard errors): median %.2f us\n", Median(ours));
  std::printf("GSL nmsimplex2 fit of the same points:                  median %.2f us\n", Median(gsl));
  std::printf("the replica without the fit's shortcuts:                median %.2f us, ratio %.3f\n", Median(plain),
              Median(plain_ratios));

  // The study: every replica's points for GSL first, then both in turn.
  std::vector<PlainGslProblem> plain_problems(static_cast<std::size_t>(study));
  std::vector<lamspec::ModelSetup> study_setups(static_cast<std::size_t>(study), lamspec::BuiltInSetup());
  for (int r = 0; r < study; ++r) {
    lamspec::ModelSetup& setup = study_setups[static_cast<std::size_t>(r)];
    setup.Replica = static_cast<std::uint32_t>(r);
    OurReplica(*run, setup);
    PlainGslProblem& p = plain_problems[static_cast<std::size_t>(r)];
    for (int k = 1; k <= kPoints; ++k) {
      p.x[k - 1] = run->MeasuredPoints.X(k).ToDouble();
      p.y[k - 1] = run->MeasuredPoints.Y(k).ToDouble();
    }
    for (int i = 1; i <= 2; ++i) {
      p.centre[2 * i - 2] = run->FittedComponents.Items[i].AlphaWavelength.ToDouble();
      p.centre[2 * i - 1] = run->FittedComponents.Items[i].BetaWavelength.ToDouble();
      p.start[2 * i - 2] = run->EstimatedComponents.Items[i].AlphaAmplitude.ToDouble();
      p.start[2 * i - 1] = run->EstimatedComponents.Items[i].BetaAmplitude.ToDouble();
    }
  }
  std::vector<double> study_ours;
  std::vector<double> study_gsl;
  for (int turn = 0; turn < 3; ++turn) {
    const auto t0 = Clock::now();
    for (const lamspec::ModelSetup& setup : study_setups) checksum += OurReplica(*run, setup);
    const auto t1 = Clock::now();
    for (PlainGslProblem& p : plain_problems) checksum += PlainGslFit(p);
    const auto t2 = Clock::now();
    study_ours.push_back(std::chrono::duration<double>(t1 - t0).count());
    study_gsl.push_back(std::chrono::duration<double>(t2 - t1).count());
  }
  std::printf("a study of %d replicas: ours %.3f s, a straightforward GSL fit (size 1e-10) %.3f s, ratio %.3f\n", study,
              Median(study_ours), Median(study_gsl), Median(study_ours) / Median(study_gsl));
  // Last, the line that scripts read (bench/figures.sh).
  std::printf("ratio: median of rounds %.3f, of medians %.3f\n", Median(ratios), Median(ours) / Median(gsl));
  std::fprintf(stderr, "(checksum %g)\n", checksum);
  return 0;
}
