/*
 * Condenses a study's rows into the text of replicas.json. Summary takes the rows one by one,
 * updating running sums and handing a few doubles per row to ValueStore, which holds them in
 * memory and spills them to a scratch file when its buffer is full. Json then reads the stored
 * records back through OrderStatistics for the quantiles and combines them with the sums, the true
 * amplitudes and the predicted spreads that the constructor took from one run. Rows must therefore
 * be added before Json is called, and Headline has its text once Json has run.
 */
#include "study/statistics.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "model/lines.h"
#include "model/special.h"
#include "model/stops.h"
#include "options/options.h"
#include "runtime/json.h"
#include "runtime/runerror.h"
#include "runtime/textfile.h"
#include "study/platform.h"

namespace study {
namespace {

// Records kept in memory before the scratch file is used.
constexpr std::size_t kBufferDoubles = std::size_t{1} << 20;
constexpr int kQuantiles[] = {5, 50, 95};
// Parallel to kQuantiles, entry for entry. Json also indexes its results with a literal 3, so a
// change in the number of quantiles has to reach that index as well.
constexpr const char* kQuantileKeys[] = {"p05", "p50", "p95"};
// Passes times bits per pass must come to 64, the width of a key: 4 * 16 leaves no bit undecided
// after the last pass.
constexpr int kPasses = 4;
constexpr int kBitsPerPass = 16;
constexpr std::size_t kBins = std::size_t{1} << kBitsPerPass;

// The bit pattern of a double as an unsigned number in the doubles' order:
// negative numbers inverted, positive ones with the sign bit set.
std::uint64_t OrderKey(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
  // Inverting a negative number makes the larger magnitude the smaller key: -2.0 gives 0x3FFF…,
  // -1.0 gives 0x400F…, and 1.0 with its sign bit set gives 0xBFF0…. So -0.0 sorts just below
  // +0.0.
  return (bits & kSign) != 0 ? ~bits : bits | kSign;
}

// Exact inverse of OrderKey. A key with the top bit set came from a positive number, the others
// from negative ones, so a value comes back bit for bit.
double FromOrderKey(std::uint64_t key) {
  constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
  return std::bit_cast<double>((key & kSign) != 0 ? key & ~kSign : ~key);
}

// Callers rely on this not returning: Spill and ForEach go straight on to use the file after a
// check has passed.
[[noreturn]] void ScratchFault(rt::ErrorCode code, const char* operation, const std::string& folder) {
  rt::RunError(code, std::string(operation) + " the scratch file in " + folder);
}

}  // namespace

ValueStore::ValueStore(std::string folder, int width) : folder_(std::move(folder)), width_(width) {
  // Rounded down to whole records, so that a full buffer ends on a record boundary. With a width
  // of 6, 1048576 leaves a remainder of 4, and 1048572 doubles are reserved, which is 174762
  // records. The width must not be zero.
  buffer_.reserve(kBufferDoubles - kBufferDoubles % static_cast<std::size_t>(width_));
}

ValueStore::~ValueStore() {
  // The file is null when the records never outgrew the buffer.
  if (file_ != nullptr) std::fclose(file_);
}

void ValueStore::Append(const double* record) {
  // Spilling before the insert keeps the buffer within its reserved capacity, so it is never
  // reallocated and memory stays fixed however many records come.
  if (buffer_.size() + static_cast<std::size_t>(width_) > buffer_.capacity()) Spill();
  buffer_.insert(buffer_.end(), record, record + width_);
  ++count_;
}

void ValueStore::Spill() {
  if (file_ == nullptr) {
    rt::SystemError error;
    file_ = OpenScratchFile(folder_, error);
    if (file_ == nullptr)
      ScratchFault(rt::ErrorCodeFromErrno(error, rt::FileOperation::kCreate), "creation of", folder_);
  }
  // Writes at the file's current position, which must be its end. ForEach restores that position
  // after reading.
  if (std::fwrite(buffer_.data(), sizeof(double), buffer_.size(), file_) != buffer_.size())
    ScratchFault(rt::kErrorDiskWrite, "write to", folder_);
  // Counted in records, not doubles, and before the clear that sets the size to zero. Clearing
  // keeps the capacity, which Append uses as its limit.
  in_file_ += buffer_.size() / static_cast<std::size_t>(width_);
  buffer_.clear();
}

// The file holds the older records and the buffer the newest, so reading the file first gives the
// order of appending. The pointer given to visit is good only during that call, since the next
// chunk overwrites it. The visitor must not append to the store, as that could empty the buffer
// being walked.
void ValueStore::ForEach(const std::function<void(const double* record)>& visit) {
  const auto width = static_cast<std::size_t>(width_);
  if (file_ != nullptr) {
    // C requires a flush or a repositioning between writing and reading one stream. Flushing
    // explicitly also lets a late write error show here, because rewind returns no status and
    // clears the error flag.
    if (std::fflush(file_) != 0) ScratchFault(rt::kErrorDiskWrite, "write to", folder_);
    std::rewind(file_);
    std::vector<double> chunk(buffer_.capacity());
    std::uint64_t left = in_file_;
    while (left > 0) {
      // The last chunk is usually a partial one, and asking for exactly the records left makes any
      // short read a real fault.
      const std::size_t records = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size() / width));
      if (std::fread(chunk.data(), sizeof(double) * width, records, file_) != records)
        ScratchFault(rt::kErrorDiskRead, "read from", folder_);
      for (std::size_t r = 0; r < records; ++r) visit(&chunk[r * width]);
      left -= records;
    }
    // Appending goes on at the end.
    if (std::fseek(file_, 0, SEEK_END) != 0) ScratchFault(rt::kErrorDiskRead, "read from", folder_);
  }
  for (std::size_t at = 0; at < buffer_.size(); at += width) visit(&buffer_[at]);
}

// Selects by radix, without sorting. For each target, prefix holds the leading key bits settled so
// far and rank the position among the values sharing that prefix. One walk through the store
// serves the targets together, at 65536 counters of 4 bytes (256 KiB) per target.
std::vector<double> OrderStatistics(ValueStore& store, const std::vector<int>& columns,
                                    const std::vector<std::uint64_t>& ranks) {
  const std::size_t targets = columns.size();
  std::vector<std::uint64_t> prefix(targets, 0);
  std::vector<std::uint64_t> rank = ranks;
  std::vector<std::uint32_t> bins(targets * kBins);
  for (int pass = 0; pass < kPasses; ++pass) {
    // The position of this pass's 16 bits, from the top down: 48, 32, 16, 0.
    const int shift = 64 - kBitsPerPass * (pass + 1);
    std::fill(bins.begin(), bins.end(), 0u);
    store.ForEach([&](const double* record) {
      for (std::size_t t = 0; t < targets; ++t) {
        const std::uint64_t key = OrderKey(record[columns[t]]);
        // Values outside the prefix already chosen can no longer be the answer. The first pass has
        // no prefix and must skip the test, because there it would shift a 64-bit number by 64,
        // which C++ leaves undefined.
        if (pass > 0 && key >> (shift + kBitsPerPass) != prefix[t]) continue;
        ++bins[t * kBins + ((key >> shift) & (kBins - 1))];
      }
    });
    // The bin where the wanted rank falls; the rank within it.
    for (std::size_t t = 0; t < targets; ++t) {
      // With counts 4, 0, 5 and rank 6, the first bin is passed and leaves rank 2, the empty one
      // changes nothing, and the search stops in the third bin at rank 2. The bound on bin ends
      // the search when the rank exceeds the count: an empty store ends in the last bin of each
      // pass, and the resulting key of all ones turns back into a NaN.
      std::size_t bin = 0;
      while (bin + 1 < kBins && bins[t * kBins + bin] < rank[t]) rank[t] -= bins[t * kBins + bin++];
      prefix[t] = prefix[t] << kBitsPerPass | bin;
    }
  }
  std::vector<double> values(targets);
  for (std::size_t t = 0; t < targets; ++t) values[t] = FromOrderKey(prefix[t]);
  return values;
}

double Share(std::uint64_t part, std::uint64_t whole) {
  return whole > 0 ? static_cast<double>(static_cast<long double>(part) / static_cast<long double>(whole))
                   : std::numeric_limits<double>::quiet_NaN();
}

std::uint64_t QuantileRank(std::uint64_t n, int per_cent) {
  constexpr std::uint64_t kAll = 100;
  // Rounds up in integers, so no floating-point error can shift the rank: 95 % of 50 values is
  // 47.5 and gives (4750 + 99) / 100 = 48.
  const std::uint64_t rank = (n * static_cast<std::uint64_t>(per_cent) + kAll - 1) / kAll;
  // Ranks start at 1, so zero values still yield a valid rank, for which OrderStatistics returns
  // NaN.
  return std::max<std::uint64_t>(rank, 1);
}

void Summary::Moments::Add(double x) {
  ++n;
  // The first value replaces the zeros the fields start with, which would otherwise count as a
  // minimum or maximum.
  if (n == 1) {
    minimum = x;
    maximum = x;
  }
  minimum = std::min(minimum, x);
  maximum = std::max(maximum, x);
  // Welford's update: the deviation from the old mean times that from the new one, so the order of
  // these three lines matters. For 2 then 4, the mean goes from 2 to 3 and squares grows by 2 * 1
  // = 2, giving a standard deviation of sqrt(2 / 1). This avoids subtracting two large sums.
  const long double delta = x - mean;
  mean += delta / static_cast<long double>(n);
  squares += delta * (x - mean);
}

Summary::Summary(const lamspec::ModelSetup& setup, const std::string& folder)
    : setup_(setup),
      lines_(lamspec::LinesOf(setup.ElementCount)),
      moments_(static_cast<std::size_t>(2 + lines_)),
      error_sums_(static_cast<std::size_t>(lines_)),
      calibration_(static_cast<std::size_t>(2 * lines_)),
      truth_(static_cast<std::size_t>(lines_)),
      expected_(static_cast<std::size_t>(lines_), std::numeric_limits<double>::quiet_NaN()),
      record_(static_cast<std::size_t>(2 + lines_)),
      values_(folder, 2 + lines_) {
  // What every replica shares: the true amplitudes, the points' wavelengths
  // and so the spread the noise model predicts and the degrees of freedom,
  // taken from one run of the setup.
  const auto run = std::make_unique<lamspec::Run>();
  lamspec::StartModel(*run, setup);
  lamspec::SimulateAndFit(*run);
  const lamspec::Uncertainty& u = run->Errors;
  for (int j = 0; j < lines_; ++j) {
    truth_[static_cast<std::size_t>(j)] =
        AmplitudeOf(run->TrueComponents.Items[lamspec::ComponentOfLine(j)], lamspec::LineOf(j)).ToDouble();
    // Stays NaN when the run does not know it, which Json writes as null.
    if (u.ExpectedKnown) expected_[static_cast<std::size_t>(j)] = u.ExpectedStandardError[j];
  }
  // 0.975 because a two-sided 95 % interval leaves 2.5 % in each tail. The chosen model uses the
  // normal quantile, about 1.96, when its variances are known. An error estimated from the scatter
  // of the fit needs Student's wider factor, about 2.23 at 10 degrees of freedom.
  const double t95 = lamspec::StudentTQuantile(0.975, u.Freedom);
  quantile_chosen_ = u.VariancesKnown ? lamspec::NormalQuantile(0.975) : t95;
  quantile_pooled_ = t95;
}

void Summary::Add(const ReplicaRow& row) {
  record_[0] = row.RelativeError;
  record_[1] = row.Evaluations;
  for (int j = 0; j < lines_; ++j) record_[static_cast<std::size_t>(2 + j)] = row.Amplitude[j];
  // The moments and the stored records share one column numbering, which Json relies on to pair
  // means with quantiles.
  for (std::size_t c = 0; c < record_.size(); ++c) moments_[c].Add(record_[c]);
  values_.Append(record_.data());
  // Rows without standard errors still count in the moments above, but not in the calibration. Its
  // shares are therefore taken over errors_known_, not over the number of rows.
  if (row.ErrorsKnown) {
    ++errors_known_;
    stopped_short_ += !row.ConvergedToOptimum;
    for (int j = 0; j < lines_; ++j) {
      const auto line = static_cast<std::size_t>(j);
      error_sums_[line] += row.StandardError[j];
      const long double miss = std::fabs(static_cast<long double>(row.Amplitude[j]) - truth_[line]);
      for (int kind = 0; kind < 2; ++kind) {
        const double se = kind == 0 ? row.StandardError[j] : row.StandardErrorPooled[j];
        const double quantile = kind == 0 ? quantile_chosen_ : quantile_pooled_;
        Calibration& c = calibration_[2 * line + static_cast<std::size_t>(kind)];
        c.se_sum += se;
        c.within_1 += miss <= se;
        c.within_196 += miss <= 1.96L * se;
        c.within_95 += miss <= static_cast<long double>(quantile) * se;
        // The pull keeps its sign, unlike miss, so that its mean can show a bias.
        c.pulls.Add(static_cast<double>((static_cast<long double>(row.Amplitude[j]) - truth_[line]) / se));
      }
    }
  }
  for (std::size_t s = 0; s < lamspec::kStops.size(); ++s) stops_[s] += row.Stop == lamspec::kStops[s];
}

std::string Summary::Json(std::uint32_t first, const std::string& table_sha256) {
  const std::uint64_t n = values_.Count();
  std::vector<int> columns;
  std::vector<std::uint64_t> ranks;
  for (std::size_t c = 0; c < moments_.size(); ++c) {
    for (const int q : kQuantiles) {
      columns.push_back(static_cast<int>(c));
      // Three targets are pushed per column, so column c's quantile q lands at 3 * c + q: the
      // median of column 2 is result 7.
      ranks.push_back(QuantileRank(n, q));
    }
  }
  const std::vector<double> quantiles = OrderStatistics(values_, columns, ranks);
  const auto deviation = [](const Moments& m) {
    // One value has no spread to estimate, and n - 1 would be zero, so the result is NaN.
    return m.n > 1 ? static_cast<double>(std::sqrt(m.squares / static_cast<long double>(m.n - 1)))
                   : std::numeric_limits<double>::quiet_NaN();
  };

  rt::JsonWriter json;
  const auto statistics = [&](const char* key, std::size_t c) {
    const Moments& m = moments_[c];
    json.Key(key).BeginObject(true);
    json.Key("mean").Number(static_cast<double>(m.mean));
    json.Key("standard_deviation").Number(deviation(m));
    json.Key("minimum").Number(m.minimum).Key("maximum").Number(m.maximum);
    for (std::size_t q = 0; q < std::size(kQuantiles); ++q) json.Key(kQuantileKeys[q]).Number(quantiles[3 * c + q]);
    json.EndObject();
  };

  options::BeginSummary(json);
  json.Key("format_version").Integer(kFormatVersion);
  json.Key("setup").BeginObject();
  json.Key("elements").BeginArray();
  for (int i = 0; i < setup_.ElementCount; ++i) {
    const lamspec::ElementSetting& e = setup_.Elements[i];
    json.BeginObject(true).Key("symbol").String(e.Symbol.View()).Key("amplitude").Number(e.Amplitude.ToDouble());
    json.EndObject();
  }
  json.EndArray();
  json.Key("seed").Integer(setup_.Seed);
  json.Key("solver").String(lamspec::SolverName(setup_.Assumptions.FitSolver));
  json.Key("noise").String(lamspec::NoiseName(setup_.Assumptions.Noise));
  json.Key("weighted").Bool(setup_.Assumptions.Weighted);
  json.EndObject();
  json.Key("first").Integer(first);
  json.Key("count").Integer(static_cast<std::int64_t>(n));
  // The table these numbers come from, as sha256sum names it.
  json.Key("table").BeginObject(true).Key("file").String("replicas.csv").Key("sha256").String(table_sha256);
  json.EndObject();
  json.Key("stops").BeginObject(true);
  for (std::size_t s = 0; s < lamspec::kStops.size(); ++s)
    json.Key(lamspec::StopName(lamspec::kStops[s])).Integer(static_cast<std::int64_t>(stops_[s]));
  json.EndObject();
  json.Key("standard_errors_known").Integer(static_cast<std::int64_t>(errors_known_));
  json.Key("stopped_short").BeginObject(true);
  json.Key("count").Integer(static_cast<std::int64_t>(stopped_short_));
  json.Key("share");
  errors_known_ > 0 ? json.Number(Share(stopped_short_, errors_known_)) : json.Null();
  json.EndObject();
  statistics("relative_error_percent", 0);
  statistics("evaluations", 1);

  // The true lines: the setup's elements as a run adds them.
  lamspec::ElementTable table;
  table.Fill();
  const lamspec::ComponentList truth = lamspec::TrueComponentsOf(table, setup_);

  // The line whose ±1.96 standard errors hold the truth least as they
  // should, for the headline.
  int worst = -1;
  double worst_coverage = 0.0, worst_ratio = 0.0;
  json.Key("lines").BeginArray();
  for (int j = 0; j < lines_; ++j) {
    const lamspec::LineComponent& c = truth.Items[lamspec::ComponentOfLine(j)];
    const lamspec::Line line = lamspec::LineOf(j);
    const std::size_t column = static_cast<std::size_t>(2 + j);
    const double spread = deviation(moments_[column]);
    const double mean_error =
        errors_known_ > 0
            ? static_cast<double>(error_sums_[static_cast<std::size_t>(j)] / static_cast<long double>(errors_known_))
            : std::numeric_limits<double>::quiet_NaN();
    json.BeginObject();
    json.Key("symbol").String(c.Symbol.View());
    json.Key("line").String(lamspec::LineName(line));
    json.Key("true_amplitude").Number(lamspec::AmplitudeOf(c, line).ToDouble());
    statistics("fitted_amplitude", column);
    json.Key("mean_standard_error").Number(mean_error);
    json.Key("standard_error_over_spread");
    // Also false for the NaN of a single replica, so both a zero and an unknown spread give null.
    if (spread > 0.0) {
      json.Number(static_cast<double>(static_cast<long double>(mean_error) / spread));
    } else {
      json.Null();
    }
    const Moments& fitted = moments_[column];
    const double true_amplitude = truth_[static_cast<std::size_t>(j)];
    json.Key("bias").BeginObject(true);
    json.Key("value").Number(static_cast<double>(fitted.mean - true_amplitude));
    // The uncertainty of the mean over n replicas: a spread of 2 over 400 replicas gives 0.1. A
    // bias well beyond it is unlikely to be chance.
    json.Key("standard_error").Number(static_cast<double>(spread / std::sqrt(static_cast<long double>(n))));
    json.EndObject();
    json.Key("measured_spread").Number(spread);
    json.Key("expected_spread");
    std::isnan(expected_[static_cast<std::size_t>(j)]) ? json.Null()
                                                       : json.Number(expected_[static_cast<std::size_t>(j)]);
    for (int kind = 0; kind < 2; ++kind) {
      const Calibration& cal = calibration_[2 * static_cast<std::size_t>(j) + static_cast<std::size_t>(kind)];
      const long double known = static_cast<long double>(errors_known_);
      const double mean_se =
          errors_known_ > 0 ? static_cast<double>(cal.se_sum / known) : std::numeric_limits<double>::quiet_NaN();
      json.Key(kind == 0 ? "calibration" : "calibration_pooled").BeginObject(true);
      if (kind == 0) json.Key("noise").String(lamspec::NoiseName(setup_.Assumptions.Noise));
      json.Key("mean_standard_error").Number(mean_se);
      json.Key("over_spread");
      spread > 0.0 ? json.Number(static_cast<double>(static_cast<long double>(mean_se) / spread)) : json.Null();
      json.Key("coverage_1").Number(Share(cal.within_1, errors_known_));
      json.Key("coverage_1_96").Number(Share(cal.within_196, errors_known_));
      json.Key("coverage_95").Number(Share(cal.within_95, errors_known_));
      json.Key("interval_factor_95").Number(kind == 0 ? quantile_chosen_ : quantile_pooled_);
      json.Key("pull_mean").Number(static_cast<double>(cal.pulls.mean));
      json.Key("pull_standard_deviation").Number(deviation(cal.pulls));
      json.EndObject();
      if (kind == 0 && errors_known_ > 0) {
        const double coverage = Share(cal.within_196, errors_known_);
        // Distance from 0.95 counts in both directions: 0.90 is worse than 0.98, being off by 0.05
        // against 0.03. On a tie the earlier line stays.
        if (worst < 0 || std::fabs(coverage - 0.95) > std::fabs(worst_coverage - 0.95)) {
          worst = j;
          worst_coverage = coverage;
          worst_ratio = spread > 0.0 ? mean_se / spread : std::numeric_limits<double>::quiet_NaN();
        }
      }
    }
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();

  // Starts afresh, so that a second call of Json does not repeat the lines. The headline stays
  // empty when no standard errors were known.
  headline_.clear();
  char text[512];
  if (worst >= 0) {
    const lamspec::LineComponent& item = truth.Items[lamspec::ComponentOfLine(worst)];
    const std::string name =
        std::string(item.Symbol.View()) + " " + std::string(lamspec::LineName(lamspec::LineOf(worst)));
    std::snprintf(text, sizeof text,
                  "lamspec: standard errors (%s): the worst line, %s, holds its true amplitude within ±1.96 of "
                  "them in %.1f %% of replicas; mean standard error over spread %.3f\n",
                  lamspec::NoiseName(setup_.Assumptions.Noise), name.c_str(), 100.0 * worst_coverage, worst_ratio);
    headline_ += text;
  }
  // Only rows with known errors can raise this count, so the share below never divides by zero.
  if (stopped_short_ > 0) {
    std::snprintf(text, sizeof text,
                  "lamspec: the simplex stopped short of the least-squares optimum in %llu of %llu replicas (%.3g %%; "
                  "--solver exact gives the optimum)\n",
                  static_cast<unsigned long long>(stopped_short_), static_cast<unsigned long long>(errors_known_),
                  100.0 * Share(stopped_short_, errors_known_));
    headline_ += text;
  }
  return json.Text();
}

}  // namespace study
