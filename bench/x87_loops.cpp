// The operations a replica's fit is made of, each timed in a loop of its
// own on one pinned core, in nanoseconds a step: the fit's running sum of
// squares (an extended multiply-add rounded to a double through memory at
// each point, as the objective forms it), the same kept in the register
// (not the objective's bits), the same in double; an extended value stored
// and loaded (80 bits) with a multiply-add, against a double's. The
// processor is named on the first line: these are what differ between
// machines.
//
//   x87_loops [steps]   (default 10,000,000)
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

template <typename Loop>
double NanosecondsPerStep(long steps, Loop loop) {
  double best = 1e30;
  for (int turn = 0; turn < 5; ++turn) {
    const auto t0 = Clock::now();
    loop();
    const auto t1 = Clock::now();
    best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(steps));
  }
  return best;
}

std::string Processor() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);)
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
  const long steps = argc > 1 ? std::atol(argv[1]) : 10000000;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(sched_getcpu(), &set);
  sched_setaffinity(0, sizeof set, &set);
  // Twenty differences, as the fit's points give them, taken in turn.
  volatile double seed = 0.75;
  double d[20];
  for (int k = 0; k < 20; ++k) d[k] = seed * (k + 1) / 20.0;
  volatile double sink = 0.0;

  const double rounded = NanosecondsPerStep(steps, [&] {
    double sum = 0.0;
    for (long i = 0; i < steps; ++i) {
      const long double v = d[i % 20];
      sum = static_cast<double>(v * v + sum);
      // The double goes through memory, as the compiler must take it.
      asm volatile("" : "+m"(sum));
    }
    sink = sum;
  });
  const double in_register = NanosecondsPerStep(steps, [&] {
    long double sum = 0.0L;
    for (long i = 0; i < steps; ++i) {
      const long double v = d[i % 20];
      sum = v * v + sum;
    }
    sink = static_cast<double>(sum);
  });
  const double in_double = NanosecondsPerStep(steps, [&] {
    double sum = 0.0;
    for (long i = 0; i < steps; ++i) sum = d[i % 20] * d[i % 20] + sum;
    sink = sum;
  });
  const double stored_extended = NanosecondsPerStep(steps, [&] {
    long double kept = 1.0L;
    for (long i = 0; i < steps; ++i) {
      kept = kept * 0.5L + d[i % 20];
      asm volatile("" : "+m"(kept));
    }
    sink = static_cast<double>(kept);
  });
  const double stored_double = NanosecondsPerStep(steps, [&] {
    double kept = 1.0;
    for (long i = 0; i < steps; ++i) {
      kept = kept * 0.5 + d[i % 20];
      asm volatile("" : "+m"(kept));
    }
    sink = kept;
  });
  std::printf("%s\n", Processor().c_str());
  std::printf("running sum of squares, extended rounded to double through memory: %.2f ns a point\n", rounded);
  std::printf("the same kept in the register (not the objective's bits):         %.2f ns a point\n", in_register);
  std::printf("the same in double:                                               %.2f ns a point\n", in_double);
  std::printf("multiply-add through an 80-bit store and load:                    %.2f ns\n", stored_extended);
  std::printf("multiply-add through a double's store and load:                   %.2f ns\n", stored_double);
  return 0;
}
