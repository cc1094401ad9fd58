// The number writers: lamspec writes about 5,000 fixed-point fields per run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "runtime/numtext.h"
#include "runtime/real6.h"
#include "runtime/textfile.h"

namespace {

struct CountingSink {
  std::size_t bytes = 0;
  void Put(std::string_view s) { bytes += s.size(); }
  void Repeat(char, int n) { bytes += static_cast<std::size_t>(n); }
};

// Values like those of a spectrum file row: the wavelength of a grid point,
// and a line value there.
long double Wavelength(int i) { return rt::Real6::Store(1.0L + 0.0012L * i).Value(); }
long double Sample(int i) { return Wavelength(i) * 731.25L; }

void BM_FixedField(benchmark::State& state) {
  const int decimals = static_cast<int>(state.range(0));
  int i = 0;
  CountingSink sink;
  for (auto _ : state) {
    rt::WriteFixed(sink, Sample(i++ & 1023), 8, decimals);
  }
  benchmark::DoNotOptimize(sink.bytes);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FixedField)->Arg(1)->Arg(2)->Arg(5);

// One field of a spectrum row into a result file's buffer, the way lamspec
// writes about 6,000 of them per run: five decimals for the wavelengths,
// fewer for the intensities.
void BM_FixedFieldToFile(benchmark::State& state) {
  const int decimals = static_cast<int>(state.range(0));
  long double samples[1024];
  for (int i = 0; i < 1024; ++i) samples[i] = decimals == 5 ? Wavelength(i) : Sample(i);
  rt::TextFile file;
  if (file.Create("/dev/null")) state.SkipWithError("cannot open /dev/null");
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(file.WriteFixed(samples[i++ & 1023], 8, decimals));
  if (file.Close()) state.SkipWithError("cannot write to /dev/null");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FixedFieldToFile)->Arg(1)->Arg(2)->Arg(5);

// The exact general path: glibc's digits, one place further, truncated.
void BM_FixedFieldManyDecimals(benchmark::State& state) {
  int i = 0;
  CountingSink sink;
  for (auto _ : state) rt::WriteFixed(sink, Sample(i++ & 1023), 8, 25);
  benchmark::DoNotOptimize(sink.bytes);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FixedFieldManyDecimals);

// For comparison: glibc's own fixed-point conversion (rounding ties to even,
// so not the field the programs need).
void BM_GlibcPrintf(benchmark::State& state) {
  int i = 0;
  char buf[64];
  for (auto _ : state) {
    const int n = std::snprintf(buf, sizeof buf, "%8.2Lf", Sample(i++ & 1023));
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlibcPrintf);

void BM_Scientific(benchmark::State& state) {
  int i = 0;
  char out[rt::kScientificWidth];
  for (auto _ : state) {
    rt::FormatScientific(Sample(i++ & 1023), out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Scientific);

}  // namespace

BENCHMARK_MAIN();
