// replicas.json: what a study's replicas say together. For the relative
// error, the evaluations and every fitted amplitude: mean, standard
// deviation (n - 1 in its denominator), minimum, maximum and the 5, 50 and
// 95 % quantiles; how the fits stopped, and how many stopped short of the
// least-squares optimum. For every line the study checks its own error
// bars against the truth it knows: the bias of the fitted amplitudes with
// its standard error, their measured spread beside the spread the noise
// model predicts (the same for every replica of a setup), and for each
// kind of standard error (the chosen noise model's, the pooled one) its
// mean over the spread, the share of replicas whose ±1 and ±1.96 standard
// errors and 95 % interval hold the true amplitude, and the mean and
// spread of the pulls (fitted − true) / standard error.
//
// The rows are taken one by one in replica order, so that a study and the
// merge of its shards, which see the same rows in the same order, give the
// same bytes. Memory does not grow with the number of rows: the sums are
// running sums, and the values the quantiles need are kept in a scratch file
// in the output folder (in memory while they are few), which is read again
// at the end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "model/run.h"
#include "model/stops.h"
#include "study/replica.h"

namespace study {

// Records of `width` doubles, appended one by one and read back in order.
class ValueStore {
 public:
  ValueStore(std::string folder, int width);
  ~ValueStore();
  ValueStore(const ValueStore&) = delete;
  ValueStore& operator=(const ValueStore&) = delete;

  void Append(const double* record);
  std::uint64_t Count() const { return count_; }
  int Width() const { return width_; }
  // Calls visit(record) for every record, in the order they were appended.
  void ForEach(const std::function<void(const double* record)>& visit);

 private:
  void Spill();

  std::string folder_;
  int width_;
  std::uint64_t count_ = 0;
  std::vector<double> buffer_;  // the records not yet in the file
  std::FILE* file_ = nullptr;   // the scratch file, once the buffer first fills
  std::uint64_t in_file_ = 0;   // records in the file
};

// The values of rank ranks[i] (1 = the smallest) in column column[i] of the
// store's records, all found in four passes over the records: each pass
// narrows a value down by 16 more bits of its order-preserving bit pattern.
std::vector<double> OrderStatistics(ValueStore& store, const std::vector<int>& columns,
                                    const std::vector<std::uint64_t>& ranks);

// The rank of the q-per-cent quantile of n values (nearest rank: the
// smallest value with at least q % of the values at or below it).
std::uint64_t QuantileRank(std::uint64_t n, int per_cent);

// part / whole, NaN for no whole.
double Share(std::uint64_t part, std::uint64_t whole);

// The form of replicas.json, told by its format_version: 2 with the
// calibration of the standard errors.
inline constexpr int kFormatVersion = 2;

class Summary {
 public:
  // `folder` takes the scratch file of the quantiles.
  Summary(const lamspec::ModelSetup& setup, const std::string& folder);
  void Add(const ReplicaRow& row);
  // The text of replicas.json for the rows added, the first of them being
  // replica `first`, beside the replicas.csv whose SHA-256 is
  // `table_sha256`.
  std::string Json(std::uint32_t first, const std::string& table_sha256);
  // After Json: one or two lines on what the error bars are worth, for
  // standard error (the worst line's coverage and standard error over
  // spread; the share of fits that stopped short).
  const std::string& Headline() const { return headline_; }

 private:
  struct Moments {
    std::uint64_t n = 0;
    long double mean = 0.0L;
    long double squares = 0.0L;  // sum of squared deviations from the mean
    double minimum = 0.0;
    double maximum = 0.0;
    void Add(double x);
  };

  lamspec::ModelSetup setup_;
  int lines_;
  // Columns: the relative error, the evaluations, then every line's fitted
  // amplitude.
  std::vector<Moments> moments_;
  std::vector<long double> error_sums_;
  std::uint64_t errors_known_ = 0;
  // Per line, for the chosen model's standard error (kind 0) and the
  // pooled one (kind 1).
  struct Calibration {
    long double se_sum = 0.0L;
    std::uint64_t within_1 = 0, within_196 = 0, within_95 = 0;
    Moments pulls;
  };
  std::vector<Calibration> calibration_;  // [2 * line + kind]
  std::vector<double> truth_;             // the true amplitude of each line
  std::vector<double> expected_;          // the spread the noise model predicts; NaN when unknown
  double quantile_chosen_ = 0.0;          // of the 95 % interval
  double quantile_pooled_ = 0.0;
  std::uint64_t stopped_short_ = 0;
  std::string headline_;
  std::uint64_t stops_[lamspec::kStops.size()] = {};  // as lamspec::kStops orders them
  std::vector<double> record_;
  ValueStore values_;
};

}  // namespace study
